// A sysop's own first files and mistakes on a Linux board, each run as
// written: control files from a Linux editor, a run from the wrong
// directory, errors cron must mail, a permission error, an output
// directory without its separator, a torn log line, --help and --version.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/fixtures.h"
#include "test_support.h"

namespace tarvex {
namespace {

using test::RunOptions;
using test::RunResult;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The file with every line end made `end`.
std::string with_line_ends(const std::string& lf_text, const std::string& end) {
  std::string out;
  for (char c : lf_text) {
    if (c == '\n')
      out += end;
    else
      out += c;
  }
  return out;
}

class LinuxBoard : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args, const std::string& cwd = "") {
    RunOptions o;
    o.cwd = cwd.empty() ? at_ : cwd;
    o.env = {"TARVEX_NOW=2024-03-15 10:30:00"};
    o.program = program_.empty() ? o.program : program_;
    o.as_user = as_user_;
    return test::run_program(args, o);
  }
  RunResult check(const std::vector<std::string>& args) {
    RunOptions o;
    o.cwd = at_;
    o.program = TARVEX_CHECK_BINARY;
    return test::run_program(args, o);
  }
  void write(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(test::write_file(file(name), bytes)) << name;
  }
  // A caller on node 1 and a user file of three users.
  void board() {
    using fixtures::make_user;
    const UserRecord ann = make_user({.name = "Ann Caller",
                                      .city = "Riverton",
                                      .times = 4,
                                      .minutes = 20,
                                      .call = {2024, 3, 15, 10, 0, 0},
                                      .up_kb = 10,
                                      .down_kb = 300});
    ASSERT_TRUE(fixtures::write_last_user(file("LASTUS01.BBS"), ann));
    ASSERT_TRUE(fixtures::write_user_file(file("USER.BBS"),
                                          {ann, make_user({.name = "Bob User", .times = 9, .down_kb = 900}),
                                           make_user({.name = "Cy Other", .times = 2, .up_kb = 50})},
                                          0));
  }

  std::string file(const std::string& name) const { return at_ + "/" + name; }

