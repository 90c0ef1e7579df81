// Many nodes at once: 32 nodes on one directory, each recording 20 calls
// one after another while report writers run beside them, over an evening
// and past midnight.  The nodes wait only a few turns for the state file,
// and once in each part of the night another process holds it for longer
// than that (a run made slow on purpose), so calls find the board busy and
// are kept for a later run.  One node's runs are killed at random moments
// and run again, as the BBS would.  Nothing may be lost and nothing
// recorded twice.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/config_record.h"
#include "config/state_file.h"
#include "fixtures/fixtures.h"
#include "recording/usage_file.h"
#include "recording_test_fixture.h"
#include "test_support.h"

namespace tarvex::test {
namespace {

using fixtures::record_bytes;

constexpr int nodes = 32;
constexpr int calls_per_node = 20;
constexpr int evening_calls = 15;  // on day 1; the rest after midnight
constexpr int report_writers = 2;
constexpr int last_callers = 200;
constexpr int killed_node = 7;       // its runs are killed at random moments
constexpr int kill_within_ms = 250;  // the moment: up to this long after the start
constexpr int slow_hold_seconds = 10;
// Waits for the state file (/t): about 6 s, less than the slow hold.
const std::string node_waits = "/t3";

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

// A run the test killed on purpose ends with SIGKILL's status.
constexpr int killed_status = 128 + 9;

struct RunStats {
  std::mutex lock;
  int runs = 0, failed = 0, timeouts = 0, kept = 0, killed = 0;
  double longest = 0;
  // False when the run ended in a way it must not.
  bool add(const RunResult& r, const Bytes& log, double seconds, bool kill_planned) {
    std::lock_guard<std::mutex> g(lock);
    ++runs;
    // A run that gave up waiting keeps its call, unless a killed run of the
    // same call had recorded it already.
    const bool gave_up = r.exit_code == 1 && log.find("Timeout waiting") != std::string::npos;
    const bool kept_call = gave_up && log.find("kept for the next run") != std::string::npos;
    const bool was_killed = kill_planned && r.exit_code == killed_status;
    if (kept_call) ++kept;
    if (was_killed) ++killed;
    const bool bad = r.exit_code != 0 && !gave_up && !was_killed;
    if (bad) ++failed;
    if (log.find("Timeout waiting") != std::string::npos) ++timeouts;
    longest = std::max(longest, seconds);
    return !bad;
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
  // Returns the exit code.
  auto run = [&](const std::vector<std::string>& args, const std::string& log, const std::string& now,
                 int kill_after_ms) {
    RunOptions opt;
    opt.cwd = dir.path;
    opt.program = program;
    opt.env = {"TARVEX_NOW=" + now};
    opt.kill_after_ms = kill_after_ms;
    std::vector<std::string> a = args;
    // /q: short sleep slices.
    for (const char* s : {"/x", "/q"}) a.push_back(s);
    a.push_back("/f" + log);
    const auto t0 = std::chrono::steady_clock::now();
    RunResult r = run_program(a, opt);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const Bytes text = read_file(dir.file(log));
    if (!stats.add(r, text, secs, kill_after_ms > 0))
      ADD_FAILURE() << log << ": exit code " << r.exit_code << " after " << secs << " s\n"
                    << r.err << text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
    std::remove(dir.file(log).c_str());
    return r.exit_code;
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
        std::mt19937 moments(static_cast<unsigned>(first * 100 + n));
        std::uniform_int_distribution<int> moment(1, kill_within_ms);
        for (int k = first; k < last; ++k) {
          std::snprintf(log, sizeof log, "node%02d-%02d.log", n, k);
          fixtures::write_last_user(dir.file(lu), calls[n - 1][k].last_user);
          const std::vector<std::string> args = {
              "a", dir.file(lu), users, out, "/n" + std::to_string(n), "/b33600", node_waits};
          // A killed run is run again on the same last-user file.
          if (run(args, log, now, n == killed_node ? moment(moments) : 0) == killed_status)
            run(args, log, now, 0);
        }
        --nodes_left;
      });
    }
    // The slow run: the state file held past every node's waiting, soon
    // after the part began.  It waits for its turn as a run does, trying
    // far more often than the nodes (every 2 s) so that it gets one: every
    // millisecond, from one process, as starting a process for each try
    // takes longer than a busy board leaves the file free.
    threads.emplace_back([&] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      HeldFile slow = hold_file(dir.file(state_file_name), "r+b", Share::deny_all, slow_hold_seconds, 90);
      EXPECT_TRUE(slow.opened) << "the slow run never got the state file";
      release_file(&slow);
    });
    for (int w = 1; w <= report_writers; ++w) {
      threads.emplace_back([&, w] {
        // A pause between reports, as a BBS's event batches have: a writer
        // that took the state file again the moment it let go would starve
        // the nodes, which look for it only every two seconds.
        for (int i = 0; nodes_left > 0; ++i) {
          run({"rtayuni", "maint", users, out, "/n40"},
              "report" + std::to_string(w) + "-" + std::to_string(i) + ".log", now, 0);
          std::this_thread::sleep_for(std::chrono::seconds(2));
        }
      });
    }
    for (std::thread& t : threads) t.join();
    // The night's maintenance, after the part's last call: it records the
    // calls still kept.
    EXPECT_EQ(run({"x", "maint", users, out, "/n40"}, "maint.log", now, 0), 0);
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

  // A run killed at any moment and run again leaves its call whole: every
  // call below counts exactly once, the killed node's as much as any other.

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
      EXPECT_TRUE(k == nx->second) << "entry " << i << ": node " << node << " call " << k
                                   << " out of order or missing a call";
    } else if (night) {
      EXPECT_TRUE(k == evening_calls) << "entry " << i << ": node " << node << " missing night calls";
    }
    next_of_node[node] = k + 1;
  }
  EXPECT_LE(night_seen, nodes * (calls_per_node - evening_calls));
  EXPECT_GE(night_seen, nodes * (calls_per_node - evening_calls));
  for (const auto& [node, next] : next_of_node) EXPECT_TRUE(next == calls_per_node) << "node " << node;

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
      "soak: %d calls made, %d recorded, %d lost, %d repeated, %d stray; %d runs (%d failed, %d timed out, "
      "%d calls kept for later, %d killed), longest run %.1f s, %d usage files wrong, "
      "counted minutes short by %d, %.1f s in all, %d program starts made again\n",
      made, recorded, lost, repeated, stray, stats.runs, stats.failed, stats.timeouts, stats.kept,
      stats.killed, stats.longest, usage_wrong, minutes - static_cast<int>(value(state.recorded_total)),
      total, program_start_retries());
  EXPECT_EQ(made, nodes * calls_per_node);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(repeated, 0);
  EXPECT_EQ(stray, 0);
  EXPECT_EQ(stats.failed, 0);
  // The slow runs made calls wait too long, and the kills hit runs: both
  // did happen, or the test proved nothing about them.
  EXPECT_GT(stats.kept, 0);
  EXPECT_GT(stats.killed, 0);
  // Nothing but the room kept for the next call.
  EXPECT_EQ(read_file(dir.file("tarvex.q")).substr(0, 4), "TVXF") << "calls still kept at the end";
  EXPECT_EQ(file_size(dir.file("tarvex.q")), 264) << "calls still kept at the end";
}

}  // namespace
}  // namespace tarvex::test
