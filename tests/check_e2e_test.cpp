// tarvex-check on a table of control files, each in a fresh directory: the
// exact lines it prints and its exit status.  Also the run's own console
// line when there is no control file at all.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/stream.h"
#include "test_support.h"

namespace tarvex {
namespace {

using test::Bytes;

// One row of the table that cases() builds and FindsEveryProblemOfTheTable works through: the
// files are written to a fresh directory, the check runs there with the arguments, and its
// standard output and exit status are compared. Standard error is not a field, since what it must
// hold follows from the exit status.
struct CheckCase {
  const char* name;
  std::vector<std::pair<const char*, Bytes>> files;  // written before the run
  // Empty means that the check falls back on tarvex.ctl in its working directory.
  std::vector<std::string> args;
  // Compared as a whole, so the order of the lines counts as well as their wording.
  Bytes out;
  // 0 when there are at most warnings, 1 as soon as one error is printed, 2 when the control file
  // cannot be read.
  int exit_code;
};

// The tail of the note that follows the first error about a keyword or colour in the main control
// file. Later errors of the same run get no second note. The rows wrap it in std::string because
// two plain character pointers cannot be joined with +.
const char* const stop = "keywords after this line are not read by tarvex";

// The system's message for a missing file, as the check gives it.
std::string missing_reason() {
  // The wording differs between systems, so it is taken from a real failed open instead of being
  // spelt out. The text must be fetched straight after the failure, before another call can
  // replace it.
  Stream* s = stream_open("no-such-file.ctl", "rb", Share::deny_none);
  EXPECT_EQ(s, nullptr);
  return platform.error_text();
}

std::vector<CheckCase> cases() {
  return {
      {"clean file, default name",
       {{"tarvex.ctl", "% a comment\r\nbbsname My_BBS\r\nlines 4\r\ncallname Name yellow on blue blink\r\n"}},
       {},
       "tarvex.ctl: no problems found\n",
       0},
      {"misspelt keyword stops the compile",
       {{"tarvex.ctl", "bbsname X\r\nbbsnmae Y\r\nlines four\r\n"}},
       {},
       std::string(
           "tarvex.ctl:2: error: [bbsnmae] is no keyword (did you mean bbsname?)\ntarvex.ctl:2: note: ") +
           stop +
           "\n"
           "tarvex.ctl:3: warning: [lines] wants a number; [four] is read as 61056\n",
       1},
      {"stray word after a value is named where it stands",
       {{"my.ctl", "callerlines 15 extra\r\n\r\nlocal Local\r\nrenumbercalls yes\r\n"}},
       {"my.ctl"},
       "my.ctl:1: warning: [extra] takes [local] from line 3 as its value: a value is missing or a word is "
       "left "
       "over\n"
       "my.ctl:3: warning: [local] takes [renumbercalls] from line 4 as its value: a value is missing or a "
       "word is "
       "left over\n"
       "my.ctl:4: error: [yes] is no keyword\n"
       "my.ctl:4: note: " +
           std::string(stop) + "\n",
       1},
      {"wrong colour name has its line, and the check goes on",
       {{"tarvex.ctl", "bbsname X\r\ncallname Name yelow\r\nrepdots lgrey on pink\r\nbbsname Y\r\n"}},
       {},
       "tarvex.ctl:2: error: [yelow] is not a colour name (for [callname])\ntarvex.ctl:2: note: " +
           std::string(stop) +
           "\n"
           "tarvex.ctl:3: error: [on] wants a colour name; [pink] is none\n",
       1},
      {"values that compile but are surely wrong",
       {{"tarvex.ctl",
         "lines four\r\nlines 0\r\ncallprivilhidden boss/1\r\nrepprivilhidden /1\r\n"
         "calloptions name:40 city:40\r\ntimeout"}},
       {},
       "tarvex.ctl:1: warning: [lines] wants a number; [four] is read as 61056\n"
       "tarvex.ctl:2: warning: [lines] 0 counts no node: give the number of BBS lines\n"
       "tarvex.ctl:3: warning: [boss] is not a privilege name: the level stays as it was\n"
       "tarvex.ctl:6: warning: [timeout] has no value before the end of the file\n"
       "tarvex.ctl:5: warning: the columns of [calloptions] make the callers report 84 wide, more than the "
       "80 of "
       "the screen\n",
       0},
      {"a layout that fits is no warning",
       {{"tarvex.ctl",
         "calloptions no:-3 s:1 name:20 s:1 city:17 s:1 line:-2 s:1 baud:-6\r\n"
         "  time:-6 s:1 onfor:-4 s:1 calls:-5 s:1\r\n"}},
       {},
       "tarvex.ctl: no problems found\n",
       0},
      {"a word longer than the compile keeps, and one just as long",
       {{"tarvex.ctl",
         "bbsname X\r\nbbsname " + std::string(257, 'L') + "\r\nbbsname " + std::string(256, 'K') + "\r\n"}},
       {},
       "tarvex.ctl:2: warning: a word of more than 256 characters: tarvex keeps its first 256\n",
       0},
      {"missing include",
       {{"tarvex.ctl", "#include colours.ctl\r\nbbsname X\r\n"}},
       {},
       "tarvex.ctl:1: error: cannot open include file [colours.ctl] (" + missing_reason() +
           "): tarvex goes on without it\n",
       1},
      {"more nodes than there can be, a yes/no keyword given another word",
       {{"tarvex.ctl", "lines 300\nlines 255\ncalllistnewusers maybe\nreplistnewusers YES\ncityhide no\n"}},
       {},
       "tarvex.ctl:1: warning: [lines] 300 is more than the 255 nodes there can be: tarvex uses nodes 1 to "
       "255, and the letter o writes 765 node bulletins\n"
       "tarvex.ctl:3: warning: [calllistnewusers] takes yes or no; [maybe] is read as no\n",
       0},
      {"a misspelt keyword with its nearest",
       {{"tarvex.ctl", "lastcalers 20\n"}},
       {},
       "tarvex.ctl:1: error: [lastcalers] is no keyword (did you mean lastcallers?)\ntarvex.ctl:1: note: " +
           std::string(stop) + "\n",
       1},
      {"a word far from any keyword gets no guess",
       {{"b.ctl", "lastcallers 20\nxyzzy 3\n"}},
       {"b.ctl"},
       "b.ctl:2: error: [xyzzy] is no keyword\nb.ctl:2: note: " + std::string(stop) + "\n",
       1},
      {"two neighbours swapped",
       {{"c.ctl", "lastclalers 5\n"}},
       {"c.ctl"},
       "c.ctl:1: error: [lastclalers] is no keyword (did you mean lastcallers?)\nc.ctl:1: note: " +
           std::string(stop) + "\n",
       1},
      {"a text value with spaces",
       {{"tarvex.ctl", "bbsname Harbour Lights BBS\nlines 2\n"}},
       {},
       "tarvex.ctl:1: error: [lights] is no keyword: a text value is one word, so [bbsname] stops at the "
       "space; write spaces as _\ntarvex.ctl:1: note: " +
           std::string(stop) + "\n",
       1},
      {"problems of an included file name that file",
       {{"tarvex.ctl", "bbsname X\r\n#include inc.ctl\r\nlines 1x\r\n"},
        {"inc.ctl", "\r\ncallname Name yellow\r\nbogus\r\ncityhide yes\r\n#include other.ctl\r\n"}},
       {},
       "inc.ctl:3: error: [bogus] is no keyword\n"
       "inc.ctl:3: note: keywords after this line of this file are not read by tarvex\n"
       "inc.ctl:5: error: #include inside an included file: [other.ctl] is read as a keyword\n"
       "inc.ctl:5: error: [other.ctl] is no keyword\n"
       "tarvex.ctl:3: warning: [lines] wants a number; [1x] is read as 82\n",
       1},
      {"no file", {}, {}, "", 2},
      {"named file missing", {{"tarvex.ctl", "bbsname X\r\n"}}, {"nothere.ctl"}, "", 2},
  };
}

// The table only looks for the start of the message on standard error; here the whole line is
// pinned, with the system's reason.
TEST(TarvexCheck, ACheckThatCannotReadSaysWhy) {
  test::TempDir dir;
  test::RunOptions opt;
  opt.cwd = dir.path;
  opt.program = TARVEX_CHECK_BINARY;
  test::RunResult r = test::run_program({"nothere.ctl"}, opt);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "tarvex-check: cannot read [nothere.ctl]: " + missing_reason() + "\n");
}

TEST(TarvexCheck, FindsEveryProblemOfTheTable) {
  // A new directory for each row keeps one row's include files from being found by the next.
  for (const CheckCase& c : cases()) {
    test::TempDir dir;
    for (const auto& f : c.files) ASSERT_TRUE(test::write_file(dir.file(f.first), f.second));
    test::RunOptions opt;
    opt.cwd = dir.path;
    opt.program = TARVEX_CHECK_BINARY;
    test::RunResult r = test::run_program(c.args, opt);
    // EXPECT lets the remaining rows run after a mismatch, and the row's name tells which one
    // failed.
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.err;
    if (c.exit_code == 2) {
      EXPECT_NE(r.err.find("tarvex-check: cannot read ["), std::string::npos) << c.name << ": " << r.err;
    } else {
      // Problems found in a control file belong on standard output, even when they make the exit
      // status 1.
      EXPECT_EQ(r.err, "") << c.name;
    }
  }
}

// With the user files given, rules that leave every user out of the top
// lists are noted; the example's rules on the sample's users are not.
TEST(TarvexCheck, NotesRulesThatListNoUser) {
  test::TempDir dir;
  test::RunOptions opt;
  // The sample program runs first and fills the directory with the control file and user files
  // that the checks below read. No working directory is set yet, so both paths are passed in full.
  opt.program = TARVEX_SAMPLE_BINARY;
  ASSERT_EQ(
      test::run_program({dir.path, "--ctl", std::string(TARVEX_SOURCE_DIR) + "/examples/tarvex.ctl"}, opt)
          .exit_code,
      0);
  opt.cwd = dir.path;
  opt.program = TARVEX_CHECK_BINARY;
  // One argument names both user files, split by a semicolon; the 358 users in the note further
  // down are counted over the two together.
  test::RunResult r = test::run_program({"--users", "USER.BBS;OLDUSER.BBS"}, opt);
  EXPECT_EQ(r.out, "tarvex.ctl: no problems found\n");
  EXPECT_EQ(r.exit_code, 0);

  // Unset, every rule is level 0 with no keys: everyone matches one.
  ASSERT_TRUE(test::write_file(dir.file("bare.ctl"), "bbsname Bare\n"));
  r = test::run_program({"bare.ctl", "--users", "USER.BBS;OLDUSER.BBS"}, opt);
  EXPECT_EQ(
      r.out,
      "bare.ctl: note: the top lists leave out every one of the 358 users of [USER.BBS;OLDUSER.BBS]: see "
      "repprivilnolista, repprivilnolistb, repprivilmaskeda, repprivilmaskedb and replistnewusers\n");
  // A note alone does not raise the exit status, though it does take the place of the "no problems
  // found" line.
  EXPECT_EQ(r.exit_code, 0);

  // The sample's tarvex.ctl is still there and readable, so the status 2 can only come from the
  // user file.
  r = test::run_program({"--users", "NOUSER.BBS"}, opt);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "tarvex-check: cannot read [NOUSER.BBS]: " + missing_reason() + "\n");
}