  // Root may write anything: the permission cases run as nobody, with a
  // copy of the program that nobody may run.
  bool drop_to_nobody() {
#ifndef _WIN32
    program_ = test::copy_program(dir_.path);
    if (geteuid() == 0) {
      if (access("/usr/bin/setpriv", X_OK) != 0) return false;
      as_user_ = "nobody";
    }
    return true;
#else
    return false;
#endif
  }
  static std::vector<std::string> call(const std::string& misc, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"rt", "LASTUS01.BBS", "USER.BBS", misc, "/n1", "/b9600"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // The "!" lines of a log, each ended with a line feed as on stderr.
  static std::string error_lines(const std::string& log) {
    std::string errors;
    for (size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2)
      if (log[at] == '!') errors += log.substr(at, end - at) + "\n";
    return errors;
  }

  test::TempDir dir_;
  std::string at_ = dir_.path;  // where the helpers work
  std::string program_;
  std::string as_user_;
};

// The file a sysop writes: a comment after a value, settings after it, and
// one mistake at the end that both the run and tarvex-check must reach.
TEST_F(LinuxBoard, ControlFileCommentsEndAtEveryKindOfLineEnd) {
  const std::string text =
      "% tarvex.ctl of the board\n"
      "lines 3 % three nodes\n"
      "lastcallers 25\n"
      "callerlines 20\n"
      "bogus\n";
  struct Case {
    const char* name;
    const char* end;
    int bogus_line;  // lines are counted at line feeds
  };
  for (const Case& c : {Case{"CR LF", "\r\n", 5}, Case{"LF", "\n", 5}, Case{"CR", "\r", 1}}) {
    SCOPED_TRACE(c.name);
    test::TempDir fresh;
    at_ = fresh.path;
    board();
    write("tarvex.ctl", with_line_ends(text, c.end));
    RunResult chk = check({});
    EXPECT_EQ(chk.exit_code, 1) << chk.out;
    const std::string at = "tarvex.ctl:" + std::to_string(c.bogus_line);
    EXPECT_EQ(chk.out, at + ": error: [bogus] is no keyword\n" + at +
                           ": note: keywords after this line are not read by tarvex\n");

    ASSERT_EQ(mkdir(file("misc").c_str(), 0755), 0);
    RunResult r = run({"ta", "LASTUS01.BBS", "USER.BBS", "misc/", "/n1", "/b9600", "/frun.log", "/l9"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::string log = test::read_file(file("run.log"));
    for (const char* kw : {"lines (lines)", "lastcallers (lastcallers)", "callerlines (callerlines)"})
      EXPECT_TRUE(has(log, kw)) << kw << "\n" << log;
    EXPECT_TRUE(
        has(log, "Error control file inconsistant @ line " + std::to_string(c.bogus_line) + ", token bogus"))
        << log;
  }
}

// With /x the run writes nothing but its error lines, on stderr, for cron
// to mail; without it the console says what went wrong.
TEST_F(LinuxBoard, QuietRunsPutTheirErrorLinesOnStderr) {
  board();
  write("tarvex.ctl", "bbsname Harbour_Lights\nlines 1\n");
  ASSERT_EQ(run(call("misc/", {"/x"})).exit_code, 0) << "the first day, without any output directory";
  // Healthy: nothing at all.
  ASSERT_EQ(mkdir(file("misc").c_str(), 0777), 0);
  RunResult r = run(call("misc/", {"/x", "/frun.log"}));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out + r.err, "") << r.err;
  std::filesystem::remove_all(file("misc"));

  r = run(call("misc/", {"/x", "/fmissing.log"}));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(has(r.err, "TVX  Output directory [misc] does not exist.\n")) << r.err;
  EXPECT_TRUE(has(r.err, "TVX  Error opening [misc/tx_today.bbs].\n")) << r.err;
  EXPECT_EQ(r.err, error_lines(test::read_file(file("missing.log"))));
  // Without a log file as well.
  EXPECT_EQ(run(call("misc/", {"/x"})).err.size(), r.err.size()) << "the same lines";

  r = run(call("misc/"));
  EXPECT_TRUE(has(r.out, "Today's Callers      ... Failed: ")) << r.out;
  EXPECT_FALSE(has(r.out, "Timeout")) << r.out;
  EXPECT_TRUE(has(r.err, "! Output directory does not exist! [misc]")) << r.err;
}

TEST_F(LinuxBoard, AReadOnlyOutputDirectoryIsSaidOnStderr) {
  TARVEX_SKIP_ON_WINDOWS("another user");
  if (!drop_to_nobody()) GTEST_SKIP() << "setpriv is missing: cannot drop root";
  board();
  ASSERT_EQ(mkdir(file("misc").c_str(), 0555), 0);
  ASSERT_EQ(chmod(file("misc").c_str(), 0555), 0);
  RunResult r = run(call("misc/", {"/x", "/frun.log"}));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(has(r.err, "TVX  Cannot create [misc/tx_today.bbs.")) << r.err;
  EXPECT_TRUE(has(r.err, "]: Permission denied.\n")) << r.err;
  EXPECT_EQ(r.err, error_lines(test::read_file(file("run.log"))));
  r = run(call("misc/"));
  EXPECT_TRUE(has(r.out, "Today's Callers      ... Failed: Permission denied. \n")) << r.out;
}

// A directory the BBS user may not write is no busy board: said at once
// (the default /t60 would wait three minutes), with the path and reason.
TEST_F(LinuxBoard, APermissionErrorIsSaidAtOnce) {
  TARVEX_SKIP_ON_WINDOWS("another user");
  if (!drop_to_nobody()) GTEST_SKIP() << "setpriv is missing: cannot drop root";
  board();
  ASSERT_EQ(mkdir(file("misc").c_str(), 0777), 0);
  const std::string user = as_user_;
  as_user_.clear();
  ASSERT_EQ(run(call("misc/", {"/x"})).exit_code, 0);  // made by root
  as_user_ = user;
  ASSERT_EQ(chmod(file("tarvex.cfg").c_str(), 0644), 0);
  ASSERT_EQ(chmod(at_.c_str(), 0755), 0);
  for (const bool quiet : {true, false}) {
    const auto start = std::chrono::steady_clock::now();
    RunResult r = run(call("misc/", quiet ? std::vector<std::string>{"/x"} : std::vector<std::string>{}));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_LT(seconds, 30.0) << "waited as for a busy board";
    const std::string where = std::filesystem::canonical(at_).string() + "/tarvex.cfg]: Permission denied";
    EXPECT_TRUE(has(r.err, "Cannot write [" + where)) << r.err;
    EXPECT_FALSE(has(r.out, "Waiting for another task")) << r.out;
    if (quiet) {
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(has(r.err, "TVX  Error opening config file tarvex.cfg\n")) << r.err;
    }
    std::printf("[ FIGURE   ] a permission error said after %.2f s\n", seconds);
  }
  ASSERT_EQ(chmod(at_.c_str(), 0777), 0);
}

// The bulletins of a directory, by name.
std::vector<std::pair<std::string, std::string>> files_in(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.emplace_back(e.path().filename().string(), test::read_file(e.path().string()));
  std::sort(out.begin(), out.end());
  return out;
}

// "misc" names the directory misc as "misc/" does, said once in the log;
// a prefix that names no directory keeps its meaning.
TEST_F(LinuxBoard, AnOutputDirectoryWithoutItsSeparatorIsThatDirectory) {
  std::vector<std::pair<std::string, std::string>> made[2];
  for (int i = 0; i < 2; ++i) {
    test::TempDir fresh;
    at_ = fresh.path;
    board();
    ASSERT_EQ(mkdir(file("misc").c_str(), 0777), 0);
    RunResult r = run(call(i == 0 ? "misc/" : "misc", {"/frun.log"}));
    EXPECT_EQ(r.exit_code, 0);
    made[i] = files_in(file("misc"));
    const std::string log = test::read_file(file("run.log"));
    const std::string said = "Output directory [misc] given without its separator: taken as [misc/].";
    EXPECT_EQ(has(log, said), i == 1) << log;
    EXPECT_EQ(log.find(said), log.rfind(said)) << "once";
    for (const auto& e : std::filesystem::directory_iterator(at_))
      EXPECT_FALSE(has(e.path().filename().string(), "misctx_")) << e.path();
  }
  EXPECT_GE(made[0].size(), 7u);
  EXPECT_TRUE(made[0] == made[1]) << "the same bulletins";

  test::TempDir fresh;
  at_ = fresh.path;
  board();
  EXPECT_EQ(run(call("pre_", {"/x"})).exit_code, 0);
  EXPECT_TRUE(test::file_exists(file("pre_tx_today.bbs"))) << "a prefix as before";
}

// A cron line without its "cd": the run starts where the program never
// ran, naming the live board's output directory.  It writes nothing there
// and makes nothing where it started.
TEST_F(LinuxBoard, ARunFromTheWrongDirectoryLeavesTheLiveBulletins) {
  board();
  write("tarvex.ctl", "bbsname Harbour_Lights\nlines 1\n");
  ASSERT_EQ(mkdir(file("misc").c_str(), 0777), 0);
  const std::string misc = std::filesystem::canonical(file("misc")).string() + "/";
  ASSERT_EQ(run(call(misc, {"/x"})).exit_code, 0);
  const auto live = files_in(file("misc"));
  ASSERT_GE(live.size(), 7u);

  test::TempDir wrong;
  const std::string user = std::filesystem::canonical(file("USER.BBS")).string();
  const std::string last = std::filesystem::canonical(file("LASTUS01.BBS")).string();
  const std::string log = std::filesystem::canonical(at_).string() + "/wrong.log";
  for (const bool quiet : {false, true}) {
    RunResult r =
        run({"rtayuoni", quiet ? "maint" : last, user, misc, "/n1", "/f" + log, quiet ? "/x" : "/n1"},
            wrong.path);
    EXPECT_EQ(r.exit_code, 1) << "nothing recorded, no bulletin written";
    EXPECT_TRUE(files_in(file("misc")) == live) << "the live bulletins as they were";
    EXPECT_TRUE(std::filesystem::is_empty(wrong.path)) << "nothing made where it started";
    const std::string here = std::filesystem::canonical(wrong.path).string();
    const std::string said = "No tarvex.ctl or tarvex.cfg in [" + here + "], but the output directory [" +
                             misc + "] holds [" + misc;
    EXPECT_TRUE(has(test::read_file(log), said)) << test::read_file(log);
    if (quiet) {
      EXPECT_TRUE(has(r.err, said)) << r.err;
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_TRUE(has(r.err, "! No tarvex.ctl or tarvex.cfg in [" + here + "], but [" + misc)) << r.err;
    }
  }
  // The first run of a new board, with an empty output directory, is as
  // it always was.
  test::TempDir fresh;
  at_ = fresh.path;
  board();
  ASSERT_EQ(mkdir(file("misc").c_str(), 0777), 0);
  EXPECT_EQ(run(call("misc/", {"/x"})).exit_code, 0);
  EXPECT_TRUE(test::file_exists(file("misc/tx_today.bbs")));
}

// A run cut short in the middle of a log line (a full disk, a kill): the
// next run ends that line before its own first one.
TEST_F(LinuxBoard, ATornLogLineIsEnded) {
  board();
  ASSERT_EQ(mkdir(file("misc").c_str(), 0777), 0);
  const std::string whole = "+ 15 Mar 09:00:00 TVX  Begin, Tarvex v1.08 (task=1)\r\n";
  for (const std::string& torn :
       {std::string("- 15 Mar 09:00:01 TVX  Writ"), std::string("- 15 Mar 09:00:01 X\r"), std::string("")}) {
    SCOPED_TRACE(test::show_bytes(torn));
    write("run.log", whole + torn);
    ASSERT_EQ(run(call("misc/", {"/x", "/frun.log"})).exit_code, 0);
    const std::string log = test::read_file(file("run.log"));
    std::string mended = whole + torn;
    if (!torn.empty()) mended += torn.back() == '\r' ? "\n" : "\r\n";
    EXPECT_EQ(log.substr(0, mended.size()), mended) << test::show_bytes(log);
    EXPECT_EQ(log.substr(mended.size(), 24), "+ 15 Mar 10:30:00 TVX  B") << test::show_bytes(log);
  }
}

// The README's "Trying a control file on a sample system", on the real
// clock: every node's call is recorded, and a call played with --call
// too; a run of a call recorded already says why at level 9.
TEST_F(LinuxBoard, TheSampleRecipeRecordsEveryCall) {
  RunOptions so;
  so.program = TARVEX_SAMPLE_BINARY;
  ASSERT_EQ(test::run_program({at_, "--ctl", std::string(TARVEX_SOURCE_DIR) + "/examples/tarvex.ctl"}, so)
                .exit_code,
            0);
  ASSERT_EQ(mkdir(file("misc").c_str(), 0777), 0);
  const auto node_run = [&](int node) {
    RunOptions o;
    o.cwd = at_;
    const std::string last = "LASTUS0" + std::to_string(node) + ".BBS";
    return test::run_program({"rtayu+o+ni", last, "USER.BBS;OLDUSER.BBS", "misc/",
                              "/n" + std::to_string(node), "/b28800", "/fcheck.log", "/l9", "/x"},
                             o);
  };
  for (int node = 1; node <= 4; ++node) ASSERT_EQ(node_run(node).exit_code, 0) << node;
  EXPECT_EQ(fixtures::read_callers_file(file("tarvex.dat")).size(), 4u) << test::read_file(file("check.log"));

  ASSERT_EQ(test::run_program({at_, "--call", "2", "00:00", "1"}, so).exit_code, 0);
  ASSERT_EQ(node_run(2).exit_code, 0);
  EXPECT_EQ(fixtures::read_callers_file(file("tarvex.dat")).size(), 5u) << test::read_file(file("check.log"));

  ASSERT_EQ(node_run(2).exit_code, 0);
  EXPECT_EQ(fixtures::read_callers_file(file("tarvex.dat")).size(), 5u) << "the same call once";
  const std::string log = test::read_file(file("check.log"));
  EXPECT_TRUE(has(log, "TVX  Last caller [LASTUS02.BBS] taken as recorded already: the file (")) << log;
  EXPECT_TRUE(has(log, ") is not newer than [tarvex.dat] (")) << log;
  EXPECT_TRUE(has(log, " and the call is listed.\r\n")) << log;
}

#ifdef TARVEX_FAULT_LIB
// A disk that fills up while a bulletin is written: its "!" line reaches
// stderr.  The call that fails is found from the end of the run, where the
// bulletins are written.
TEST_F(LinuxBoard, AFullDiskIsSaidOnStderr) {
  board();
  ASSERT_EQ(mkdir(file("misc").c_str(), 0777), 0);
  ASSERT_EQ(run(call("misc/", {"/x"})).exit_code, 0);
  const std::string program = test::copy_program(at_);
  const auto faulted = [&](long k, std::string* op, std::string* path) {
    RunOptions o;
    o.cwd = at_;
    o.program = program;
    o.env = {"TARVEX_NOW=2024-03-15 10:40:00", "LD_PRELOAD=" + std::string(TARVEX_FAULT_LIB),
             "TARVEX_FAULT=" + std::to_string(k) + "," + std::to_string(ENOSPC),
             "TARVEX_FAULT_REPORT=" + file("fault.txt"), "TARVEX_FAULT_EXE=" + program};
#ifdef TARVEX_SANITIZED
    o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
    RunResult r = test::run_program(call("misc/", {"/x", "/frun.log"}), o);
    const std::string rep = test::read_file(file("fault.txt"));
    const size_t a = rep.find(' '), b = rep.find(' ', a + 1);
    *op = rep.substr(a + 1, b - a - 1);
    *path = rep.substr(b + 1);
    while (!path->empty() && (path->back() == '\n' || path->back() == ' ')) path->pop_back();
    return r;
  };
  std::string op, path;
  faulted(0, &op, &path);
  const long calls = std::atol(test::read_file(file("fault.txt")).c_str());
  ASSERT_GT(calls, 0);
  bool found = false;
  for (long k = calls; k > 0 && !found; --k) {
    std::filesystem::remove(file("run.log"));
    RunResult r = faulted(k, &op, &path);
    if (op != "write" || !has(path, "tx_")) continue;
    found = true;
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(has(r.err, "TVX  Error writing [")) << r.err;
    EXPECT_EQ(r.err, error_lines(test::read_file(file("run.log"))));
  }
  EXPECT_TRUE(found) << "no write of a bulletin among the last calls";
}
#endif

}  // namespace
}  // namespace tarvex
