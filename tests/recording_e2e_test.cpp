// Calls recorded by the built program, as the BBS runs it after each call
// and once a night.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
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
using fixtures::usage_bytes;
using fixtures::usage_history;

// A BBS directory with its own copy of the program, which is older than any
// state file written here.
struct BbsDir {
  TempDir dir;
  std::string program;

  BbsDir() {
    program = copy_program(dir.path);
    set_mtime(program, 1000000000);
  }

  // A state file that the program takes as current, as after earlier runs.
  void state_file(int lines, DayTime last_run) {
    ConfigRecord config;
    reset_config(config);
    config.lines = static_cast<int16_t>(lines);
    config.last_run = last_run;
    ColourTable no_colours = {};
    fixtures::write_state_file(dir.file(state_file_name), config, no_colours);
  }

  void control_file(const std::string& text) { write_file(dir.file(control_file_name), text); }

  // The last-user file of a node, stamped `offset` seconds from now: by
  // default later than anything a run writes, as when the BBS writes it
  // after the previous run.
  std::string last_user(int node, const UserRecord& r, int offset = 100) {
    char name[16];
    std::snprintf(name, sizeof name, "LASTUS%02d.BBS", node);
    fixtures::write_last_user(dir.file(name), r);
    set_mtime(dir.file(name), std::time(nullptr) + offset);
    return dir.file(name);
  }

  RunResult run(const std::string& letters, const std::string& last, const std::string& now,
                std::vector<std::string> switches) {
    std::vector<std::string> args = {letters, last, dir.file("USER.BBS"), dir.path + "/"};
    args.insert(args.end(), switches.begin(), switches.end());
    args.push_back("/f" + dir.file("tarvex.log"));
    args.push_back("/l9");  // every level, down to the call and detail lines
    RunOptions opt;
    opt.cwd = dir.path;
    opt.program = program;
    opt.env = {"TARVEX_NOW=" + now};
    return run_program(args, opt);
  }

