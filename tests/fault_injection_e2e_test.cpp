// A day of calls and reports, with every file call of every run made to
// fail in turn.  The preloaded module (tests/fault) fails the k-th open,
// read, write, close, ftruncate, link, unlink or rename of the program; for
// each run of the scenario every k from 1 to the run's number of calls is
// tried on a copy of the directory as it stood before the run.
//
// After each fault: the program ends normally with its usual exit code, the
// log names the file whose call failed, no call recorded before is lost,
// and a normal run of the same step afterwards records its call.
//
// The kind of fault rotates with k over ENOSPC, EIO, EACCES and a write
// that stops half way and then fails with ENOSPC, as on a disk that fills
// up: all four for every k would make a test of some four thousand runs
// four times as long.
//
// The sanitizer build tries every third k only.
//
// With TARVEX_VALGRIND set (scripts/valgrind) every run of the program goes
// through valgrind's memcheck and the fault runs are thinned out to every
// TARVEX_VALGRIND_STRIDE-th k (default 9); any memcheck error fails.
#include <gtest/gtest.h>

#ifdef TARVEX_FAULT_LIB
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/config_record.h"
#include "fixtures/fixtures.h"
#include "recording/usage_file.h"
#include "records/user_record.h"
#include "test_support.h"
#endif

namespace tarvex::test {
namespace {

#ifndef TARVEX_FAULT_LIB
TEST(FaultInjectionEndToEnd, EveryFileCallOfADayFailsInTurn) {
  GTEST_SKIP() << "no fault module to preload on this system (Windows has no LD_PRELOAD)";
}
#else

namespace fs = std::filesystem;

constexpr int memcheck_error = 99;

const char* valgrind() {
  const char* v = std::getenv("TARVEX_VALGRIND");
  return v && *v ? v : nullptr;
}

int valgrind_stride() {
  const char* v = std::getenv("TARVEX_VALGRIND_STRIDE");
  int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : 9;
}

// Copies every file of `from` into the new directory `to`, keeping the
// modification times to the nanosecond: the program decides what to do by
// comparing them.
bool copy_dir(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return false;
  for (const fs::directory_entry& e : fs::directory_iterator(from, ec)) {
    if (!e.is_regular_file()) continue;
    const std::string dst = to + "/" + e.path().filename().string();
    if (!fs::copy_file(e.path(), dst, fs::copy_options::overwrite_existing, ec)) return false;
    struct stat st;
    if (::stat(e.path().c_str(), &st) != 0) return false;
    if (!set_mtime(dst, st.st_mtim.tv_sec, st.st_mtim.tv_nsec)) return false;
  }
  return !ec;
}

struct CallKey {
  std::string name;
  uint16_t date, time;
  bool operator==(const CallKey& o) const { return name == o.name && date == o.date && time == o.time; }
};

std::string show(const CallKey& k) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s@%04X/%04X", k.name.c_str(), k.date, k.time);
  return buf;
}

CallKey key_of(const CallerRecord& r) {
  return {field_text(r.name, sizeof r.name), r.call_date, r.call_time};
}

std::vector<CallKey> calls_in(const std::string& path) {
  std::vector<CallKey> keys;
  for (const CallerRecord& r : fixtures::read_callers_file(path)) keys.push_back(key_of(r));
  return keys;
}

bool holds(const std::vector<CallKey>& keys, const CallKey& k) {
  return std::find(keys.begin(), keys.end(), k) != keys.end();
}

struct UsageSum {
  int64_t minutes = 0;
  int days_in_use = 0;
};

UsageSum usage_sum(const std::string& path) {
  UsageSum s;
  for (const UsageDay& d : fixtures::read_usage_file(path)) {
    if (d.in_use) ++s.days_in_use;
    for (int h = 0; h < 24; ++h) s.minutes += static_cast<int32_t>(d.minutes[h]);
  }
  return s;
}

// One run of the scenario.
struct Step {
  const char* now;
  int node;  // 0: the nightly maintenance run
  uint32_t baud;
  UserRecord caller;
  bool new_day;  // its run moves the day files on
};

UserRecord caller(const char* name, uint16_t times, int day, int hour, int minute, uint16_t minutes,
                  uint32_t down_today) {
  return fixtures::make_user({.name = name,
                              .city = "Riverton",
                              .times = times,
                              .minutes = minutes,
                              .call = {2024, 3, day, hour, minute, 0},
                              .down_kb = 900,
                              .down_today_kb = down_today,
                              .fill = 0x5C});
}

std::vector<Step> scenario() {
  UserRecord none;
  std::memset(&none, 0, sizeof none);
  return {
      // The first run ever: the state file is made from the control file.
      {"2024-03-14 09:30:00", 1, 14400, caller("Alice Able", 5, 14, 9, 0, 25, 100), false},
      {"2024-03-14 10:10:00", 2, 2400, caller("Bob Newcomer", 1, 14, 9, 50, 15, 0), false},
      // Alice again the same day.
      {"2024-03-14 11:00:00", 1, 14400, caller("Alice Able", 6, 14, 10, 30, 45, 150), false},
      {"2024-03-14 11:30:00", 2, 9600, caller("Carol Quick", 40, 14, 11, 5, 10, 0), false},
      // Began before Carol's call but ended after it: the file is sorted.
      {"2024-03-14 12:00:00", 1, 9600, caller("Dan Late", 3, 14, 10, 40, 20, 0), false},
      {"2024-03-15 00:05:00", 0, 0, none, true},
      // Began before midnight.
      {"2024-03-15 00:20:00", 1, 28800, caller("Olive Owl", 12, 14, 23, 50, 30, 0), false},
      // The first call of the next day moves the day on itself.
      {"2024-03-16 08:00:00", 2, 14400, caller("Erin Early", 8, 16, 7, 40, 10, 0), true},
  };
}

const char* const letters = "rtayu+o+ni";

const char* const control_text =
    "bbsname Fault_Line_BBS\r\n"
    "lines 2\r\n"
    "lastcallers 3\r\n"
    "callprivilnolista hidden\r\n"
    "callprivilnolistb twit\r\n"
    "callprivilmaskeda hidden\r\n"
    "callprivilmaskedb twit\r\n"
    "callprivilhidden hidden\r\n"
    "calloptions no:3 name:-20 city:15 line:2 baud:6 time:6 onfor:5\r\n";

std::string last_user_name(int node) {
  char name[16];
  std::snprintf(name, sizeof name, "LASTUS%02d.BBS", node);
  return name;
}

struct RunOutcome {
  RunResult result;
  long calls = -1;
  std::string failed_op, failed_path;
  Bytes log;
};

// Runs step `s` in `dir` with call number `fault` failing (0: none).
struct Fault {
  long k = 0;  // the call that fails; 0 none
  int err = 0;
  bool half = false;
  bool kill = false;  // SIGKILL at the call instead
};

std::string show(const Fault& f) {
  if (f.kill) return "killed";
  return "errno " + std::to_string(f.err) + (f.half ? " after half a write" : "");
}

Fault fault_for(long k) {
  static const Fault rotation[4] = {
      {0, ENOSPC, false}, {0, EIO, false}, {0, EACCES, false}, {0, ENOSPC, true}};
  Fault f = rotation[k % 4];
  f.k = k;
  return f;
}

// Runs step `s` in `dir` with the fault (if any).
RunOutcome run_step(const std::string& program, const std::string& dir, const Step& s, const Fault& fault) {
  std::vector<std::string> args;
  std::string exe = program;
  if (valgrind()) {
    exe = valgrind();
    args = {"-q", "--error-exitcode=99", "--leak-check=full", "--errors-for-leak-kinds=definite,possible",
            program};
  }
  args.insert(args.end(), {letters, s.node ? last_user_name(s.node) : "maint", "USER.BBS", dir + "/"});
  args.push_back("/n" + std::to_string(s.node ? s.node : 1));
  if (s.baud) args.push_back("/b" + std::to_string(s.baud));
  args.insert(args.end(), {"/t0", "/ftarvex.log", "/l9"});

  const std::string report = dir + ".fault";
  RunOptions opt;
  opt.cwd = dir;
  opt.program = exe;
  opt.timeout_seconds = valgrind() ? 240 : 60;
  opt.env = {"TARVEX_NOW=" + std::string(s.now), "LD_PRELOAD=" + std::string(TARVEX_FAULT_LIB),
             "TARVEX_FAULT=" + std::to_string(fault.k) + "," +
                 (fault.kill ? std::string("kill") : std::to_string(fault.err) + (fault.half ? ",half" : "")),
             "TARVEX_FAULT_REPORT=" + report, "TARVEX_FAULT_EXE=" + program};
#ifdef TARVEX_SANITIZED
  const char* asan = std::getenv("ASAN_OPTIONS");
  opt.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                    "verify_asan_link_order=0");
#endif
  RunOutcome o;
  o.result = run_program(args, opt);
  std::istringstream rep(read_file(report));
  rep >> o.calls >> o.failed_op;
  std::getline(rep >> std::ws, o.failed_path);
  ::unlink(report.c_str());
  o.log = read_file(dir + "/tarvex.log");
  return o;
}

