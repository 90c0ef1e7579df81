// The built program run in a fresh directory: command line, console texts,
// log, state file and the wait for another copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/stream.h"
#include "test_support.h"

namespace tarvex {
namespace {

using test::RunOptions;
using test::RunResult;

// Offsets in "tarvex.cfg": the ConfigRecord starts at 116.
constexpr size_t rec = 116;
// Reads -1 in a state file that was just created or reset as damaged, but keeps its value when a
// newer program file resets only the settings.
constexpr size_t off_stats_base1 = rec + 0x6A3;
// A counter the tests overwrite with a recognisable number; finding that number after the next run
// proves the stored record was carried over.
constexpr size_t off_recorded_total = rec + 0x6AF;
// Two four-byte numbers: the day at this offset and the second of that day four bytes further on.
// The pair takes eight bytes, so it ends exactly where off_stats_since begins (0x7C7 + 8 = 0x7CF).
constexpr size_t off_last_run = rec + 0x7C7;
// Laid out like the pair before it: day number first, then seconds since midnight.
constexpr size_t off_stats_since = rec + 0x7CF;
// Only two bytes wide, low byte first, so a value read here with i32_at must be masked with
// 0xFFFF.
constexpr size_t off_timeout = rec + 0x089;

// Reads four bytes, lowest first, by starting at the highest and shifting it up. The cast to
// unsigned char keeps a byte of 0x80 or more from being sign-extended over the others. The string
// must hold at least at + 4 bytes; that is not checked here.
int32_t i32_at(const std::string& f, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(f[at + static_cast<size_t>(i)]);
  return static_cast<int32_t>(v);
}

// The inverse of i32_at: 0x01020304 is stored as 04 03 02 01. Four bytes are replaced whatever the
// width of the field, so a small value put at off_timeout also zeroes the two bytes after it.
void put_i32(std::string* f, size_t at, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (size_t i = 0; i < 4; ++i) (*f)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The four positional arguments of an ordinary run. With fewer than four the program prints only
// its banner and a short text, and switches count only from the fifth place on, so tests append
// theirs to this list.
const std::vector<std::string> call = {"t", "maint", "USER.BBS", "out/"};

// Takes the first list by value, so the shared `call` is never changed and the calls can be
// nested.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The log as level character plus text, one entry per line; every line
// must carry a well-formed header.
std::vector<std::string> log_texts(const std::string& path) {
  const std::string log = test::read_file(path);
  // Group 1 is the level character, group 2 the month and group 3 the text. A whole-line match is
  // asked for, so a header with a missing blank or a one-digit day fails.
  static const std::regex header(R"((.) \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
                                 R"(\d\d:\d\d:\d\d TVX  (.*))");
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < log.size()) {
    size_t end = log.find("\r\n", pos);
    EXPECT_NE(end, std::string::npos) << "line without CR LF: " << test::show_bytes(log.substr(pos));
    // The expectation above only records the failure. Without this break, end + 2 would wrap round
    // to 1 and the loop would start over near the beginning of the log.
    if (end == std::string::npos) break;
    const std::string line = log.substr(pos, end - pos);
    pos = end + 2;
    std::smatch m;
    if (line.empty()) {
      // Blank lines are kept as empty entries, because a run closes its log with one and the tests
      // count entries from the end.
      out.push_back("");
    } else if (std::regex_match(line, m, header)) {
      // The date and time are dropped: "+ 01 Mar 13:30:15 TVX  Begin" becomes "+Begin".
      out.push_back(m[1].str() + m[3].str());
    } else {
      // A malformed line fails the test and is left out of the result, so later entries move up by
      // one.
      ADD_FAILURE() << "bad log line: " << test::show_bytes(line);
    }
  }
  return out;
}

// Compares whole entries, level character included. The expected text must therefore start with
// that character, which may be a blank, as in " CFG is outdated by new EXE".
bool contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l == text) return true;
  return false;
}

// One entry per line with unusual bytes made visible, for use in failure messages.
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += test::show_bytes(l) + "\n";
  return s;
}