  Bytes file(const char* name) const { return read_file(dir.file(name)); }
  // Pieces of the log's text, without the level character of the first
  // column (appended pieces lose theirs too).
  bool logged(const std::string& piece) const { return file("tarvex.log").find(piece) != std::string::npos; }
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

CallerRecord as_recorded(UserRecord r, uint8_t node, uint32_t baud, uint16_t minutes, uint32_t down_today) {
  r.node = node;
  r.baud = baud;
  r.minutes_on = minutes;
  r.down_today_kb = down_today;
  return r;
}

TEST(RecordingEndToEnd, ADayInTheLife) {
  BbsDir bbs;
  // Without these rules a fresh configuration (level 0, no keys) would keep
  // every caller out of the last-callers list.
  bbs.control_file(
      "lines 2\r\n"
      "lastcallers 3\r\n"
      "callprivilnolista hidden\r\n"
      "callprivilnolistb twit\r\n"
      "callprivilmaskeda hidden\r\n"
      "callprivilmaskedb twit\r\n"
      "callprivilhidden hidden\r\n");

  // Day 1, first run ever (no state file yet): Alice on node 1, 09:00 for 25 minutes.
  const UserRecord alice1 = caller("Alice Able", 5, 14, 9, 0, 25, 100);
  RunResult r = bbs.run("t", bbs.last_user(1, alice1), "2024-03-14 09:30:00", {"/n1", "/b14400"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\xFE Last = None\n\xFE Now  = Date 14/ 3/2024 Time  9:30:0"), std::string::npos)
      << show_bytes(r.out);
  EXPECT_NE(r.out.find("- Reading last caller ... New day detected.\n"), std::string::npos);
  EXPECT_TRUE(bbs.logged("New day. First run."));
  const CallerRecord a1 = as_recorded(alice1, 1, 14400, 25, 100);
  EXPECT_TRUE(same_bytes(bbs.file("tarvex.dat"), record_bytes(a1)));

  // A new user on node 2, 09:50 for 15 minutes, across the hour.
  const UserRecord bob = caller("Bob Newcomer", 1, 14, 9, 50, 15, 0);
  r = bbs.run("t", bbs.last_user(2, bob), "2024-03-14 10:10:00", {"/n2", "/b2400"});
  EXPECT_TRUE(bbs.logged("Added user Bob Newcomer. (New)"));
  const CallerRecord b = as_recorded(bob, 2, 2400, 15, 0);

  // Alice again: the last-user file counts her whole day.
  const UserRecord alice2 = caller("Alice Able", 6, 14, 10, 30, 45, 150);
  r = bbs.run("t", bbs.last_user(1, alice2), "2024-03-14 11:00:00", {"/n1", "/b14400"});
  EXPECT_TRUE(bbs.logged("User already online for 25 mins, downloaded 100 kb."));
  const CallerRecord a2 = as_recorded(alice2, 1, 14400, 20, 50);

  // The sysop's local call, letter l: recorded, no usage minutes, speed 0.
  const UserRecord carol = caller("Carol Sysop", 40, 14, 11, 5, 10, 0);
  r = bbs.run("tl", bbs.last_user(2, carol), "2024-03-14 11:30:00", {"/n2"});
  const CallerRecord c = as_recorded(carol, 2, 0, 10, 0);

  // A call that began before Carol's but ended after it: the file is sorted.
  const UserRecord dan = caller("Dan Late", 3, 14, 10, 40, 20, 0);
  r = bbs.run("t", bbs.last_user(1, dan), "2024-03-14 12:00:00", {"/n1", "/b9600"});
  const CallerRecord d = as_recorded(dan, 1, 9600, 20, 0);
  const Bytes day1 =
      record_bytes(a1) + record_bytes(b) + record_bytes(a2) + record_bytes(d) + record_bytes(c);
  EXPECT_TRUE(same_bytes(bbs.file("tarvex.dat"), day1));
  EXPECT_TRUE(same_bytes(bbs.file("USAGE01.DAT"), usage_bytes(usage_history(1, {{1, 9, 25}, {1, 10, 40}}))));
  EXPECT_TRUE(same_bytes(bbs.file("USAGE02.DAT"), usage_bytes(usage_history(1, {{1, 9, 10}, {1, 10, 5}}))));
  // Last three of those listed, in the order recorded; the new user is not.
  EXPECT_TRUE(same_bytes(bbs.file("lastcall.dat"), record_bytes(a2) + record_bytes(c) + record_bytes(d)));

  // Nightly maintenance on the next day: rotation, today's file emptied.
  r = bbs.run("t", "maint", "2024-03-15 00:05:00", {"/n1"});
  EXPECT_TRUE(bbs.logged("TVX  Maintenance."));
  EXPECT_TRUE(bbs.logged("New day. Last run on 14/3/2024."));
  EXPECT_TRUE(same_bytes(bbs.file("tarvex.dat"), ""));
  EXPECT_TRUE(same_bytes(bbs.file("tarvex2.dat"), day1));

  // A call that began at 23:50 the day before: 10 minutes to yesterday.
  const UserRecord owl = caller("Olive Owl", 12, 14, 23, 50, 30, 0);
  r = bbs.run("t", bbs.last_user(1, owl), "2024-03-15 00:20:00", {"/n1", "/b28800"});
  const CallerRecord o = as_recorded(owl, 1, 28800, 30, 0);
  EXPECT_TRUE(same_bytes(bbs.file("tarvex.dat"), record_bytes(o)));

  // The first call of the day after rotates.
  const UserRecord erin = caller("Erin Early", 8, 16, 7, 40, 10, 0);
  r = bbs.run("t", bbs.last_user(2, erin), "2024-03-16 08:00:00", {"/n2", "/b14400"});
  EXPECT_TRUE(bbs.logged("TVX  New day. Last run on 15/3/2024."));
  EXPECT_TRUE(same_bytes(bbs.file("tarvex2.dat"), record_bytes(o)));
  EXPECT_TRUE(same_bytes(bbs.file("tarvex.dat"), record_bytes(as_recorded(erin, 2, 14400, 10, 0))));
  EXPECT_TRUE(same_bytes(bbs.file("USAGE01.DAT"),
                         usage_bytes(usage_history(3, {{3, 9, 25}, {3, 10, 40}, {3, 23, 10}, {2, 0, 20}}))));
  EXPECT_TRUE(same_bytes(bbs.file("USAGE02.DAT"),
                         usage_bytes(usage_history(3, {{3, 9, 10}, {3, 10, 5}, {1, 7, 10}}))));

  const ConfigRecord after = fixtures::read_state_config(bbs.dir.file(state_file_name));
  EXPECT_EQ(value(after.recorded_total), 25 + 15 + 20 + 10 + 20 + 30 + 10);
  EXPECT_EQ(value(after.new_users_total), 1);
  EXPECT_EQ(value(after.last_run.day), day_number(2024, 3, 16));
}

TEST(RecordingEndToEnd, MaintenanceOnTheVeryFirstDayOnlyLogs) {
  TempDir dir;
  const std::string program = copy_program(dir.path);
  RunOptions opt;
  opt.cwd = dir.path;
  opt.program = program;
  opt.env = {"TARVEX_NOW=2024-03-14 03:00:00"};
  RunResult r = run_program({"t", "MAINT", dir.file("USER.BBS"), dir.path + "/", "/fmaint.log", "/l9"}, opt);
  ASSERT_EQ(r.exit_code, 0);
  const Bytes log = read_file(dir.file("maint.log"));
  EXPECT_NE(log.find("Last None"), std::string::npos);
  EXPECT_NE(log.find("TVX  Maintenance.\r\n"), std::string::npos);
  EXPECT_EQ(log.find("New day"), std::string::npos);
  EXPECT_NE(r.out.find("* Maintenance ... \n"), std::string::npos);
  for (const char* f : {"tarvex.dat", "tarvex2.dat", "lastcall.dat", "USAGE01.DAT"})
    EXPECT_FALSE(file_exists(dir.file(f))) << f;
}

// Runs the nodes' programs all at once and waits for every one.
std::vector<RunResult> run_at_once(BbsDir& bbs, const std::vector<std::string>& last_users,
                                   const std::string& now) {
  std::vector<RunResult> results(last_users.size());
  std::vector<std::thread> runs;
  for (size_t i = 0; i < last_users.size(); ++i) {
    runs.emplace_back([&, i] {
      const std::string node = "/n" + std::to_string(i + 1);
      results[i] = bbs.run("t", last_users[i], now, {node, "/b33600", "/q", "/x"});
    });
  }
  for (std::thread& t : runs) t.join();
  return results;
}

std::map<std::string, int> names_in(const Bytes& callers) {
  std::map<std::string, int> seen;
  for (size_t at = 0; at + user_record_size <= callers.size(); at += user_record_size)
    ++seen[field_text(callers.data() + at, 36)];
  return seen;
}

// One call, one record: a call kept for later because the state file could
// not be had is recorded by the next run, and the same call found again in
// the node's unchanged last-user file is not added a second time, on a
// first run (the state file was a directory) and on a new day (the state
// file was held by another node) alike.  The kept call's log lines show the
// caller's name through the log's filter.
TEST(RecordingEndToEnd, AKeptCallCountsOnceOnEveryPath) {
  struct Case {
    const char* what;
    bool new_day;
  };
  for (const Case c : {Case{"first run", false}, Case{"new day", true}}) {
    SCOPED_TRACE(c.what);
    BbsDir bbs;
    bbs.control_file(
        "lines 2\r\nlastcallers 3\r\ncallprivilnolista hidden\r\ncallprivilnolistb twit\r\n"
        "callprivilmaskeda hidden\r\ncallprivilmaskedb twit\r\ncallprivilhidden hidden\r\n");
    set_mtime(bbs.dir.file(control_file_name), 1000000100);
    const UserRecord helen = caller("Helen \x1b[2J King\x07", 4, 14, 9, 0, 12, 0);
    const std::string lu = bbs.last_user(1, helen);
    HeldFile held;
    if (c.new_day) {
      bbs.state_file(2, {day_number(2024, 3, 13), 8 * 3600});
      set_mtime(bbs.dir.file(control_file_name), std::time(nullptr) + 50);  // read into it on the next run
      fixtures::write_callers_file(bbs.dir.file("tarvex.dat"), {caller("Yvonne Before", 2, 13, 8, 0, 5, 0)});
      held = hold_file(bbs.dir.file(state_file_name), "r+b", Share::deny_all);
      ASSERT_TRUE(held.opened);
    } else {
      std::filesystem::create_directory(bbs.dir.file(state_file_name));
    }
    const RunResult kept = bbs.run("ta", lu, "2024-03-14 09:15:00", {"/n1", "/b9600", "/t0", "/x"});
    EXPECT_EQ(kept.exit_code, 1);
    EXPECT_TRUE(bbs.logged("Call of Helen ?[2J King? kept for the next run."));
    if (c.new_day)
      release_file(&held);
    else
      std::filesystem::remove(bbs.dir.file(state_file_name));

    // The node's run started again, its last-user file as it was.
    const RunResult again = bbs.run("ta", lu, "2024-03-14 09:20:00", {"/n1", "/b9600", "/t0", "/x"});
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_TRUE(bbs.logged("Recording 1 kept call(s)."));
    const std::map<std::string, int> today = names_in(bbs.file("tarvex.dat"));
    EXPECT_EQ(today, (std::map<std::string, int>{{"Helen \x1b[2J King\x07", 1}}));
    EXPECT_EQ(names_in(bbs.file("lastcall.dat")), today) << bbs.file("tarvex.log");
    EXPECT_TRUE(same_bytes(bbs.file("USAGE01.DAT"), usage_bytes(usage_history(1, {{1, 9, 12}}))));
    if (c.new_day) {
      EXPECT_EQ(names_in(bbs.file("tarvex2.dat")).count("Yvonne Before"), 1u);
    }
    const Bytes log = bbs.file("tarvex.log");
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    EXPECT_EQ(log.find('\x07'), std::string::npos);
  }
}

// Two callers hang up together: each node's last-user file is written
// before either run starts, so the second run finds today's callers file
// newer than its last-user file.
TEST(RecordingEndToEnd, TwoNodesHangingUpTogetherAreBothRecorded) {
  BbsDir bbs;
  bbs.state_file(2, {day_number(2024, 3, 2), 8 * 3600});
  const UserRecord one = caller("Node One Caller", 4, 2, 9, 0, 12, 0);
  const UserRecord two = caller("Node Two Caller", 4, 2, 9, 5, 7, 0);
  fixtures::write_callers_file(bbs.dir.file("tarvex.dat"), {});
  set_mtime(bbs.dir.file("tarvex.dat"), std::time(nullptr) - 60);
  const std::vector<std::string> lus = {bbs.last_user(1, one, -30), bbs.last_user(2, two, -30)};
  for (const RunResult& r : run_at_once(bbs, lus, "2024-03-02 09:30:00")) ASSERT_EQ(r.exit_code, 0);
  std::map<std::string, int> want = {{"Node One Caller", 1}, {"Node Two Caller", 1}};
  EXPECT_EQ(names_in(bbs.file("tarvex.dat")), want);
  EXPECT_TRUE(same_bytes(bbs.file("USAGE01.DAT"), usage_bytes(usage_history(1, {{1, 9, 12}}))));
  EXPECT_TRUE(same_bytes(bbs.file("USAGE02.DAT"), usage_bytes(usage_history(1, {{1, 9, 7}}))));
}

TEST(RecordingEndToEnd, EightNodesAtOnceLoseNothingAndRepeatNothing) {
  constexpr int nodes = 8;
  BbsDir bbs;
  bbs.state_file(nodes, {day_number(2024, 3, 2), 8 * 3600});
  std::vector<std::string> lus;
  std::map<std::string, int> want;
  for (int n = 1; n <= nodes; ++n) {
    const std::string name = "Caller On Node " + std::to_string(n);
    lus.push_back(
        bbs.last_user(n, caller(name.c_str(), 3, 2, 9, 2 * n, static_cast<uint16_t>(10 + n), 0), 0));
    want[name] = 1;
  }
  for (const RunResult& r : run_at_once(bbs, lus, "2024-03-02 09:40:00")) ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(names_in(bbs.file("tarvex.dat")), want);
  // The same last-user files again (the BBS ran its batch twice): nothing new.
  for (const RunResult& r : run_at_once(bbs, lus, "2024-03-02 09:41:00")) ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(names_in(bbs.file("tarvex.dat")), want);
  for (int n = 1; n <= nodes; ++n)
    EXPECT_TRUE(
        same_bytes(bbs.file(usage_file_name(n).c_str()), usage_bytes(usage_history(1, {{1, 9, 10 + n}}))))
        << n;
}

}  // namespace
}  // namespace tarvex::test
