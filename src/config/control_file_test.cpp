// The compile as a whole: includes, errors, console and log texts, trace.
#include "config/control_file.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "config/config_record.h"
#include "config/state_file.h"
#include "io/console.h"
#include "log/log_writer.h"
#include "test_support.h"

namespace tarvex {
namespace {

using test::Bytes;

// Globals outlive a test, so SetUp clears them.
std::string console_out, console_err;

// Stream 2 is kept apart from the rest, so a test can check errors alone. The length is passed on
// because the buffer need not end in a zero.
void capture_console(int stream, const void* buf, uint64_t n) {
  (stream == 2 ? console_err : console_out).append(static_cast<const char*>(buf), n);
}

// Runs each test in a temporary directory with default records and a captured console. A test that
// checks the log calls open_log before the compile and closed_log after it.
class CompileControl : public test::InTempDir {
 protected:
  void SetUp() override {
    test::InTempDir::SetUp();
    platform.console_write = capture_console;
    // Bytes as they are, even when the tests run on a terminal.
    platform.console_text = [](int) { return ConsoleText::bytes; };
    console_out.clear();
    console_err.clear();
    reset_config(config);
  }
  // A failed ASSERT leaves only this helper, not the test that called it.
  void open_log(int level) {
    ASSERT_NE(log_open(&run_log, "run.log", "TVX ", 0, static_cast<int16_t>(level), "!+?*$-#: "), nullptr);
  }
  // The log is closed first, so that what it wrote is in the file before it is read.
  std::string closed_log() {
    log_close(&run_log);
    return test::read_file("run.log");
  }
  // Overwrites the control file but keeps the records: a second call in a test builds on the
  // results of the first.
  void compile(const Bytes& control) {
    ASSERT_TRUE(test::write_file("tarvex.ctl", control));
    compile_control(config, colours);
  }
};

TEST_F(CompileControl, MisspelledKeywordOnLine12StopsWithEarlierLinesInEffect) {
  open_log(5);
  compile(
      "% Test system\r\n"
      "bbsname Line_Two\r\n"
      "\r\n"
      "lines 3\r\n"
      "% colours\r\n"
      "callname Name\r\n"
      "   yellow on blue\r\n"
      "\r\n"
      "lastcallers 12\r\n"
      "cityhide yes\r\n"
      "timeout 20\r\n"
      "BBSNMAE Oops\r\n"
      "usagedays1 5\r\n");
  // The underscore in the file has become a space in the record.
  EXPECT_STREQ(config.bbsname, "Line Two");
  // The unary plus makes a temporary copy. The record is packed, and the macro's reference
  // parameters cannot bind to its fields directly.
  EXPECT_EQ(+config.lines, 3);
  // Entry 1 belongs to callname. Yellow is 0x0E and the blue background adds 0x10, which makes
  // 0x1E; the colour may stand on the line after its text.
  EXPECT_EQ(colours[1], 0x1E);
  EXPECT_STREQ(config.headings[1], "Name");
  EXPECT_EQ(+config.lastcallers, 12);
  EXPECT_EQ(+config.flags, flag_cityhide);
  EXPECT_EQ(+config.timeout, 20);
  EXPECT_EQ(+config.usagedays1, 7) << "nothing after the error is read";

  EXPECT_EQ(console_out, "\xFE Reading configuration ...\n");
  EXPECT_EQ(console_err, "\xFE Error, TARVEX.CTL inconsistant!  Line=[12], TokenError=[bbsnmae]\n");
  std::string log = closed_log();
  EXPECT_NE(log.find("\r\n! "), std::string::npos) << log;
  EXPECT_NE(log.find("TVX  Error control file inconsistant @ line 12, token bbsnmae\r\n"), std::string::npos)
      << log;
}

TEST_F(CompileControl, ErrorsAreSilentOnTheConsoleWithoutVerbose) {
  platform.console_on = false;
  compile("lines 3 bogus");
  // The statement before the bad word is applied, console or not.
  EXPECT_EQ(+config.lines, 3);
  EXPECT_EQ(console_out, "");
  EXPECT_EQ(console_err, "");
}

TEST_F(CompileControl, NestedIncludeEndsOnlyTheIncludeFile) {
  open_log(5);
  ASSERT_TRUE(test::write_file("inc.ctl", "timeout 5\r\n\r\n#include other.ctl\r\nlastcallers 9\r\n"));
  ASSERT_TRUE(test::write_file("other.ctl", "usagelines 40\r\n"));
  compile("bbsname Outer\r\n#include inc.ctl\r\nlines 3\r\n");
  EXPECT_STREQ(config.bbsname, "Outer");
  EXPECT_EQ(+config.timeout, 5);
  EXPECT_EQ(+config.lastcallers, 0) << "the include file ends at its error";
  EXPECT_EQ(+config.usagelines, 18) << "the nested file is never read";
  EXPECT_EQ(+config.lines, 3) << "the outer file goes on";

  EXPECT_EQ(console_out, "\xFE Reading configuration ...\n\xFE Including [inc.ctl] ...\n");
  EXPECT_EQ(console_err,
            "\xFE Error, cannot nest #include's!  Line=[3]\n"
            "\xFE Error, TARVEX.CTL inconsistant!  Line=[3], TokenError=[other.ctl]\n");
  std::string log = closed_log();
  size_t nest = log.find("TVX  Error cannot nest #include's!  Line=[3]\r\n");
  size_t bad = log.find("TVX  Error control file inconsistant @ line 3, token other.ctl\r\n");
  EXPECT_NE(nest, std::string::npos) << log;
  EXPECT_NE(bad, std::string::npos) << log;
  // The order matters: the refused nesting is the cause, the unknown keyword its consequence.
  EXPECT_LT(nest, bad);
  EXPECT_NE(log.find("TVX  Including inc.ctl\r\n"), std::string::npos) << log;
}

// The failed open stays in the outer file, so the timeout on the same line is read as the next
// statement.
TEST_F(CompileControl, MissingIncludeFileIsReportedAndTheFileGoesOn) {
  open_log(5);
  compile("lines 2\r\n#include missing.ctl timeout 7\r\n");
  EXPECT_EQ(+config.lines, 2);
  EXPECT_EQ(+config.timeout, 7);
  EXPECT_EQ(console_err, "\xFE Error, cannot open include file!  Line=[2], File=[missing.ctl]\n");
  std::string log = closed_log();
  EXPECT_NE(log.find("TVX  Error opening include file missing.ctl line=2\r\n"), std::string::npos) << log;
}

// The directory gives no words, so reading returns to the outer file right after each name. The
// second include shows that the source can be used again.
TEST_F(CompileControl, IncludeThatIsADirectoryReadsAsEmpty) {
  ASSERT_EQ(mkdir("sub", 0777), 0);
  compile("#include sub lines 5\r\n#include sub timeout 6\r\n");
  EXPECT_EQ(+config.lines, 5);
  EXPECT_EQ(+config.timeout, 6);
}

TEST_F(CompileControl, IncludesInTurnWithLineNumbersPerFile) {
  open_log(5);
  ASSERT_TRUE(test::write_file("a.ctl", "bbsname From_A\r\n"));
  ASSERT_TRUE(test::write_file("b.ctl", "\r\n\r\nlastcallers 8 wrong 1\r\nusagelines 25\r\n"));
  compile("#include a.ctl\r\nlines 2\r\n#include b.ctl\r\ntimeout 4\r\nbogus\r\nusagedays2 9\r\n");
  EXPECT_STREQ(config.bbsname, "From A");
  EXPECT_EQ(+config.lines, 2);
  EXPECT_EQ(+config.lastcallers, 8);
  EXPECT_EQ(+config.usagelines, 18);
  EXPECT_EQ(+config.timeout, 4) << "the outer file resumes after the include file's error";
  EXPECT_EQ(+config.usagedays2, 30);
  EXPECT_EQ(console_err,
            "\xFE Error, TARVEX.CTL inconsistant!  Line=[3], TokenError=[wrong]\n"
            "\xFE Error, TARVEX.CTL inconsistant!  Line=[5], TokenError=[bogus]\n");
}

TEST_F(CompileControl, CommentsInAFileWithBareLineFeeds) {
  compile("bbsname Unix\n% note\nlines 3\ntimeout 4\r\nusagelines 20\n");
  EXPECT_STREQ(config.bbsname, "Unix");
  EXPECT_EQ(+config.lines, 3) << "the comment ends at its line feed";
  EXPECT_EQ(+config.timeout, 4);
  EXPECT_EQ(+config.usagelines, 20);
  EXPECT_EQ(console_err, "");
}

TEST_F(CompileControl, MissingControlFileLeavesTheRecords) {
  open_log(5);
  config.lines = 6;
  colours[3] = 0x1F;
  // A byte comparison works because the record is packed and has no padding. It also covers
  // control_unread, which must stay 0 when there is no file at all.
  const ConfigRecord before = config;
  compile_control(config, colours);
  EXPECT_EQ(std::memcmp(&before, &config, sizeof config), 0);
  EXPECT_EQ(colours[3], 0x1F);
  EXPECT_EQ(console_err, "");
  std::string log = closed_log();
  char here[4096];
  ASSERT_TRUE(platform.current_directory(here, sizeof here));
  EXPECT_NE(log.find("TVX  Error reading control file tarvex.ctl in [" + std::string(here) + "]: "),
            std::string::npos)
      << log;
}

// Here the first token is already empty, so the loop ends before it looks up a keyword.
TEST_F(CompileControl, EmptyOrCommentOnlyFileChangesNothing) {
  for (const char* text : {"", "% only a comment\r\n  \t\r\n%another\r\n"}) {
    config.lines = 6;
    const ConfigRecord before = config;
    compile(text);
    EXPECT_EQ(std::memcmp(&before, &config, sizeof config), 0) << text;
  }
  EXPECT_EQ(console_err, "");
}

// The compile does not reset the records itself; keywords absent from the file keep their earlier
// values.
TEST_F(CompileControl, RecompileStartsFromTheRecordsInMemory) {
  config.lines = 7;
  config.callflags = opt_nomore;
  colours[34] = 0x9C;
  compile("timeout 3\r\n");
  EXPECT_EQ(+config.timeout, 3);
  EXPECT_EQ(+config.lines, 7);
  EXPECT_EQ(+config.callflags, opt_nomore);
  EXPECT_EQ(colours[34], 0x9C);
}

// The foreground is stored before the background is read, so "yellow on" without a colour still
// leaves 0x0E. In the last case red is 0x04 and blink adds 0x80; a colour ends at blink, so the
// "on" after it is tried as a new statement.
TEST_F(CompileControl, ColourErrors) {
  struct {
    const char* control;
    uint16_t colour;  // entry 1 afterwards
    const char* err;
  } cases[] = {
      {"callname Name", 0x00, "\xFE Error, token not a colour? []\n"},
      {"callname Name purple lines 2", 0x00, "\xFE Error, token not a colour? [purple]\n"},
      {"callname Name yellow on", 0x0E, "\xFE Error, expecting a colour after ON. []\n"},
      {"callname Name yellow on on", 0x0E, "\xFE Error, expecting a colour after ON. [on]\n"},
      {"callname Name red blink on blue", 0x84,
       "\xFE Error, TARVEX.CTL inconsistant!  Line=[1], TokenError=[on]\n"},
  };
  for (const auto& c : cases) {
    // Without this, a case that expects 0x00 could see the colour of the case before.
    colours[1] = 0;
    console_err.clear();
    compile(c.control);
    EXPECT_EQ(colours[1], c.colour) << c.control;
    EXPECT_EQ(console_err, c.err) << c.control;
    EXPECT_EQ(+config.lines, 1) << "an error ends the file: " << c.control;
  }
  // Opened after the loop, so the log holds this one compile.
  open_log(5);
  compile("callname Name yellow on bogus");
  std::string log = closed_log();
  EXPECT_NE(log.find("TVX  Error expecting a colour after ON [bogus]\r\n"), std::string::npos) << log;
}

// Most of these words have a meaning inside a statement, but at its start they fail just as
// "xyzzy" does. The 10 is the default timeout, which shows that reading stopped.
TEST_F(CompileControl, TokensThatBeginNoStatement) {
  for (const char* word : {"blue", "on", "blink", "name", "s", "xyzzy"}) {
    console_err.clear();
    compile(std::string("lines 2\r\n ") + word + " timeout 3");
    EXPECT_EQ(+config.timeout, 10) << word;
    EXPECT_EQ(console_err,
              std::string("\xFE Error, TARVEX.CTL inconsistant!  Line=[2], TokenError=[") + word + "]\n");
  }
}

TEST_F(CompileControl, BinaryGarbageIsAnInconsistency) {
  const char text[] = "lines 3\r\n\x00\xFF\x01 timeout 9";
  // The size is given because the text holds a zero byte, where a plain string would end; the
  // minus 1 drops the literal's own terminator.
  compile(Bytes(text, sizeof text - 1));
  EXPECT_EQ(+config.lines, 3);
  EXPECT_EQ(+config.timeout, 10);
  // The token starts with the zero byte, so it prints as empty. Its length is not 0, or the
  // compile would have taken it for the end of the file and reported nothing.
  EXPECT_EQ(console_err, "\xFE Error, TARVEX.CTL inconsistant!  Line=[2], TokenError=[]\n");
}

// Looks no further than the field's own size, so a zero in the next field does not count.
bool terminated(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

TEST_F(CompileControl, RandomTextNeverLeavesAFieldUnterminated) {
  // Mixes keywords, values, separators and an include, which inc.ctl can also contain, so that
  // nested includes occur too.
  const char* words[] = {"callname", "x_y",       "on",      "blue",     "blink",     "calloptions", "name:5",
                         "s:2",      "city:-9",   "bbsname", "#include", "inc.ctl",   "timeout",     "1x",
                         "yes",      "extra/1ax", "/b",      "usagehrs", "sysop",     "%",           "\r\n",
                         "\n",       " ",         "repdots", "lgrey",    "usagelines"};
  const size_t nwords = sizeof words / sizeof words[0];
  // The fixed seed gives the same texts on each run, so a failing round can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed] {
    // Unsigned arithmetic wraps by definition. The upper half is returned because the low bits of
    // such a generator repeat quickly.
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  platform.console_on = false;
  // The records are not reset between rounds, so later rounds also write over fields that are
  // already filled.
  for (int round = 0; round < 300; ++round) {
    Bytes text, inc;
    for (int i = next() % 80; i > 0; --i) {
      if (next() % 8 == 0) {
        text.push_back(static_cast<char>(next() & 0xFF));
      } else {
        text += words[next() % nwords];
        text += ' ';
      }
      // Up to 299 equal letters, far longer than the largest field checked below (72 bytes), to
      // test that values are cut to size.
      if (next() % 4 == 0) text += std::string(next() % 300, static_cast<char>('A' + next() % 26));
    }
    for (int i = next() % 20; i > 0; --i) {
      inc += words[next() % nwords];
      inc += ' ';
    }
    ASSERT_TRUE(test::write_file("inc.ctl", inc));
    compile(text);
    ASSERT_TRUE(terminated(config.bbsname, sizeof config.bbsname));
    ASSERT_TRUE(terminated(config.usagehrs, sizeof config.usagehrs));
    ASSERT_TRUE(terminated(config.namemask, sizeof config.namemask));
    for (auto& h : config.headings) ASSERT_TRUE(terminated(h, sizeof h));
    for (auto& p : config.privnames) ASSERT_TRUE(terminated(p, sizeof p));
    // A column list must keep a 0 among its 22 entries to mark its end.
    bool ended = false;
    for (size_t i = 0; i < 22; ++i) ended = ended || config.columns[i] == 0;
    ASSERT_TRUE(ended);
  }
}

// At log level 9 every statement leaves its ">" trace line.
TEST_F(CompileControl, TraceLinesAtLevel9) {
  // The log prefix holds the time, so the exact comparison below needs a fixed clock: this one
  // prints as "05 Jun 09:41:07".
  test::set_fake_clock(1995, 6, 5, 9, 41, 7);
  open_log(9);
  ASSERT_TRUE(test::write_file("inc.ctl", "lines 4\r\n"));
  compile(
      "bbsname My_BBS\r\n"
      "CALLNAME Name yellow on blue blink\r\n"
      "calloptions name:20 s:1\r\n"
      "timeout 1x\r\n"
      "callnomore YES\r\n"
      "normal Users\r\n"
      "callprivilnolista hidden/1a\r\n"
      "#include inc.ctl\r\n"
      "bogus\r\n");
  auto h = [](char c) { return std::string(1, c) + " 05 Jun 09:41:07 TVX  "; };
  // The number is the keyword's index, padded to two places, so callname shows as " 1". A word
  // that is no keyword shows -1 and an empty name.
  const std::string expected =
      h('*') + "Reading new configuration\r\n" + h('>') + "- 89 bbsname (bbsname) BBS Name [My BBS]\r\n" +
      h('>') + "-  1 callname (callname) Option [Name] Clr [yellow] on [blue] [blink]\r\n" + h('>') +
      "- 74 calloptions (calloptions)\r\n" + h('>') + "- Op [name:20] \r\n" + h('>') +
      "- Op [s:1]  Space 1\r\n" + h('>') + "- 122 timeout (timeout) TimeOut [1x]\r\n" + h('>') +
      "- 98 callnomore (callnomore) Call_More? [yes]\r\n" + h('>') +
      "- 79 normal (normal) Privil [Users]\r\n" + h('>') +
      "- 111 callprivilnolista (callprivilnolista) Privil [hidden/1a]\r\n" + h('>') +
      "- 136 #include (#include) Including [inc.ctl] \r\n" + h('*') + "Including inc.ctl\r\n" + h('>') +
      "- 124 lines (lines) Lines [4]\r\n" + h('>') + "- -1 bogus ()\r\n" + h('!') +
      "Error control file inconsistant @ line 9, token bogus\r\n";
  EXPECT_EQ(test::show_bytes(closed_log()), test::show_bytes(expected));
  EXPECT_EQ(+config.lines, 4);
  EXPECT_EQ(+config.callprivilnolista.level, 11);
  // Key 1 is bit 0 and key A is bit 8: 0x001 + 0x100 = 0x101.
  EXPECT_EQ(+config.callprivilnolista.keys, 0x101u);
}

}  // namespace
}  // namespace tarvex
