/*
 * Builds and resets the directories the benchmarks run in. make_bench_system writes a control
 * file, a user file, two callers files, a usage file per node and, if asked, a last-user file,
 * filling the records through one_user and full_history. Both draw from a seeded Random passed by
 * reference, so adding, dropping or moving a draw changes the values that follow. take_snapshot
 * and restore_snapshot work on the finished directory, and the snapshot has to be taken before a
 * run alters the files.
 */
#include "bench_systems.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures/fixtures.h"

namespace tarvex::bench {

const char* const bench_now = "2024-03-14 21:30:00";
const char* const bench_next_day = "2024-03-15 00:05:00";

namespace {

namespace fs = std::filesystem;

// splitmix64: the same inputs on every run and every compiler.
struct Random {
  uint64_t state;
  uint32_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 16);
  }
  // Gives 0 to n - 1; for n = 0 it gives 0 and leaves the state as it was.
  uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

const char* const first_names[] = {"James", "Mary",   "Robert", "Linda", "David", "Susan", "Paul",
                                   "Karen", "Mark",   "Nancy",  "Chris", "Ruth",  "Gary",  "Helen",
                                   "Frank", "Yvonne", "Marcel", "Aiko",  "Tomas", "Ute"};
const char* const last_names[] = {"Smith", "Jones",  "Miller", "Davis",  "Garcia", "Wilson", "Taylor",
                                  "Moore", "Martin", "Clark",  "Lewis",  "Walker", "Young",  "King",
                                  "Novak", "Dubois", "Haugen", "Okafor", "Reed",   "Baker"};
const char* const cities[] = {"Portland, OR", "Boise, ID", "Reno, NV",     "Austin, TX",
                              "Omaha, NE",    "Akron, OH", "Albany, NY",   "Tampa, FL",
                              "Ottawa, ON",   "Leeds, UK", "Auckland, NZ", "Halifax, NS"};

template <size_t N>
const char* pick(Random& r, const char* const (&list)[N]) {
  return list[r.below(static_cast<uint32_t>(N))];
}

// The example control file with statement `word` set to `value`.
std::string with_statement(const std::string& text, const std::string& word, int value) {
  std::istringstream in(text);
  std::string out, line;
  bool done = false;
  while (std::getline(in, line)) {
    if (line.rfind(word, 0) == 0 && line.size() > word.size() &&
        (line[word.size()] == ' ' || line[word.size()] == '\t')) {
      line = word + "  " + std::to_string(value);
      done = true;
    }
    out += line + "\n";
  }
  if (!done) out += word + " " + std::to_string(value) + "\n";
  return out;
}

std::string control_text(const BenchSystem& sys) {
  std::string text = with_statement(read_whole(TARVEX_SOURCE_DIR "/examples/tarvex.ctl"), "lines", sys.lines);
  if (sys.keep_last_callers) text = with_statement(text, "lastcallers", sys.keep_last_callers);
  return text;
}

// The number n ends the name, so users of one file stay distinct when the random first and last
// names repeat.
UserRecord one_user(Random& r, long n, bool caller_today) {
  fixtures::UserFields f;
  char name[36];
  std::snprintf(name, sizeof name, "%s %s %ld", pick(r, first_names), pick(r, last_names), n);
  f.name = name;
  f.city = pick(r, cities);
  if (r.below(4) == 0) f.alias = std::string("Alias ") + std::to_string(n);
  f.times = static_cast<uint16_t>(r.below(10) == 0 ? 1 : 2 + r.below(3000));
  const uint32_t kind = r.below(100);
  // Of the values 0 to 99, 0 and 1 give -2, 2 and 3 give 10, 4 to 29 give 4, and the other 70 give
  // 2.
  f.priv = kind < 2 ? -2 : kind < 4 ? 10 : kind < 30 ? 4 : 2;
  if (r.below(20) == 0) f.flags = user_hidden_flag;
  f.keys = r.next();
  f.minutes = static_cast<uint16_t>(1 + r.below(90));
  if (caller_today) {
    // Hours stop at 20, so the latest call is at 20:59 and none lies after bench_now.
    f.call = {
        bench_year, bench_month, bench_day, static_cast<int>(r.below(21)), static_cast<int>(r.below(60)), 0};
  } else {
    // Years run from 2021 to 2023, before bench_year, and days stop at 28 so that the date exists
    // in every month.
    f.call = {2023 - static_cast<int>(r.below(3)), 1 + static_cast<int>(r.below(12)),
              1 + static_cast<int>(r.below(28)),   static_cast<int>(r.below(24)),
              static_cast<int>(r.below(60)),       0};
  }
  f.up_kb = r.below(3) == 0 ? 0 : r.below(200000);
  f.down_kb = r.below(500000);
  f.down_today_kb = r.below(2000);
  f.baud = 2400u * (1 + r.below(12));
  return fixtures::make_user(f);
}

fixtures::UsageHistory full_history(Random& r) {
  std::vector<fixtures::UsageEntry> entries;
  // About a third of the 2160 hours get no entry; the others get 0 to 60.
  for (int d = 1; d <= 90; ++d)
    for (int h = 0; h < 24; ++h)
      if (r.below(3) != 0) entries.push_back({d, h, static_cast<int32_t>(r.below(61))});
  return fixtures::usage_history(90, entries);
}

}  // namespace

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool write_whole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<UserRecord> bench_users(long count, uint64_t seed) {
  Random r{seed};
  std::vector<UserRecord> users;
  users.reserve(static_cast<size_t>(count));
  for (long n = 1; n <= count; ++n) users.push_back(one_user(r, n, false));
  return users;
}