// Checks the banner at the start of `out` and returns what follows it.
std::string after_banner(const std::string& out) {
  // The top row is 4 + 14 + 38 + 1 characters and a newline, 58 bytes in all, the same as the rows
  // below it. The fixed width is what allows the rows to be found by offset.
  const std::string top = "\xDA\xC4\xC4\xC4 Tarvex v1.08 " + std::string(38, '\xC4') + "\xBF\n";
  const std::string blank = "\xB3" + std::string(55, ' ') + "\xB3\n";
  const std::string bottom = "\xC0" + std::string(55, '\xC4') + "\xD9\n";
  // A newline, six rows of 58 bytes (top, blank, three credits, bottom) and another newline: 350
  // bytes. The rows start at 1, 59, 117, 175, 233 and 291, and the last newline is at 349.
  const size_t length = 1 + 6 * 58 + 1;
  EXPECT_GE(out.size(), length);
  // Output that is too short has already failed the test; returning here keeps the substr calls
  // below from throwing out_of_range.
  if (out.size() < length) return "";
  EXPECT_EQ(out.substr(0, 1), "\n");
  EXPECT_EQ(test::show_bytes(out.substr(1, 58)), test::show_bytes(top));
  EXPECT_EQ(test::show_bytes(out.substr(59, 58)), test::show_bytes(blank));
  // The wording of the credit rows is left open. Only the borders are checked, at positions 0 and
  // 56, and that something stands between them.
  for (size_t i = 0; i < 3; ++i) {
    const std::string credit = out.substr(117 + 58 * i, 58);
    EXPECT_EQ(credit.front(), '\xB3');
    EXPECT_EQ(credit.substr(56), "\xB3\n");
    EXPECT_NE(credit, blank) << "credit line " << i << " is empty";
  }
  EXPECT_EQ(test::show_bytes(out.substr(291, 58)), test::show_bytes(bottom));
  EXPECT_EQ(out.substr(349, 1), "\n");
  return out.substr(length);
}

// Compared byte for byte, both after the banner for "/?" and alone for "--help", so a change to
// the program's help must be made here as well. 0xFE is the CP437 square bullet.
const char usage_text[] =
    "\xFE Usage:\n"
    "\xFE TARVEX.EXE <Rep> <Last> <User{;...}> <Misc\\> <Switches>\n"
    "\n"
    "  <Rep>  = R  Top Reports.              L  Local node, (Do not record usage)\n"
    "           U  Usage Reports.            T  Today's Callers.\n"
    "           O  Node Usage Reports.       Y  Yesterday's Callers.\n"
    "           I  Information.              A  Last n Callers.\n"
    "           S  Sort Today's Callers.     C  ReRead Configuration.\n"
    "\n"
    "  <Last> = Path & filename of LASTUSxx.BBS file.\n"
    "           OR the word 'maint' for nightly maintenance mode.\n"
    "  <User> = Path & filename of USER.BBS file(s).\n"
    "  <Misc\\>= Path to put generated reports in.\n"
    "\n"
    "\xFE Switches:\n"
    "  /n#    = Node # of last caller.\n"
    "  /b#    = Baud Rate # of last caller.\n"
    "  /f#    = Log file name.\n"
    "  /l#    = Log file level.\n"
    "  /x     = Disable screen output.\n"
    "  /q     = Enable DESQview time slicing.\n"
    "  /2     = Enable DPMI,Windows,OS/2 time slicing.\n"
    "\n";

// Another process that holds a file deny-all, until released or for a
// number of seconds.
using Holder = test::HeldFile;

// The file must exist already, since "r+b" does not create it. A holder that could not open it
// fails the test but is still returned, because a function with a return value cannot use the
// ASSERT macros. Pass the result to release() when the run is over.
Holder hold(const std::string& path, int seconds = 0) {
  Holder h = test::hold_file(path, "r+b", Share::deny_all, seconds);
  if (!h.opened) ADD_FAILURE() << "the holder could not open " << path;
  return h;
}

void release(Holder* h) { test::release_file(h); }

