// Many nodes at once: 32 nodes on one directory, each recording 20 calls
// one after another while report writers run beside them, over an evening
// and past midnight.  Nothing may be lost, nothing recorded twice, and no
// run may give up waiting for the state file.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/config_record.h"
#include "config/state_file.h"
#include "fixtures/fixtures.h"
#include "recording_test_fixture.h"
#include "recording/usage_file.h"
#include "test_support.h"

namespace tarvex::test {
namespace {

using fixtures::record_bytes;

constexpr int nodes = 32;
constexpr int calls_per_node = 20;
constexpr int evening_calls = 15;  // on day 1; the rest after midnight
constexpr int report_writers = 2;
constexpr int last_callers = 200;

// One call as the BBS hands it over: the last-user record (minutes of the
// caller's whole day so far) and what the program must record.
struct Call {
  int node;
  UserRecord last_user;
  Bytes recorded;  // the callers-file record: the call's own minutes
  int day;         // 2 or 3 of May 2024: the date the call began
  int hour, minute, minutes;
};

// Node n's calls: five regular users who call again and again (user 0 is
// new on its first call), one call across midnight by a night owl, then
// calls after midnight.
std::vector<Call> calls_of(int n) {
  std::vector<Call> calls;
  std::map<std::string, int> times;                        // calls so far, per user
  std::map<std::pair<std::string, int>, int> day_minutes;  // per user and date
  for (int k = 0; k < calls_per_node; ++k) {
    Call c;
    c.node = n;
    char name[32];
    if (k < evening_calls) {
      c.day = 2;
      const int start = 8 * 60 + k * 50 + n;
      c.hour = start / 60;
      c.minute = start % 60;
      c.minutes = 5 + (n * 7 + k * 3) % 40;
      std::snprintf(name, sizeof name, "Node %02d User %d", n, k % 5);
    } else if (k == evening_calls) {
      c.day = 2;
      c.hour = 23;
      c.minute = 40 + n % 10;
      c.minutes = 30 + n % 7;  // ends after midnight
      std::snprintf(name, sizeof name, "Node %02d Night Owl", n);
    } else {
      c.day = 3;
      const int start = 5 + (k - evening_calls - 1) * 14;
      c.hour = start / 60;
      c.minute = start % 60;
      c.minutes = 3 + (n + k) % 9;
      std::snprintf(name, sizeof name, "Node %02d User %d", n, k % 5);
    }
    const uint16_t t = static_cast<uint16_t>(times[name] == 0 && k == 0 ? 1 : 10 + times[name]);
    ++times[name];
    const int whole_day = day_minutes[{name, c.day}] += c.minutes;
    fixtures::UserFields f{.name = name,
                           .city = "Soakton",
                           .times = t,
                           .minutes = static_cast<uint16_t>(whole_day),
                           .call = {2024, 5, c.day, c.hour, c.minute, 0},
                           .up_kb = 10,
                           .down_kb = 20,
                           .fill = 0x3C};
    c.last_user = fixtures::make_user(f);
    f.minutes = static_cast<uint16_t>(c.minutes);
    f.node = static_cast<uint8_t>(n);
    f.baud = 33600;
    c.recorded = record_bytes(fixtures::make_user(f));
    calls.push_back(c);
  }
  return calls;
}

// Minutes by clock hour, over into the next day at midnight.  Record 1 is
// 3 May, record 2 the 2nd, as the files stand after the new day.
void add_usage(std::map<std::pair<int, int>, int>* usage, const Call& c) {
  int record = c.day == 3 ? 1 : 2, h = c.hour, m = c.minute, left = c.minutes;
  while (left > 0) {
    const int part = std::min(60 - m, left);
    (*usage)[{record, h}] += part;
    left -= part;
    m = 0;
    if (++h == 24) {
      h = 0;
      --record;
    }
  }
}

struct RunStats {
  std::mutex lock;
  int runs = 0, failed = 0, timeouts = 0;
  double longest = 0;
  void add(const RunResult& r, const Bytes& log, double seconds) {
    std::lock_guard<std::mutex> g(lock);
    ++runs;
    if (r.exit_code != 0) ++failed;
    if (log.find("Timeout") != std::string::npos) ++timeouts;
    longest = std::max(longest, seconds);
  }
};

std::vector<Bytes> records_of(const Bytes& file) {
  std::vector<Bytes> out;
  for (size_t at = 0; at + user_record_size <= file.size(); at += user_record_size)
    out.push_back(file.substr(at, user_record_size));
  return out;
}

TEST(SoakEndToEnd, ThirtyTwoNodesLoseNothing) {
  const auto began = std::chrono::steady_clock::now();
  TempDir dir;
  const std::string program = copy_program(dir.path);
  set_mtime(program, 1000000000);
  write_file(dir.file(control_file_name),
             "lines 32\r\nlastcallers 200\r\ncalllistnewusers yes\r\n"
             "callprivilnolista hidden\r\ncallprivilnolistb twit\r\ncallprivilmaskeda hidden\r\n"
             "callprivilmaskedb twit\r\ncallprivilhidden hidden\r\n");
  set_mtime(dir.file(control_file_name), 1000000100);
  fixtures::write_user_file(
      dir.file("USER.BBS"),
      {fixtures::make_user({.name = "Sysop"}), fixtures::make_user({.name = "Some User"})}, 12);

  RunStats stats;
  auto run = [&](const std::vector<std::string>& args, const std::string& log, const std::string& now) {
    RunOptions opt;
    opt.cwd = dir.path;
    opt.program = program;
    opt.env = {"TARVEX_NOW=" + now};
    std::vector<std::string> a = args;
    // /q: short sleep slices; the default 60 waits for the state file.
    for (const char* s : {"/x", "/q"}) a.push_back(s);
    a.push_back("/f" + log);
    const auto t0 = std::chrono::steady_clock::now();
    RunResult r = run_program(a, opt);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const Bytes text = read_file(dir.file(log));
    stats.add(r, text, secs);
    if (r.exit_code != 0)
      ADD_FAILURE() << log << ": exit code " << r.exit_code << " after " << secs << " s\n"
                    << r.err << text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
    std::remove(dir.file(log).c_str());
  };

  std::vector<std::vector<Call>> calls;
  for (int n = 1; n <= nodes; ++n) calls.push_back(calls_of(n));
  const std::string users = dir.file("USER.BBS"), out = dir.path + "/";

  // Each phase: every node records its calls in turn while the report
  // writers go round until the nodes are done.
  auto phase = [&](int first, int last, const std::string& now) {
    std::atomic<int> nodes_left{nodes};
    std::vector<std::thread> threads;
    for (int n = 1; n <= nodes; ++n) {
      threads.emplace_back([&, n] {
        char lu[16], log[32];
        std::snprintf(lu, sizeof lu, "LASTUS%02d.BBS", n);
        for (int k = first; k < last; ++k) {
          std::snprintf(log, sizeof log, "node%02d-%02d.log", n, k);
          fixtures::write_last_user(dir.file(lu), calls[n - 1][k].last_user);
          run({"a", dir.file(lu), users, out, "/n" + std::to_string(n), "/b33600"}, log, now);
        }
        --nodes_left;
      });
    }
    for (int w = 1; w <= report_writers; ++w) {
      threads.emplace_back([&, w] {
        // A pause between reports, as a BBS's event batches have: a writer
        // that took the state file again the moment it let go would starve
        // the nodes, which look for it only every two seconds.
        for (int i = 0; nodes_left > 0; ++i) {
          run({"rtayuni", "maint", users, out, "/n40"},
              "report" + std::to_string(w) + "-" + std::to_string(i) + ".log", now);
          std::this_thread::sleep_for(std::chrono::seconds(2));
        }
      });
    }
    for (std::thread& t : threads) t.join();
  };
  phase(0, evening_calls, "2024-05-02 23:00:00");
  phase(evening_calls, calls_per_node, "2024-05-03 01:00:00");

  // Each call exactly once, in the callers file of the day it was recorded.
  std::map<Bytes, int> want_yesterday, want_today, got_yesterday, got_today;
  std::map<Bytes, std::pair<int, int>> where;  // record -> node, call index
  for (const auto& node_calls : calls)
    for (int k = 0; k < calls_per_node; ++k) {
      (k < evening_calls ? want_yesterday : want_today)[node_calls[k].recorded]++;
      where[node_calls[k].recorded] = {node_calls[k].node, k};
    }
  for (const Bytes& r : records_of(read_file(dir.file("tarvex2.dat")))) got_yesterday[r]++;
  for (const Bytes& r : records_of(read_file(dir.file("tarvex.dat")))) got_today[r]++;
  int made = 0, recorded = 0, lost = 0, repeated = 0, stray = 0;
  for (const auto* side : {&want_yesterday, &want_today}) {
    const auto& got = side == &want_yesterday ? got_yesterday : got_today;
    for (const auto& [rec, n] : *side) {
      made += n;
      auto it = got.find(rec);
      const int have = it == got.end() ? 0 : it->second;
      recorded += std::min(have, n);
      lost += std::max(0, n - have);
      repeated += std::max(0, have - n);
    }
    for (const auto& [rec, n] : got)
      if (!side->count(rec)) stray += n;
  }
  EXPECT_EQ(file_size(dir.file("tarvex2.dat")) % user_record_size, 0);
  EXPECT_EQ(file_size(dir.file("tarvex.dat")) % user_record_size, 0);

  // The last-n file: the newest 200 in the order recorded.  All of the
  // night's 160 calls, after the evening's; each node's share a run of its
  // latest calls in its own order.
  const std::vector<Bytes> last = records_of(read_file(dir.file("lastcall.dat")));
  EXPECT_EQ(file_size(dir.file("lastcall.dat")), int64_t{last_callers} * user_record_size);
  std::map<int, int> next_of_node;  // node -> call index expected next
  int night_seen = 0;
  bool night_started = false;
  for (size_t i = 0; i < last.size(); ++i) {
    auto it = where.find(last[i]);
    ASSERT_NE(it, where.end()) << "entry " << i << " is no call made";
    const auto [node, k] = it->second;
    const bool night = k >= evening_calls;
    if (night) {
      night_started = true;
      ++night_seen;
    }
    EXPECT_FALSE(night_started && !night) << "entry " << i << ": an evening call after a night call";
    auto nx = next_of_node.find(node);
    if (nx != next_of_node.end()) {
      EXPECT_EQ(k, nx->second) << "entry " << i << ": node " << node << " out of order or missing a call";
    } else if (night) {
      EXPECT_EQ(k, evening_calls) << "entry " << i << ": node " << node << " missing night calls";
    }
    next_of_node[node] = k + 1;
  }
  EXPECT_EQ(night_seen, nodes * (calls_per_node - evening_calls));
  for (const auto& [node, next] : next_of_node) EXPECT_EQ(next, calls_per_node) << "node " << node;

  // Usage: exactly the minutes of the calls, hour by hour, in the right day.
  int usage_wrong = 0;
  for (const auto& node_calls : calls) {
    std::map<std::pair<int, int>, int> usage;
    for (const Call& c : node_calls) add_usage(&usage, c);
    std::vector<fixtures::UsageEntry> entries;
    for (const auto& [at, minutes] : usage) entries.push_back({at.first, at.second, minutes});
    const std::string name = usage_file_name(node_calls[0].node);
    if (!same_bytes(read_file(dir.file(name)), fixtures::usage_bytes(fixtures::usage_history(2, entries)))) {
      ++usage_wrong;
      ADD_FAILURE() << name << ": "
                    << same_bytes(read_file(dir.file(name)),
                                  fixtures::usage_bytes(fixtures::usage_history(2, entries)))
                           .message();
    }
  }

  int minutes = 0;
  for (const auto& node_calls : calls)
    for (const Call& c : node_calls) minutes += c.minutes;
  const ConfigRecord state = fixtures::read_state_config(dir.file(state_file_name));
  EXPECT_EQ(value(state.recorded_total), minutes);
  EXPECT_EQ(value(state.new_users_total), nodes);

  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf(
      "soak: %d calls made, %d recorded, %d lost, %d repeated, %d stray; %d runs (%d failed, %d timed out), "
      "longest run %.1f s, %d usage files wrong, %.1f s in all, %d program starts made again\n",
      made, recorded, lost, repeated, stray, stats.runs, stats.failed, stats.timeouts, stats.longest,
      usage_wrong, total, program_start_retries());
  EXPECT_EQ(made, nodes * calls_per_node);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(repeated, 0);
  EXPECT_EQ(stray, 0);
  EXPECT_EQ(stats.failed, 0);
  EXPECT_EQ(stats.timeouts, 0);
}

}  // namespace
}  // namespace tarvex::test