// The check leaves the directory as it found it: no state file, no log.
TEST(TarvexCheck, WritesNothing) {
  test::TempDir dir;
  ASSERT_TRUE(test::write_file(dir.file("tarvex.ctl"), "bbsname X\r\nbogus\r\n"));
  test::RunOptions opt;
  opt.cwd = dir.path;
  opt.program = TARVEX_CHECK_BINARY;
  // Status 1 shows that the check did read the file and met the bad keyword, so the missing state
  // file is not due to an early stop.
  EXPECT_EQ(test::run_program({}, opt).exit_code, 1);
  EXPECT_FALSE(test::file_exists(dir.file("tarvex.cfg")));
}

// A first run without a control file says so once on the console, naming
// the directory; a later run, with the records stored, does not.
TEST(MissingControlFile, FirstRunSaysWhereItLooked) {
  test::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
  test::RunOptions opt;
  opt.cwd = dir.path;
  const std::vector<std::string> args = {"c", "maint", "user.bbs", "out/"};
  const std::string line = "\xFE No control file [tarvex.ctl] in [";
  test::RunResult first = test::run_program(args, opt);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // The directory is cut out between the two fixed texts: with the line found at 100 and its 35
  // bytes skipped, an end at 150 leaves 15 characters from 135. Both searches must succeed before
  // that sum means anything, hence the ASSERTs.
  const size_t at = first.out.find(line);
  ASSERT_NE(at, std::string::npos) << test::show_bytes(first.out);
  const size_t end = first.out.find("]: the built-in settings are used.\n", at);
  ASSERT_NE(end, std::string::npos) << test::show_bytes(first.out);
  // Compared as file system entries, not as text, because the program may spell the same directory
  // differently, for instance through a symbolic link.
  EXPECT_TRUE(std::filesystem::equivalent(
      test::fs_path(first.out.substr(at + line.size(), end - at - line.size())), test::fs_path(dir.path)))
      << test::show_bytes(first.out);
  EXPECT_EQ(first.out.find(line, end), std::string::npos);  // one line

  // Same directory and arguments as before, so what the first run stored is the only difference.
  test::RunResult second = test::run_program(args, opt);
  ASSERT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.out.find(line), std::string::npos) << test::show_bytes(second.out);

  // With a control file there is no such line.
  test::TempDir other;
  // A new directory is needed here: in the first one the stored records alone would keep the line
  // away.
  ASSERT_EQ(mkdir(other.file("out").c_str(), 0777), 0);
  ASSERT_TRUE(test::write_file(other.file("tarvex.ctl"), "bbsname X\r\n"));
  opt.cwd = other.path;
  test::RunResult with = test::run_program(args, opt);
  ASSERT_EQ(with.exit_code, 0);
  EXPECT_EQ(with.out.find(line), std::string::npos) << test::show_bytes(with.out);
}

}  // namespace
}  // namespace tarvex