bool make_bench_system(const std::string& dir, const BenchSystem& sys) {
  const std::string at = dir + "/";
  bool ok = write_whole(at + "tarvex.ctl", control_text(sys));
  ok = ok && fixtures::write_user_file(at + "USER.BBS", bench_users(sys.users, 1), sys.reclen_div20);
  // Apart from the generator of the user file, so the number of users does not alter the callers.
  // Everything below shares this one: another callers_today shifts the draws of the last callers
  // and the histories.
  Random r{2};
  std::vector<CallerRecord> today;
  for (int i = 0; i < sys.callers_today; ++i) {
    CallerRecord c = one_user(r, i + 1, true);
    c.node = static_cast<uint8_t>(1 + r.below(static_cast<uint32_t>(sys.lines)));
    today.push_back(c);
  }
  ok = ok && fixtures::write_callers_file(at + "tarvex.dat", today);
  std::vector<CallerRecord> last;
  for (int i = 0; i < sys.last_callers; ++i) last.push_back(one_user(r, i + 1, true));
  ok = ok && fixtures::write_callers_file(at + "lastcall.dat", last);
  for (int n = 1; n <= sys.lines; ++n)
    ok = ok && fixtures::write_usage_file(at + usage_file_name(n), full_history(r));
  if (sys.call_node) {
    char name[32];
    // The node is two upper-case hex digits: 3 gives LASTUS03.BBS, 10 gives LASTUS0A.BBS.
    std::snprintf(name, sizeof name, "LASTUS%02X.BBS", static_cast<unsigned>(sys.call_node));
    UserRecord caller = one_user(r, 999999, true);
    // Later than the calls one_user makes for today, and 25 minutes from 21:02 end at 21:27, still
    // before bench_now.
    caller.call_time = fixtures::dos_time(21, 2, 0);
    caller.minutes_on = 25;
    ok = ok && fixtures::write_last_user(at + name, caller);
  }
  return ok;
}

// Holds whole file contents in memory, keyed by bare name; subdirectories such as misc are not
// entered.
Snapshot take_snapshot(const std::string& dir) {
  Snapshot snap;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) snap[e.path().filename().string()] = read_whole(e.path().string());
  return snap;
}

// Files the snapshot lacks are removed, changed ones rewritten, and missing ones created in the
// second loop. Files with equal bytes are read but not written.
bool restore_snapshot(const std::string& dir, const Snapshot& snap) {
  bool ok = true;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    auto it = snap.find(name);
    if (it == snap.end()) {
      std::error_code ec;
      fs::remove(e.path(), ec);
    } else if (read_whole(e.path().string()) != it->second) {
      ok = ok && write_whole(e.path().string(), it->second);
    }
  }
  for (const auto& [name, bytes] : snap)
    if (!fs::exists(dir + "/" + name)) ok = ok && write_whole(dir + "/" + name, bytes);
  return ok;
}

}  // namespace tarvex::bench
