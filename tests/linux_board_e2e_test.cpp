// A sysop's own first files and mistakes on a Linux board, each run as
// written: control files from a Linux editor, a run from the wrong
// directory, errors cron must mail, a permission error, an output
// directory without its separator, a torn log line, --help and --version.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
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
    const UserRecord ann = make_user({.name = "Ann Caller", .city = "Riverton", .times = 4, .minutes = 20,
                                      .call = {2024, 3, 15, 10, 0, 0}, .up_kb = 10, .down_kb = 300});
    ASSERT_TRUE(fixtures::write_last_user(file("LASTUS01.BBS"), ann));
    ASSERT_TRUE(fixtures::write_user_file(
        file("USER.BBS"),
        {ann, make_user({.name = "Bob User", .times = 9, .down_kb = 900}),
         make_user({.name = "Cy Other", .times = 2, .up_kb = 50})},
        0));
  }

  std::string file(const std::string& name) const { return at_ + "/" + name; }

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
    EXPECT_TRUE(has(log, "Error control file inconsistant @ line " + std::to_string(c.bogus_line) +
                             ", token bogus"))
        << log;
  }
}

}  // namespace
}  // namespace tarvex