// GoogleTest makes a new fixture for each test, so each starts in its own empty directory with no
// state file or log from another test. A test that sets program_ or as_user_ changes all its later
// run() calls.
class RunFrame : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    RunOptions o;
    o.cwd = dir_.path;
    o.env = std::move(env);
    o.program = program_;
    o.as_user = as_user_;
    return test::run_program(args, o);
  }
  std::string cfg() { return test::read_file(dir_.file("tarvex.cfg")); }
  // Edits the stored record between two runs. The ASSERT macros leave only this function when they
  // fail, not the test that called it. The size of 2190 is 2 + 112 + 2 + 2074 bytes, and the
  // record at offset 116 is the last part.
  void patch_cfg(size_t at, int32_t value) {
    std::string f = cfg();
    ASSERT_EQ(f.size(), 2190u);
    put_i32(&f, at, value);
    ASSERT_TRUE(test::write_file(dir_.file("tarvex.cfg"), f));
  }
  std::vector<std::string> log(const char* name = "run.log") { return log_texts(dir_.file(name)); }

  test::TempDir dir_;
  std::string program_;
  std::string as_user_;
};

// The third case has "/x" in second place, where it is an ordinary argument: the text is printed
// all the same.
TEST_F(RunFrame, FewerThanFourArgumentsPrintTheBuildText) {
  const std::vector<std::vector<std::string>> cases = {{}, {"t", "maint", "USER.BBS"}, {"t", "/x"}};
  static const std::regex build_text(
      R"(- Compiled on (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d\d \d\d\d\d at \d\d:\d\d:\d\d\.)"
      "\n\n- For help on options & switches use /\\?\n");
  for (const auto& args : cases) {
    // Written anew for each case, because the run before has removed it. Even a run that prints
    // only this text clears the marker file, but it does not create a state file.
    ASSERT_TRUE(test::write_file(dir_.file("$ONLY.ONE"), "x"));
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 0);
    const std::string rest = after_banner(r.out);
    EXPECT_TRUE(std::regex_match(rest, build_text)) << test::show_bytes(rest);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(test::file_exists(dir_.file("$ONLY.ONE")));
    EXPECT_FALSE(test::file_exists(dir_.file("tarvex.cfg")));
  }
}

TEST_F(RunFrame, QuestionMarkPrintsTheUsageText) {
  // Both cases have fewer than four arguments, so they show that a question mark in the first one
  // takes precedence over the build text, whether or not a slash stands before it.
  const std::vector<std::vector<std::string>> cases = {{"/?"}, {"x?", "maint", "USER.BBS"}};
  for (const auto& args : cases) {
    RunResult r = run(with(args, {}));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(test::show_bytes(after_banner(r.out)), test::show_bytes(usage_text));
  }
  EXPECT_FALSE(test::file_exists(dir_.file("tarvex.cfg")));
}

// GNU-style, when the first argument is exactly one of them: no banner,
// nothing made, exit 0.  Any other argument is as before.
TEST_F(RunFrame, HelpAndVersionAsGnuToolsGiveThem) {
  // The second case has four arguments and would otherwise be a normal run; the usage text alone
  // shows that the first word decides. The output is compared whole, so a banner would fail it.
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--help"}, usage_text},
      {{"--help", "maint", "USER.BBS", "out/"}, usage_text},
      {{"--version"}, "tarvex " TARVEX_VERSION "\n"},
  };
  for (const auto& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(test::show_bytes(r.out), test::show_bytes(c.out));
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(test::file_exists(dir_.file("tarvex.cfg")));
  // One letter more than "--version": the option is matched as a whole word, not as a prefix.
  RunResult r = run({"--versions"});
  EXPECT_NE(after_banner(r.out), "") << "any other word: the banner and the build text";
}

// Two ways to end up without a log: a help run that stops although "/f" is given, and a complete
// run without "/f".
TEST_F(RunFrame, NoLogWithoutALogFileName) {
  RunResult r = run({"/?", "/frun.log"});
  EXPECT_EQ(r.exit_code, 0);
  r = run(call);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(test::file_exists(dir_.file("run.log")));
}