std::vector<std::string> lines_of(const Bytes& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The file's name on a line that says something went wrong: an error or
// warning line, or a line with an error piece appended.
bool log_names_failure(const Bytes& log, const std::string& path) {
  for (const std::string& l : lines_of(log)) {
    if (l.find(path) == std::string::npos) continue;
    if (l[0] == '!' || l[0] == '?' || l.find("Error") != std::string::npos) return true;
  }
  return false;
}

// Everything a fault must not take away, as it stood before the step.
struct Kept {
  std::vector<CallKey> today, yesterday, last;
  UsageSum usage[3];
  int32_t recorded_total = 0;
  int32_t last_day = 0;
  bool state = false;
};

Kept kept_in(const std::string& dir) {
  Kept k;
  k.today = calls_in(dir + "/tarvex.dat");
  k.yesterday = calls_in(dir + "/tarvex2.dat");
  k.last = calls_in(dir + "/lastcall.dat");
  for (int n = 1; n <= 2; ++n) k.usage[n] = usage_sum(dir + "/" + usage_file_name(n));
  k.state = file_size(dir + "/tarvex.cfg") == 2190;
  const ConfigRecord c = fixtures::read_state_config(dir + "/tarvex.cfg");
  k.recorded_total = c.recorded_total;
  k.last_day = c.last_run.day;
  return k;
}

// What went wrong with one fault, empty when nothing did.
std::string check_fault(const std::string& program, const std::string& snapshot, const std::string& dir,
                        const Step& s, const Fault& fault, const Kept& before) {
  std::ostringstream bad;
  if (!copy_dir(snapshot, dir)) return "cannot copy the directory";
  const RunOutcome o = run_step(program, dir, s, fault);
  const std::string what = o.failed_op + " " + o.failed_path;
  const int code = o.result.exit_code;
  if (code == memcheck_error) bad << "memcheck errors: " << o.result.err << "; ";
  const bool config_refused = o.log.find("Error opening config file tarvex.cfg") != std::string::npos;
  if (code != 0 && !(code == 1 && config_refused)) bad << "exit code " << code << "; ";
  if (o.log.find("End, Tarvex (" + std::to_string(code) + ")") == std::string::npos &&
      o.failed_path != "tarvex.log")
    bad << "no End line; ";

  // Not data files: the log itself, the marker deleted after the log is
  // closed, and the word maint, which is tried as a file name first.
  const bool own_file =
      o.failed_path == "tarvex.log" || o.failed_path == "$ONLY.ONE" || o.failed_path == "maint";
  if (o.failed_path != "-" && !own_file && !log_names_failure(o.log, o.failed_path))
    bad << "the log does not name " << o.failed_path << "; ";

  const Kept after = kept_in(dir);
  const std::vector<CallKey> day_files = [&] {
    std::vector<CallKey> all = after.today;
    all.insert(all.end(), after.yesterday.begin(), after.yesterday.end());
    return all;
  }();
  for (const CallKey& c : before.today)
    if (!holds(day_files, c)) bad << "lost " << show(c) << " of today; ";
  if (!s.new_day)
    for (const CallKey& c : before.yesterday)
      if (!holds(day_files, c)) bad << "lost " << show(c) << " of yesterday; ";
  // The oldest of a full last-callers file may make way for this call; the
  // others stay, in their order.
  const size_t drop = before.last.size() >= 3 ? 1 : 0;
  std::vector<CallKey> stay(before.last.begin() + static_cast<long>(drop), before.last.end());
  std::vector<CallKey> got_last = after.last;
  auto at = got_last.begin();
  for (const CallKey& c : stay) {
    at = std::find(at, got_last.end(), c);
    if (at == got_last.end()) {
      bad << "last callers lost " << show(c) << "; ";
      break;
    }
  }
  for (int n = 1; n <= 2; ++n)
    if (after.usage[n].minutes < before.usage[n].minutes ||
        after.usage[n].days_in_use < before.usage[n].days_in_use)
      bad << "usage of node " << n << " lost; ";
  if (before.state) {
    const ConfigRecord c = fixtures::read_state_config(dir + "/tarvex.cfg");
    if (!after.state || c.lines != 2 || after.recorded_total < before.recorded_total ||
        after.last_day < before.last_day)
      bad << "state file lost its settings or counters; ";
  }

  // A normal run of the same step.
  const RunOutcome again = run_step(program, dir, s, Fault{});
  if (again.result.exit_code != 0) bad << "next run: exit code " << again.result.exit_code << "; ";
  if (s.node && !holds(calls_in(dir + "/tarvex.dat"), key_of(s.caller)))
    bad << "next run did not record " << show(key_of(s.caller)) << "; ";
  {
    const Kept later = kept_in(dir);
    std::vector<CallKey> all = later.today;
    all.insert(all.end(), later.yesterday.begin(), later.yesterday.end());
    for (const CallKey& c : before.today)
      if (!holds(all, c)) bad << "next run lost " << show(c) << "; ";
  }

  std::string out = bad.str();
  if (!out.empty()) out = "fault " + std::to_string(fault.k) + " (" + what + ", " + show(fault) + "): " + out;
  return out;
}

TEST(FaultInjectionEndToEnd, EveryFileCallOfADayFailsInTurn) {
  TempDir top;
  const std::string program = copy_program(top.path);
  set_mtime(program, 1000000000);  // older than any state file: no reset
  const std::string base = top.file("bbs");
  fs::create_directories(base);
  write_file(base + "/tarvex.ctl", control_text);
  set_mtime(base + "/tarvex.ctl", std::time(nullptr) - 3600);
  fixtures::write_user_file(
      base + "/USER.BBS",
      {fixtures::make_user({.name = "Alice Able", .times = 6, .up_kb = 300, .down_kb = 900}),
       fixtures::make_user({.name = "Carol Quick", .times = 40, .up_kb = 50, .down_kb = 20})},
      12);

  const unsigned workers = std::max(2u, std::thread::hardware_concurrency());
  long injected = 0, runs = 0;
  const auto started = std::chrono::steady_clock::now();
  const std::vector<Step> steps = scenario();
  for (size_t si = 0; si < steps.size(); ++si) {
    const Step& s = steps[si];
    if (s.node) {
      const std::string lu = base + "/" + last_user_name(s.node);
      fixtures::write_last_user(lu, s.caller);
      // Written by the BBS after the previous run and before this one.
      struct timespec now;
      clock_gettime(CLOCK_REALTIME, &now);
      set_mtime(lu, now.tv_sec, now.tv_nsec);
    }
    const std::string snapshot = top.file("before-" + std::to_string(si));
    ASSERT_TRUE(copy_dir(base, snapshot));
    const Kept before = kept_in(snapshot);

    const RunOutcome plain = run_step(program, base, s, Fault{});
    ++runs;
    ASSERT_EQ(plain.result.exit_code, 0) << "step " << si << ": " << plain.result.err;
    ASSERT_GT(plain.calls, 0) << "step " << si << ": the fault module was not loaded";
    if (s.node) {
      EXPECT_TRUE(holds(calls_in(base + "/tarvex.dat"), key_of(s.caller))) << "step " << si;
    }

    std::vector<long> ks;
    long stride = valgrind() ? valgrind_stride() : 1;
#ifdef TARVEX_SANITIZED
    // Each sanitized run costs several times a plain one: every third
    // fault there (all four kinds still come round), every fault in the
    // plain build.
    if (!valgrind()) stride = 3;
#endif
    for (long k = 1 + static_cast<long>(si) % stride; k <= plain.calls; k += stride) ks.push_back(k);
    std::atomic<size_t> next{0};
    std::mutex mu;
    std::vector<std::string> failures;
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) {
      pool.emplace_back([&] {
        for (size_t i; (i = next++) < ks.size();) {
          const long k = ks[i];
          const std::string dir = top.file("run-" + std::to_string(si) + "-" + std::to_string(k));
          std::string f = check_fault(program, snapshot, dir, s, fault_for(k), before);
          std::error_code ec;
          fs::remove_all(dir, ec);
          if (!f.empty()) {
            std::lock_guard<std::mutex> lock(mu);
            failures.push_back(std::move(f));
          }
        }
      });
    }
    for (std::thread& t : pool) t.join();
    injected += static_cast<long>(ks.size());
    runs += 2 * static_cast<long>(ks.size());
    std::sort(failures.begin(), failures.end());
    for (const std::string& f : failures) ADD_FAILURE() << "step " << si << " (" << s.now << "): " << f;
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("[ figures  ] %ld faults injected, %ld runs of the program, %.1f s\n", injected, runs, secs);
}

// The board as the recording leaves it: what must come out the same
// whether or not a run was interrupted, once the board has run on.
struct Board {
  std::vector<Bytes> calls;  // today's and yesterday's records, sorted (the sort may move them)
  Bytes yesterday_sorted, last_callers, usage[3];
  int32_t recorded_total = 0, new_users_total = 0, last_day = 0;
  int64_t minutes_listed = 0;  // minutes of the calls in today's and yesterday's files
  int new_listed = 0;
};

std::vector<Bytes> records_of(const Bytes& file) {
  std::vector<Bytes> r;
  for (size_t at = 0; at + 240 <= file.size(); at += 240) r.push_back(file.substr(at, 240));
  std::sort(r.begin(), r.end());
  return r;
}

Board board_in(const std::string& dir) {
  Board b;
  const std::vector<Bytes> today = records_of(read_file(dir + "/tarvex.dat"));
  const std::vector<Bytes> yesterday = records_of(read_file(dir + "/tarvex2.dat"));
  b.calls = today;
  b.calls.insert(b.calls.end(), yesterday.begin(), yesterday.end());
  std::sort(b.calls.begin(), b.calls.end());
  for (const Bytes& y : yesterday) b.yesterday_sorted += y;
  b.last_callers = read_file(dir + "/lastcall.dat");
  for (int n = 1; n <= 2; ++n) b.usage[n] = read_file(dir + "/" + usage_file_name(n));
  const ConfigRecord c = fixtures::read_state_config(dir + "/tarvex.cfg");
  b.recorded_total = c.recorded_total;
  b.new_users_total = c.new_users_total;
  b.last_day = c.last_run.day;
  for (const Bytes& r : b.calls) {
    CallerRecord rec;
    std::memcpy(&rec, r.data(), sizeof rec);
    b.minutes_listed += rec.minutes_on;
    b.new_listed += rec.times == 1;
  }
  return b;
}

// The run of `s` in `dir`, its last-user file written first.
RunOutcome run_call(const std::string& program, const std::string& dir, const Step& s, const Fault& f) {
  if (s.node) {
    const std::string lu = dir + "/" + last_user_name(s.node);
    if (read_file(lu) != Bytes(reinterpret_cast<const char*>(&s.caller), sizeof s.caller)) {
      fixtures::write_last_user(lu, s.caller);
      struct timespec now;
      clock_gettime(CLOCK_REALTIME, &now);
      set_mtime(lu, now.tv_sec, now.tv_nsec);
    }
  }
  return run_step(program, dir, s, f);
}

// Runs `s` with the fault, then `s` again and `further` as the board would:
// what differs from the board after the same three runs without the fault.
// Kills must leave no difference at all; an error may cost what the
// failing file held of this call (minutes of a usage file that could not
// be read, a last-callers entry), never a call counted twice or lost,
// never a rotation twice.
std::string check_interrupted(const std::string& program, const std::string& snapshot, const std::string& dir,
                              const Step& s, const Step& further, const Fault& fault, const Board& want,
                              const Board& before) {
  if (!copy_dir(snapshot, dir)) return "cannot copy the directory";
  const RunOutcome o = run_step(program, dir, s, fault);
  std::ostringstream bad;
  if (!fault.kill) {
    const bool own_file =
        o.failed_path == "tarvex.log" || o.failed_path == "$ONLY.ONE" || o.failed_path == "maint";
    if (o.failed_path != "-" && !own_file && !log_names_failure(o.log, o.failed_path))
      bad << "the log does not name " << o.failed_path << "; ";
  }
  for (const Step& next : {s, further}) {
    const RunOutcome r = run_call(program, dir, next, Fault{});
    if (r.result.exit_code != 0) bad << "a later run's exit code " << r.result.exit_code << "; ";
  }
  const Board got = board_in(dir);
  if (fault.kill) {
    if (got.calls != want.calls) bad << "calls differ; ";
    if (got.yesterday_sorted != want.yesterday_sorted) bad << "yesterday's calls differ; ";
    if (got.last_callers != want.last_callers) bad << "last callers differ; ";
    for (int n = 1; n <= 2; ++n)
      if (got.usage[n] != want.usage[n]) bad << "usage of node " << n << " differs; ";
  } else {
    // Every call listed before and after the three runs undisturbed: there
    // once, and no other.
    for (const std::vector<Bytes>* calls : {&before.calls, &want.calls})
      for (const Bytes& c : *calls) {
        const auto n = std::count(got.calls.begin(), got.calls.end(), c);
        if (n != 1 && calls == &want.calls) bad << "a call listed " << n << " times; ";
      }
    if (got.calls.size() != want.calls.size())
      bad << got.calls.size() << " calls, not " << want.calls.size() << "; ";
    for (int n = 1; n <= 2; ++n) {
      const UsageSum g = usage_sum(dir + "/" + usage_file_name(n));
      const UsageSum w = usage_sum(dir + "/../want/" + usage_file_name(n));
      if (g.minutes > w.minutes || g.days_in_use > w.days_in_use)
        bad << "usage of node " << n << " counted twice; ";
    }
  }
  // The counters are the sum of the calls: the same offset from the calls
  // listed as without the fault (the older days' calls are gone from both).
  if (got.recorded_total - got.minutes_listed != want.recorded_total - want.minutes_listed)
    bad << "recorded minutes " << got.recorded_total << " for " << got.minutes_listed << " listed; ";
  if (got.new_users_total - got.new_listed != want.new_users_total - want.new_listed)
    bad << "new users " << got.new_users_total << "; ";
  if (got.last_day != want.last_day) bad << "last run day " << got.last_day << "; ";
  std::string out = bad.str();
  if (!out.empty())
    out = "at call " + std::to_string(fault.k) + " (" +
          (fault.kill ? "" : o.failed_op + " " + o.failed_path + ", ") + show(fault) + "): " + out;
  return out;
}

// A call of the day, the nightly run and the first call of a new day, each
// interrupted at every file call in turn (killed, or failing with EIO or
// ENOSPC), and the board then run on: the same run again, then a further
// call.  One table of the three runs.
TEST(FaultInjectionEndToEnd, InterruptedAtEveryFileCallTheBoardRunsOnWhole) {
  TempDir top;
  const std::string program = copy_program(top.path);
  set_mtime(program, 1000000000);
  const std::string base = top.file("bbs");
  fs::create_directories(base);
  write_file(base + "/tarvex.ctl", control_text);
  set_mtime(base + "/tarvex.ctl", std::time(nullptr) - 3600);
  fixtures::write_user_file(base + "/USER.BBS", {fixtures::make_user({.name = "Alice Able", .times = 6})},
                            12);
  const std::vector<Step> day = scenario();
  // The board so far: the first day's calls up to Carol's.
  for (size_t i = 0; i < 4; ++i) ASSERT_EQ(run_call(program, base, day[i], Fault{}).result.exit_code, 0);

  struct Row {
    const char* what;
    Step run, further;
  };
  UserRecord none;
  std::memset(&none, 0, sizeof none);
  const Row rows[] = {
      // Alice's second call of the day: her earlier minutes come off, and
      // as it began before Carol's, today's callers are sorted.
      {"a call of the day",
       {"2024-03-14 12:00:00", 1, 14400, caller("Alice Able", 7, 14, 11, 0, 70, 400), false},
       {"2024-03-14 12:30:00", 2, 9600, caller("Gus Further", 1, 14, 12, 10, 15, 0), false}},
      {"the nightly run",
       {"2024-03-15 00:05:00", 0, 0, none, true},
       {"2024-03-15 00:20:00", 1, 28800, caller("Olive Owl", 12, 14, 23, 50, 30, 0), false}},
      {"the first call of a new day",
       {"2024-03-16 08:00:00", 2, 14400, caller("Erin Early", 8, 16, 7, 40, 10, 0), true},
       {"2024-03-16 08:30:00", 1, 2400, caller("Hal Later", 1, 16, 8, 5, 20, 0), false}},
  };
  const unsigned workers = std::max(2u, std::thread::hardware_concurrency());
  long stride = 1;
#ifdef TARVEX_SANITIZED
  stride = 5;  // the plain build tries every call
#endif
  std::printf("[ figures  ] %-28s %12s %12s %8s\n", "run", "kill points", "error points", "defects");
  long all_points = 0, all_defects = 0;
  for (const Row& row : rows) {
    const std::string snapshot = top.file(std::string("before-") + row.run.now);
    if (row.run.node) {
      // The BBS writes the caller's record before the run.
      fixtures::write_last_user(base + "/" + last_user_name(row.run.node), row.run.caller);
    }
    ASSERT_TRUE(copy_dir(base, snapshot));
    const Board before = board_in(snapshot);
    // The three runs undisturbed, in a copy: what every interruption must
    // come to.
    const std::string want_dir = top.file("want");
    std::error_code ec;
    fs::remove_all(want_dir, ec);
    ASSERT_TRUE(copy_dir(snapshot, want_dir));
    const RunOutcome plain = run_step(program, want_dir, row.run, Fault{});
    ASSERT_EQ(plain.result.exit_code, 0) << row.what;
    ASSERT_GT(plain.calls, 0) << row.what << ": the fault module was not loaded";
    for (const Step& next : {row.run, row.further})
      ASSERT_EQ(run_call(program, want_dir, next, Fault{}).result.exit_code, 0);
    const Board want = board_in(want_dir);

    std::vector<Fault> faults;
    for (long k = 1; k <= plain.calls; k += stride) {
      faults.push_back({k, 0, false, true});
      faults.push_back({k, k % 2 ? EIO : ENOSPC, false, false});
    }
    std::atomic<size_t> next{0};
    std::mutex mu;
    std::vector<std::string> failures;
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w)
      pool.emplace_back([&] {
        for (size_t i; (i = next++) < faults.size();) {
          const std::string dir = top.file("cut-" + std::to_string(i));
          std::string f =
              check_interrupted(program, snapshot, dir, row.run, row.further, faults[i], want, before);
          fs::remove_all(dir, ec);
          if (!f.empty()) {
            std::lock_guard<std::mutex> lock(mu);
            failures.push_back(std::move(f));
          }
        }
      });
    for (std::thread& t : pool) t.join();
    std::sort(failures.begin(), failures.end());
    for (const std::string& f : failures) ADD_FAILURE() << row.what << ": " << f;
    std::printf("[ figures  ] %-28s %12zu %12zu %8zu\n", row.what, faults.size() / 2, faults.size() / 2,
                failures.size());
    all_points += static_cast<long>(faults.size());
    all_defects += static_cast<long>(failures.size());
    // The board moves on by the undisturbed runs.
    fs::remove_all(base, ec);
    ASSERT_TRUE(copy_dir(want_dir, base));
  }
  std::printf("[ figures  ] %ld interruptions, %ld defects\n", all_points, all_defects);
}

#endif  // TARVEX_FAULT_LIB

}  // namespace
}  // namespace tarvex::test
