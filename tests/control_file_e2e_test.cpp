// The sample control file, compiled by the built program: it must stay
// complete, error-free and give a system that lists its callers.
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <regex>
#include <string>

#include "config/config_record.h"
#include "test_support.h"

namespace tarvex {
namespace {

using test::Bytes;

// Compiles the sample control file with the built program and checks the state file and the log
// that come out. compile_sample copies the sample into a test's directory and hands over to
// run_in, which runs the program and reads the results back into a Compiled for the tests to
// inspect. The tests cover the line ends, the use of each expected keyword, the stored values and
// a second compile over the first one's records. A change to the sample therefore usually needs a
// matching change here.
const std::string sample_path = std::string(TARVEX_SOURCE_DIR) + "/examples/tarvex.ctl";

struct Compiled {
  test::RunResult run;
  ConfigRecord config;
  ColourTable colours;
  std::string log;
};

// Runs the program in `dir` with the letters `letters` and reads back the
// state file.
Compiled run_in(const test::TempDir& dir, const std::string& letters) {
  // The braces zero the colours and the record, so a state file of the wrong size leaves zeros to
  // compare and not leftover memory.
  Compiled c{};
  test::RunOptions opt;
  opt.cwd = dir.path;
  c.run = test::run_program({letters, "maint", "user.bbs", "out/", "/fctl.log", "/l9", "/x"}, opt);
  Bytes state = test::read_file(dir.file("tarvex.cfg"));
  EXPECT_EQ(state.size(), 2190u);
  // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value, so
  // this test keeps the copies inside the data that was read.
  if (state.size() == 2190u) {
    // The file holds a 2-byte length, 112 bytes of colours, another 2-byte length and the record:
    // the colours start at 2, the record at 2 + 112 + 2 = 116, and 116 + 2074 = 2190.
    std::memcpy(&c.colours, state.data() + 2, sizeof c.colours);
    std::memcpy(&c.config, state.data() + 116, sizeof c.config);
  }
  c.log = test::read_file(dir.file("ctl.log"));
  return c;
}

Compiled compile_sample(const test::TempDir& dir) {
  Bytes sample = test::read_file(sample_path);
  EXPECT_FALSE(sample.empty()) << sample_path;
  EXPECT_TRUE(test::write_file(dir.file("tarvex.ctl"), sample));
  mkdir(dir.file("out").c_str(), 0777);
  return run_in(dir, "c");
}

void expect_rule(const PrivKeys& pk, int16_t level, const char* name) {
  // The unary plus makes a temporary value, so the macro does not bind a reference to the field
  // inside the record.
  EXPECT_EQ(+pk.level, level) << name;
  EXPECT_EQ(+pk.keys, 0u) << name;
}

TEST(SampleControlFile, HasDosLineEnds) {
  Bytes sample = test::read_file(sample_path);
  ASSERT_FALSE(sample.empty());
  for (size_t i = 0; i < sample.size(); ++i)
    if (sample[i] == '\n') {
      // The test for i > 0 comes first, so a line feed as the very first byte fails without
      // reading in front of the text.
      ASSERT_TRUE(i > 0 && sample[i - 1] == '\r') << "bare line feed at " << i;
    }
  EXPECT_EQ(sample.substr(sample.size() - 2), "\r\n");
}

TEST(SampleControlFile, CompilesEveryKeywordOnceWithoutError) {
  test::TempDir dir;
  Compiled c = compile_sample(dir);
  ASSERT_EQ(c.run.exit_code, 0) << c.run.err;
  EXPECT_EQ(c.run.err, "");
  ASSERT_NE(c.log.find("Reading new configuration"), std::string::npos) << c.log;
  EXPECT_EQ(c.log.find("\n! "), std::string::npos) << c.log;
  EXPECT_EQ(c.log.find("\n? "), std::string::npos) << c.log;

  // Every statement's trace line, by keyword number.
  std::map<int, int> seen;
  // A match ends before the carriage return, so the line feed that starts the next trace line is
  // still there for the next match.
  std::regex trace(R"(\n> [^\r]* TVX  - *(-?[0-9]+) )");
  for (auto it = std::sregex_iterator(c.log.begin(), c.log.end(), trace); it != std::sregex_iterator(); ++it)
    ++seen[std::stoi((*it)[1])];
  std::map<int, int> expected;
  for (int n = 0; n <= 55; ++n) expected[n] = 1;    // colour elements
  // Numbers 56 to 73 are not expected. As whole maps are compared, a keyword that is missing, set
  // twice or outside the two ranges fails.
  for (int n = 74; n <= 135; ++n) expected[n] = 1;  // calloptions, privilege names, options
  EXPECT_EQ(seen, expected);
}

TEST(SampleControlFile, GivesTheDocumentedSettings) {
  test::TempDir dir;
  Compiled c = compile_sample(dir);
  ASSERT_EQ(c.run.exit_code, 0) << c.run.err;
  const ConfigRecord& cfg = c.config;

  EXPECT_STREQ(cfg.bbsname, "Harbour Lights BBS");
  EXPECT_LE(std::strlen(cfg.bbsname), 27u) << "the node graphs' title field";
  EXPECT_EQ(+cfg.lines, 4);
  EXPECT_EQ(+cfg.lastcallers, 10);
  EXPECT_EQ(+cfg.timeout, 10);
  EXPECT_EQ(+cfg.usagelines, 18);
  EXPECT_EQ(+cfg.callerlines, 15);
  EXPECT_STREQ(cfg.local, "Local");
  EXPECT_STREQ(cfg.usagetitle2, "Monthly Usage");
  EXPECT_STREQ(cfg.privnames[4], "Normal");
  EXPECT_STREQ(cfg.privnames[12], "Sysop");
  EXPECT_EQ(+cfg.flags, 0x05);      // cityhide, renumbercalls
  // 0x36 is 0x02 + 0x04 + 0x10 + 0x20, one bit for each of the four settings.
  EXPECT_EQ(+cfg.callflags, 0x36);  // hidden names, name mask, centred prompt, new users
  EXPECT_EQ(+cfg.repflags, 0x36);

  // Rules under which a caller of any ordinary level is listed unmasked.
  expect_rule(cfg.callprivilnewb, -2, "callprivilnewb");
  expect_rule(cfg.callprivilnolista, 11, "callprivilnolista");
  expect_rule(cfg.callprivilnolistb, -2, "callprivilnolistb");
  expect_rule(cfg.callprivilmaskeda, 11, "callprivilmaskeda");
  expect_rule(cfg.callprivilmaskedb, -2, "callprivilmaskedb");
  expect_rule(cfg.callprivilhidden, -2, "callprivilhidden");
  expect_rule(cfg.callprivilshowrealname, 10, "callprivilshowrealname");
  expect_rule(cfg.repprivilnolista, 11, "repprivilnolista");
  expect_rule(cfg.repprivilnolistb, -2, "repprivilnolistb");
  expect_rule(cfg.repprivilmaskeda, 11, "repprivilmaskeda");
  expect_rule(cfg.repprivilmaskedb, -2, "repprivilmaskedb");
  expect_rule(cfg.repprivilhidden, -2, "repprivilhidden");
  expect_rule(cfg.repprivilshowrealname, 10, "repprivilshowrealname");

  // The callers columns: the list ends, and the table with its two borders
  // and its shadow fits in 75 columns.
  int total = 0, entries = 0;
  // The bound is tested before the entry is read, and a zero ends the list. A negative entry is a
  // gap of that many columns; a positive one is a column number, whose width is at e - 1 and may
  // be negative for right alignment.
  for (; entries < 22 && cfg.columns[entries] != 0; ++entries) {
    int e = cfg.columns[entries];
    ASSERT_TRUE(e < 0 || (e >= 1 && e <= 21)) << e;
    int w = e < 0 ? -e : cfg.widths[e - 1];
    total += w < 0 ? -w : w;
  }
  // At most 21 means that the loop stopped at a zero and did not run off the 22 entries.
  EXPECT_LE(entries, 21);
  EXPECT_EQ(+cfg.columns[0], 1) << "no";
  EXPECT_EQ(+cfg.columns[2], 2) << "name";
  EXPECT_EQ(+cfg.widths[1], 20) << "names left-aligned in 20 columns";
  EXPECT_LE(total + 4, 75);

  // Hour labels: 70 characters, each even hour over its cell.
  ASSERT_EQ(std::strlen(cfg.usagehrs), 70u) << cfg.usagehrs;
  std::string hrs = cfg.usagehrs;
  for (int h = 0; h < 24; h += 2) {
    // Two hours take 5 characters, and from noon on there is one more: hour 10 is at 8 + 25 = 33,
    // hour 12 at 8 + 30 + 1 = 39, hour 22 at 64.
    size_t at = 8 + static_cast<size_t>(h / 2) * 5 + (h >= 12 ? 1 : 0);
    char label[3] = {static_cast<char>('0' + h / 10), static_cast<char>('0' + h % 10), 0};
    EXPECT_EQ(hrs.substr(at, 2), label) << "hour " << h << " in [" << hrs << "]";
  }

  // Every colour set, none of them invisible.
  for (int i = 0; i < colour_count; ++i) {
    EXPECT_NE(c.colours[i], 0) << "colour " << i;
    // The low four bits are the text colour and bits 4 to 6 the background. Bit 7 is blink and is
    // masked out: 0x8E compares 14 with 0.
    EXPECT_NE(c.colours[i] & 0x0F, (c.colours[i] >> 4) & 0x07) << "colour " << i;
  }
  EXPECT_EQ(c.colours[colour::callname], 0x0E);       // yellow
  EXPECT_EQ(c.colours[colour::callbbs], 0x1E);        // yellow on blue
  EXPECT_EQ(c.colours[colour::usageavgind], 0x8E);    // yellow blink
  EXPECT_EQ(c.colours[colour::usagesubtitle], 0x1B);  // lcyan on blue
  EXPECT_STREQ(cfg.headings[colour::callname], "Caller");
  EXPECT_STREQ(cfg.headings[colour::callcity], "Calling from");
}

TEST(SampleControlFile, RecompileKeepsWhatTheFileNoLongerSets) {
  test::TempDir dir;
  Compiled first = compile_sample(dir);
  ASSERT_EQ(+first.config.lines, 4);
  ASSERT_TRUE(test::write_file(dir.file("tarvex.ctl"), "timeout 3\r\nbbsname Renamed\r\n"));
  // run_in is called directly, since compile_sample would write the sample back over the short
  // file.
  Compiled second = run_in(dir, "c");
  EXPECT_EQ(+second.config.timeout, 3);
  // The new name proves that the short file was compiled, so the values below were kept through a
  // compile and not merely left by a skipped one.
  EXPECT_STREQ(second.config.bbsname, "Renamed");
  EXPECT_EQ(+second.config.lines, 4);
  EXPECT_EQ(+second.config.callflags, 0x36);
  EXPECT_EQ(std::memcmp(first.colours, second.colours, sizeof first.colours), 0);
}

}  // namespace
}  // namespace tarvex