// Only the error lines of the log, for cron to mail: here the first day's
// (no control file, no today's callers yet).
TEST_F(RunFrame, QuietRunPrintsOnlyTheErrorLines) {
  ASSERT_TRUE(test::write_file(dir_.file("$ONLY.ONE"), "x"));
  RunResult r = run(with(call, {"/x", "/frun.log"}));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(test::show_bytes(r.out), "");
  std::string errors;
  const std::string log = test::read_file(dir_.file("run.log"));
  // Picks the lines whose level character is '!' and gives them a plain newline in place of CR LF,
  // which is the form expected on the error stream.
  for (size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2)
    if (log[at] == '!') errors += log.substr(at, end - at) + "\n";
  // If the log held no error lines, the comparison below would pass on two empty strings and prove
  // nothing.
  EXPECT_NE(errors, "");
  EXPECT_EQ(test::show_bytes(r.err), test::show_bytes(errors));
  EXPECT_EQ(test::file_size(dir_.file("tarvex.cfg")), 2190);
  EXPECT_FALSE(test::file_exists(dir_.file("$ONLY.ONE")));
  // A second run waits for the state file: still silent.
  r = run(with(call, {"-X"}));
  // The switch was given as "-X" this time, so a dash and a capital letter must work like "/x".
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(test::show_bytes(r.out), "");
}

TEST_F(RunFrame, NormalRunEndsWithTheElapsedTime) {
  RunResult r = run(call);
  EXPECT_EQ(r.exit_code, 0);
  const std::string rest = after_banner(r.out);
  // A dot does not match a newline in this regex dialect, hence [\s\S]. As the whole text must
  // match, nothing may follow the elapsed time.
  static const std::regex ends(R"([\s\S]*\n- Elapsed Time : [0-9]+ seconds\.\n)");
  EXPECT_TRUE(std::regex_match(rest, ends)) << test::show_bytes(rest);
}

// A switch may begin with a slash or a dash and be in either case. Of two "/n" switches the later
// one wins (3, then 12, gives 12), empty or unknown arguments are passed over, and node 0 counts
// as no node.
TEST_F(RunFrame, NodeSwitchSetsTheTask) {
  const struct {
    std::vector<std::string> switches;
    const char* begin;
  } cases[] = {
      {{"/N3"}, "+Begin, Tarvex v1.08 (task=3)"},
      {{"-n3"}, "+Begin, Tarvex v1.08 (task=3)"},
      {{"/n3", "", "garbage", "/z9", "/n12"}, "+Begin, Tarvex v1.08 (task=12)"},
      {{}, "+Begin, Tarvex v1.08 (task=Single)"},
      {{"/n0"}, "+Begin, Tarvex v1.08 (task=Single)"},
  };
  for (const auto& c : cases) {
    // Each case needs a log of its own, so that the first and the last entries belong to the run
    // just made.
    std::remove(dir_.file("run.log").c_str());
    RunResult r = run(with(with(call, c.switches), {"/x", "/frun.log"}));
    EXPECT_EQ(r.exit_code, 0);
    const auto lines = log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), c.begin);
    // The entry before the last, because the log ends with a blank line.
    EXPECT_EQ(lines[lines.size() - 2], "+End, Tarvex (0)");
    EXPECT_EQ(lines.back(), "");
  }
}

TEST_F(RunFrame, SwitchesAmongTheFirstFourArePositional) {
  // "/x" as the output prefix names files in the root directory, which
  // earlier runs may have left there: a control file makes this the
  // board's directory, so the run writes them rather than refuse.
  ASSERT_TRUE(test::write_file(dir_.file("tarvex.ctl"), ""));
  // Only "/frun.log" is in fifth place and thus a switch. "/fother.log" and "/n5" are read as the
  // report and the second argument, so no other.log appears and the task stays Single.
  RunResult r = run({"/fother.log", "/n5", "USER.BBS", "/x", "/frun.log"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out, "") << "/x in fourth place must not silence the run";
  EXPECT_FALSE(test::file_exists(dir_.file("other.log")));
  const auto lines = log();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "+Begin, Tarvex v1.08 (task=Single)");
}

TEST_F(RunFrame, FirstRunCreatesTheStateFile) {
  // TARVEX_NOW sets the date and time the program works with, which makes the stored day and
  // second predictable.
  RunResult r = run(with(call, {"/x", "/frun.log", "/l9"}), {"TARVEX_NOW=1995-03-01 13:30:15"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string f = cfg();
  ASSERT_EQ(f.size(), 2190u);
  // The two-byte numbers in the file are the lengths of the parts after them: 0x0070 is 112 and
  // 0x081A is 2074. The length is passed to std::string because the zero byte would otherwise end
  // the literal.
  EXPECT_EQ(f.substr(0, 2), std::string("\x70\x00", 2));
  EXPECT_EQ(f.substr(114, 2), std::string("\x1A\x08", 2));
  EXPECT_EQ(i32_at(f, off_stats_since), 728733);
  // 46800 + 1800 + 15 = 48615 seconds since midnight. The checks below allow up to 30 seconds
  // more, since the stored time need not be the exact start.
  const int32_t start = 13 * 3600 + 30 * 60 + 15;
  EXPECT_GE(i32_at(f, off_stats_since + 4), start);
  EXPECT_LE(i32_at(f, off_stats_since + 4), start + 30);
  // The same day number as above, as this run is both the first and the last; its time may not be
  // earlier than the start of the statistics.
  EXPECT_EQ(i32_at(f, off_last_run), 728733);
  EXPECT_GE(i32_at(f, off_last_run + 4), i32_at(f, off_stats_since + 4));
  EXPECT_EQ(i32_at(f, off_stats_base1), -1);
  EXPECT_EQ(f.substr(off_timeout, 2), std::string("\x0A\x00", 2));
  const auto lines = log();
  EXPECT_TRUE(contains(lines, "*Creating config file [tarvex.cfg]")) << joined(lines);
  EXPECT_TRUE(contains(lines, "*Reading new configuration"));
}

TEST_F(RunFrame, CreationDetailIsADetailPiece) {
  // Without "/l9" the entry must lack the file name in brackets. contains() compares whole
  // entries, so the longer form would not pass.
  RunResult r = run(with(call, {"/x", "/frun.log"}));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(contains(log(), "*Creating config file")) << joined(log());
}

TEST_F(RunFrame, SecondRunKeepsTheStoredRecords) {
  ASSERT_EQ(run(with(call, {"/x"}), {"TARVEX_NOW=1995-03-01 13:30:15"}).exit_code, 0);
  // Four different bytes, so a field that was moved or written in another byte order would be
  // noticed.
  patch_cfg(off_recorded_total, 0x01020304);
  const int32_t since = i32_at(cfg(), off_stats_since);
  RunResult r = run(with(call, {"/x", "/frun.log", "/l9"}), {"TARVEX_NOW=1995-03-02 08:00:00"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string f = cfg();
  EXPECT_EQ(i32_at(f, off_recorded_total), 0x01020304);
  EXPECT_EQ(i32_at(f, off_stats_since), since);
  // One more than the 728733 of the day before: the last run moves on while the start of the
  // statistics stays.
  EXPECT_EQ(i32_at(f, off_last_run), 728734);
  const auto lines = log();
  // None of the three reasons to build or reset the configuration may turn up in an ordinary
  // second run.
  EXPECT_FALSE(contains(lines, " CFG is outdated by new EXE")) << joined(lines);
  EXPECT_FALSE(contains(lines, "*Reading new configuration"));
  EXPECT_FALSE(contains(lines, "*Creating config file [tarvex.cfg]"));
}

// The settings go back to the defaults; the counters stay.
TEST_F(RunFrame, NewerProgramFileResetsTheSettings) {
  // A copy in the test's own directory, so that its time can be changed without touching the built
  // program.
  program_ = test::copy_program(dir_.path);
  ASSERT_EQ(run(with(call, {"/x"})).exit_code, 0);
  // The three values differ from those of a fresh file (-1 for the base, 10 for the timeout), so
  // what was kept and what was reset can be told apart.
  patch_cfg(off_recorded_total, 777);
  patch_cfg(off_stats_base1, 5);
  patch_cfg(off_timeout, 3);
  // The state file was written a moment ago, so a program file dated 1000 seconds ahead is
  // certainly newer.
  ASSERT_TRUE(test::set_mtime(program_, std::time(nullptr) + 1000));
  RunResult r = run(with(call, {"/x", "/frun.log", "/l8"}));
  EXPECT_EQ(r.exit_code, 0);
  const std::string f = cfg();
  EXPECT_EQ(i32_at(f, off_timeout) & 0xFFFF, 10);
  EXPECT_EQ(i32_at(f, off_recorded_total), 777);
  EXPECT_EQ(i32_at(f, off_stats_base1), 5);
  const auto lines = log();
  EXPECT_TRUE(contains(lines, " CFG is outdated by new EXE")) << joined(lines);
  EXPECT_TRUE(contains(lines, "*Reading new configuration"));
}

TEST_F(RunFrame, LetterCRecompilesWithoutAReset) {
  ASSERT_EQ(run(with(call, {"/x"})).exit_code, 0);
  patch_cfg(off_recorded_total, 4242);
  // The letters T and C are combined in the first argument, which is why the list is written out
  // instead of using `call`.
  RunResult r = run({"TC", "maint", "USER.BBS", "out/", "/x", "/frun.log", "/l8"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(i32_at(cfg(), off_recorded_total), 4242);
  const auto lines = log();
  EXPECT_TRUE(contains(lines, " Config scan requested, updating config")) << joined(lines);
  EXPECT_TRUE(contains(lines, "*Reading new configuration"));
}

// A control file that is there but cannot be read (here a directory in
// its place) leaves the run on the records it has.  The state file is
// still written back, so the days go on turning, and the control file is
// read by the first run that can open it, whatever its time.
TEST_F(RunFrame, UnreadableControlFileIsReadByALaterRun) {
  // A directory exists under the right name but cannot be read as a file, even by root, for whom
  // permission bits would not stop the reading.
  std::filesystem::create_directory(dir_.file("tarvex.ctl"));
  // Each run logs to a file of its own: `log(name)` is that run's log.
  const auto maint = [&](const char* name, const char* now) {
    return run(with(call, {"/x", std::string("/f") + name, "/l9"}), {std::string("TARVEX_NOW=") + now});
  };
  ASSERT_EQ(maint("1.log", "2024-05-01 10:00:00").exit_code, 0);
  // Named with the directory looked in, and the system's reason.
  const std::string unread = "!Error reading control file tarvex.ctl in [";
  bool named = false;
  // The directory and the system's reason differ between machines, so only the fixed beginning,
  // the "]: " and the final full stop are checked.
  for (const std::string& l : log("1.log"))
    named = named || (l.rfind(unread, 0) == 0 && l.find("]: ") != std::string::npos && l.back() == '.');
  EXPECT_TRUE(named) << joined(log("1.log"));
  EXPECT_EQ(cfg().size(), 2190u);

  ASSERT_EQ(maint("2.log", "2024-05-02 10:00:00").exit_code, 0);
  // The date of the first run can be named only if that run saved its state in spite of the
  // unreadable control file.
  EXPECT_TRUE(contains(log("2.log"), "*New day. Last run on 1/5/2024.")) << joined(log("2.log"));
  EXPECT_TRUE(contains(log("2.log"), "!Error opening control file tarvex.ctl"));
  EXPECT_FALSE(contains(log("2.log"), "*Reading new configuration"));

  std::filesystem::remove(dir_.file("tarvex.ctl"));
  ASSERT_TRUE(test::write_file(dir_.file("tarvex.ctl"), "bbsname Read_At_Last\r\n"));
  // With this old time a mere comparison of file times would not cause a reading. It must come
  // from the failure remembered in the state file.
  ASSERT_TRUE(test::set_mtime(dir_.file("tarvex.ctl"), 1000000000));  // older than the state file
  ASSERT_EQ(maint("3.log", "2024-05-02 11:00:00").exit_code, 0);
  EXPECT_TRUE(contains(log("3.log"), " Control file not read last time, updating config."))
      << joined(log("3.log"));
  // The name is the first field of the record. Underscores have become blanks, and the 13th byte
  // is the zero that ends the 12 characters.
  EXPECT_EQ(cfg().substr(rec, 13), std::string("Read At Last\0", 13));

  // Once the control file has been read the reminder is gone, so a fourth run must not read it
  // again.
  ASSERT_EQ(maint("4.log", "2024-05-02 12:00:00").exit_code, 0);
  EXPECT_FALSE(contains(log("4.log"), "*Reading new configuration")) << joined(log("4.log"));
}

TEST_F(RunFrame, DamagedStateFileIsReported) {
  // The first length is right, but the second is 0x7FFF, or 32767, while only 5000 bytes follow
  // it. The contents are filled with ones and twos so that any byte kept by mistake would show.
  std::string bad = std::string("\x70\x00", 2) + std::string(112, '\x01') + std::string("\xFF\x7F", 2) +
                    std::string(5000, '\x02');
  ASSERT_TRUE(test::write_file(dir_.file("tarvex.cfg"), bad));
  RunResult r = run(with(call, {"/x", "/frun.log"}));
  EXPECT_EQ(r.exit_code, 0);
  const std::string f = cfg();
  EXPECT_EQ(f.substr(114, 2), std::string("\x1A\x08", 2));
  EXPECT_EQ(i32_at(f, off_stats_base1), -1);
  // The part before the record is cleared as well, not only the record.
  EXPECT_EQ(f.substr(2, 112), std::string(112, '\0'));
  EXPECT_TRUE(contains(log(), "?Config file [tarvex.cfg] is damaged, resetting")) << joined(log());
}

TEST_F(RunFrame, ClockSyncLogsBothClocks) {
  // Each of the two spellings of the switch gives a line of its own. Both stand before the "/f"
  // that names the log, yet their lines come after the Begin entry and before the state file is
  // touched.
  RunResult r = run(with(call, {"/s", "/x", "-S", "/frun.log", "/l8"}));
  EXPECT_EQ(r.exit_code, 0);
  const auto lines = log();
  ASSERT_GE(lines.size(), 4u);
  static const std::regex diff(R"( Diff (0|-1) DOS: [ 12]\d:[0-5]\d:[0-5]\d CMOS: [ 12]\d:[0-5]\d:[0-5]\d)");
  EXPECT_EQ(lines[0], "+Begin, Tarvex v1.08 (task=Single)");
  EXPECT_TRUE(std::regex_match(lines[1], diff)) << joined(lines);
  EXPECT_TRUE(std::regex_match(lines[2], diff)) << joined(lines);
  EXPECT_EQ(lines[3], "*Creating config file [tarvex.cfg]");

  // The second half runs without "/l8": at the default log level the clock lines must not appear.
  std::remove(dir_.file("run.log").c_str());
  ASSERT_EQ(run(with(call, {"/s", "/x", "/frun.log"})).exit_code, 0);
  for (const auto& l : log()) EXPECT_EQ(l.find("Diff"), std::string::npos) << l;
}

// The holder keeps the state file for the whole run.
TEST_F(RunFrame, HeldStateFileTimesOut) {
  // Creates the state file, since the holder can only open one that exists.
  ASSERT_EQ(run(with(call, {"/x"})).exit_code, 0);
  const std::string before = cfg();
  for (bool quiet : {false, true}) {
    std::remove(dir_.file("run.log").c_str());
    ASSERT_TRUE(test::write_file(dir_.file("$ONLY.ONE"), "x"));
    Holder h = hold(dir_.file("tarvex.cfg"));
    // "/t1" limits the wait to one second, so the run gives up long before the holder is released.
    std::vector<std::string> sw = {"/t1", "/q", "/frun.log"};
    if (quiet) sw.push_back("/x");
    RunResult r = run(with(call, sw));
    // Released before the state file is compared below, because the holder denies others even
    // reading.
    release(&h);
    EXPECT_EQ(r.exit_code, 1);
    if (quiet) {
      EXPECT_EQ(r.out, "");
    } else {
      // The carriage return puts the message at the start of the line. The backspaces then replace
      // the turning mark with '!' and finally blank it out.
      EXPECT_NE(r.out.find("\r! Waiting for another task ( 1) -\b!\b \b\n\n- Elapsed Time : "),
                std::string::npos)
          << test::show_bytes(r.out);
    }
    const auto lines = log();
    // An exact count, so a run that timed out may log nothing beyond these entries.
    ASSERT_EQ(lines.size(), 6u) << joined(lines);
    EXPECT_EQ(lines[0], "+Begin, Tarvex v1.08 (task=Single)");
    EXPECT_EQ(lines[1], "!Timeout waiting for another task.");
    EXPECT_EQ(lines[2], "!Error opening config file tarvex.cfg");
    EXPECT_EQ(lines[3].rfind("-Elapsed Time : ", 0), 0u);
    EXPECT_EQ(lines[4], "+End, Tarvex (1)");
    EXPECT_EQ(lines[5], "");
    // A run that never got the file must leave it byte for byte as it was, yet the marker file is
    // removed even on this path.
    EXPECT_EQ(cfg(), before);
    EXPECT_FALSE(test::file_exists(dir_.file("$ONLY.ONE")));
  }
}

TEST_F(RunFrame, ReadOnlyStateFileIsSaidAtOnce) {
  // A copy in the open temporary directory, so that another user can run it.
  program_ = test::copy_program(dir_.path);
  ASSERT_EQ(run(with(call, {"/x"})).exit_code, 0);
  // The state file was created by the user who runs the tests; the other user needs write
  // permission for the trial run below.
  ASSERT_EQ(chmod(dir_.file("tarvex.cfg").c_str(), 0666), 0);
  // Root may write any file: the read-only case needs an ordinary user.
  // (Windows keeps the read-only attribute against every user.)
#ifndef _WIN32
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is missing: cannot drop root";
    // Applies to the run() calls from here on, while the test itself keeps its own user.
    as_user_ = "nobody";
  }
#endif
  // A trial run with a writable file. Without it, a failure for some unrelated reason, such as a
  // program the other user cannot start, could pass for the read-only case.
  RunResult r = run(with(call, {"/t1", "/q", "/x", "/fwritable.log"}));
  ASSERT_EQ(r.exit_code, 0) << "a writable state file must work for this user: " << r.err;

  ASSERT_EQ(chmod(dir_.file("tarvex.cfg").c_str(), 0444), 0);
  r = run(with(call, {"/t1", "/q", "/x", "/frun.log"}));
  EXPECT_EQ(r.exit_code, 1);
  const auto lines = log();
  // The wait is for a file held by another task. Missing permission does not go away by waiting,
  // so it must be reported without the timeout message.
  EXPECT_FALSE(contains(lines, "!Timeout waiting for another task.")) << joined(lines);
  EXPECT_NE(joined(lines).find("!Cannot write ["), std::string::npos) << joined(lines);
  EXPECT_TRUE(contains(lines, "!Error opening config file tarvex.cfg"));
  EXPECT_TRUE(contains(lines, "+End, Tarvex (1)"));
}

// The holder lets go after a few seconds; the waiting run then goes on.
TEST_F(RunFrame, SecondCopyWaitsForTheFirst) {
  ASSERT_EQ(run(with(call, {"/x"})).exit_code, 0);
  // Four seconds of holding against a limit of sixty: long enough for the run to meet the held
  // file and short enough for the wait to succeed.
  Holder h = hold(dir_.file("tarvex.cfg"), 4);
  RunResult r = run(with(call, {"/t60", "/q", "/frun.log"}));
  release(&h);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("\r! Waiting for another task (60) -\b!\b \b"), std::string::npos)
      << test::show_bytes(r.out);
  // The number in brackets would be 1 just before a timeout, so its absence shows that the wait
  // ended early.
  EXPECT_EQ(r.out.find("( 1)"), std::string::npos);
  const auto lines = log();
  EXPECT_FALSE(contains(lines, "!Timeout waiting for another task.")) << joined(lines);
  EXPECT_TRUE(contains(lines, "+End, Tarvex (0)"));
  EXPECT_EQ(test::file_size(dir_.file("tarvex.cfg")), 2190);
}

}  // namespace
}  // namespace tarvex
