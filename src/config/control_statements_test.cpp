// Statements of the control file and the bytes they leave in the records.
#include "config/control_statements.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>

#include "config/config_record.h"
#include "config/control_file.h"
#include "config/state_file.h"
#include "io/console.h"
#include "test_support.h"

namespace tarvex {
namespace {

using test::Bytes;

enum class Region { colours, config };

// One row compiles a whole control file and checks one run of bytes. Expected may be longer than
// what the statement writes: the extra bytes must then still hold the prefill, which shows where
// the writing stopped.
struct StatementCase {
  const char* what;
  const char* control;  // the whole control file
  Region region;
  size_t offset;    // of the bytes checked, within the region
  uint8_t prefill;  // every checked byte holds this before the compile
  Bytes expected;
};

// The length is passed because expected values hold NUL bytes, where a plain C string would end.
Bytes b(const char* s, size_t n) { return Bytes(s, n); }

// Each heading slot is 41 bytes, so heading(1) lies 41 bytes past the start of headings.
constexpr size_t heading(int i) { return offsetof(ConfigRecord, headings) + 41 * static_cast<size_t>(i); }
// ColourTable entries are 16-bit: entry 34 starts at byte 68.
constexpr size_t colour_entry(int i) { return 2 * static_cast<size_t>(i); }

// Numbers are stored low byte first. A colour entry is foreground + 16 * background, + 128 for
// blink: yellow 14 on blue 1, blinking, gives 0x9E. A column's width sits at widths[code - 1], so
// name (code 2) is at byte 2; the columns list holds the codes themselves, and a gap s:3 as -3,
// bytes FD FF. A privilege is a 16-bit level followed by 32 key bits: extra/1AX is level 6 with
// bits 0, 8 and 31, and a setting without a level stores -3.
const StatementCase statement_cases[] = {
    {"colour with background and blink", "callname Name yellow on blue blink", Region::colours,
     colour_entry(1), 0, b("\x9E\x00", 2)},
    {"heading of that statement", "callname Name yellow on blue blink", Region::config, heading(1), 0xAA,
     b("Name\0", 5)},
    {"plain colour clears background and blink", "repdots lgrey", Region::colours, colour_entry(34), 0xFF,
     b("\x07\x00", 2)},
    {"element without heading, blink only", "usageavgind yellow blink", Region::colours, colour_entry(45), 0,
     b("\x8E\x00", 2)},
    {"last element, background only", "repfromdate white on red", Region::colours, colour_entry(55), 0,
     b("\x4F\x00", 2)},
    {"colour names in any case", "callno NO. LCyan ON Black", Region::colours, colour_entry(0), 0xFF,
     b("\x0B\x00", 2)},

    {"calloptions widths", "calloptions name:30 city:-15 s:3 no", Region::config,
     offsetof(ConfigRecord, widths) + 2, 0xAA, b("\x1E\x00\xF1\xFF", 4)},
    {"calloptions list: codes, gap as minus width, 0 after the last", "calloptions name:30 city:-15 s:3 no",
     Region::config, offsetof(ConfigRecord, columns), 0xAA,
     b("\x02\x00\x03\x00\xFD\xFF\x01\x00\x00\x00", 10)},
    {"a column without width gets 0", "calloptions tdnkb", Region::config,
     offsetof(ConfigRecord, widths) + 20, 0xAA, b("\x00\x00", 2)},
    {"a column given twice keeps the last width", "calloptions time:5 time:-7", Region::config,
     offsetof(ConfigRecord, widths) + 12, 0, b("\xF9\xFF", 2)},
    {"width digits up to the first other character", "calloptions city:12x4", Region::config,
     offsetof(ConfigRecord, widths) + 4, 0, b("\x0C\x00", 2)},
    {"calloptions with no column leaves an empty list", "calloptions timeout 3", Region::config,
     offsetof(ConfigRecord, columns), 0xAA, b("\x00\x00\xAA\xAA", 4)},

    {"YES is yes", "callnomore YES", Region::config, offsetof(ConfigRecord, callflags), 0, b("\x08\x00", 2)},
    {"Yes is yes", "repusealias Yes", Region::config, offsetof(ConfigRecord, repflags), 0, b("\x01\x00", 2)},
    {"y is no", "cityhide y", Region::config, offsetof(ConfigRecord, flags), 0xFF, b("\xFE\xFF", 2)},
    {"true is no", "calllistnewusers true", Region::config, offsetof(ConfigRecord, callflags), 0xFF,
     b("\xDF\xFF", 2)},
    {"repcentreprompt no clears bit 4", "repcentreprompt no", Region::config,
     offsetof(ConfigRecord, repflags), 0xFF, b("\xEF\xFF", 2)},
    {"use24hours sets flags bit 1", "use24hours yes", Region::config, offsetof(ConfigRecord, flags), 0,
     b("\x02\x00", 2)},

    {"level, keys 1, A and X", "callprivilhidden extra/1AX", Region::config,
     offsetof(ConfigRecord, callprivilhidden), 0, b("\x06\x00\x01\x01\x00\x80", 6)},
    {"keys alone: no level", "repprivilnolista /B", Region::config, offsetof(ConfigRecord, repprivilnolista),
     0, b("\xFD\xFF\x00\x02\x00\x00", 6)},
    {"unknown level keeps the stored one", "callprivilnewb boss/1", Region::config,
     offsetof(ConfigRecord, callprivilnewb), 0x55, b("\x55\x55\x01\x00\x00\x00", 6)},
    {"a level alone clears the keys", "repprivilshowrealname normal", Region::config,
     offsetof(ConfigRecord, repprivilshowrealname), 0xFF, b("\x02\x00\x00\x00\x00\x00", 6)},
    {"runs of slashes are one separator", "callprivilnolistb twit//8x", Region::config,
     offsetof(ConfigRecord, callprivilnolistb), 0, b("\xFE\xFF\x80\x00\x00\x80", 6)},
    {"hidden and other characters in the keys", "callprivilmaskeda HIDDEN/z9y!", Region::config,
     offsetof(ConfigRecord, callprivilmaskeda), 0, b("\x0B\x00\x00\x00\x00\x00", 6)},

    {"1x after timeout is 82", "timeout 1x", Region::config, offsetof(ConfigRecord, timeout), 0,
     b("\x52\x00", 2)},
    {"numbers wrap at 16 bits", "lastcallers 65537", Region::config, offsetof(ConfigRecord, lastcallers), 0,
     b("\x01\x00", 2)},
    {"lines", "lines 4", Region::config, offsetof(ConfigRecord, lines), 0xFF, b("\x04\x00", 2)},

    {"underscores are spaces", "bbsname My_Fine_BBS", Region::config, offsetof(ConfigRecord, bbsname), 0xAA,
     b("My Fine BBS\0\xAA", 13)},
    {"keyword in any case, value keeps its case", "BBSNAME MiXeD", Region::config,
     offsetof(ConfigRecord, bbsname), 0, b("MiXeD\0", 6)},
    {"too long text keeps size - 1 characters, next field untouched",
     "namemask ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", Region::config, offsetof(ConfigRecord, namemask), 0xAA,
     b("ABCDEFGHIJKLMNOPQRST\0\xAA\xAA\xAA", 24)},
    {"privilege name text", "sysop The_Boss", Region::config, offsetof(ConfigRecord, privnames) + 41 * 12,
     0xAA, b("The Boss\0", 9)},
    {"first and last privilege names", "twit T hidden H", Region::config, offsetof(ConfigRecord, privnames),
     0, b("T\0", 2)},
    {"usagehrs", "usagehrs _0_1_", Region::config, offsetof(ConfigRecord, usagehrs), 0, b(" 0 1 \0", 6)},
};

class StatementTable : public test::InTempDir, public ::testing::WithParamInterface<StatementCase> {};

TEST_P(StatementTable, LeavesTheseBytes) {
  const StatementCase& c = GetParam();
  platform.console_on = false;
  std::memset(colours, 0, sizeof colours);
  reset_config(config);
  unsigned char* base = c.region == Region::colours ? reinterpret_cast<unsigned char*>(colours)
                                                    : reinterpret_cast<unsigned char*>(&config);
  // Comes after reset_config so that the checked bytes start from the prefill and not from a reset
  // value. With 0xFF, a yes/no row shows that just its own bit changes: cityhide y turns FFFF into
  // FFFE.
  std::memset(base + c.offset, c.prefill, c.expected.size());
  ASSERT_TRUE(test::write_file("tarvex.ctl", c.control));
  compile_control(config, colours);
  Bytes got(reinterpret_cast<const char*>(base + c.offset), c.expected.size());
  EXPECT_EQ(test::show_bytes(got), test::show_bytes(c.expected)) << c.what;
}

// Named by the row's number and the first words of what it checks, so the
// test names stay short and the same from build to build.
std::string case_name(const ::testing::TestParamInfo<StatementCase>& info) {
  // The index also keeps two names apart when their texts shorten to the same words; the leading 0
  // keeps rows below 100 in order when sorted.
  std::string name = info.index < 10 ? "0" : "";
  name += std::to_string(info.index);
  name += '_';
  std::string word;
  for (const char* p = info.param.what;; ++p) {
    const unsigned char ch = static_cast<unsigned char>(*p);
    if (std::isalnum(ch)) {
      word += static_cast<char>(word.empty() ? std::toupper(ch) : ch);
      continue;
    }
    // Words are kept whole: one that would take the name past 36 characters ends it. Row 7 stops
    // at 07_CalloptionsListCodesGapAsMinus, 33 characters, as Width would make 38.
    if (name.size() + word.size() > 36) break;
    name += word;
    word.clear();
    // The closing NUL counts as a separator, so the last word is added before the loop ends.
    if (!ch) break;
  }
  return name;
}

// A row added to statement_cases becomes a test with no further change, but inserting one
// renumbers the names after it.
INSTANTIATE_TEST_SUITE_P(ControlStatements, StatementTable, ::testing::ValuesIn(statement_cases), case_name);

// Digits start from bit 0 at '1' and letters from bit 8 at 'a', so 'x' lands on bit 31; 0, 9, y
// and z lie just outside those ranges. A repeated key sets its bit once: "aa11" gives 0x101, not
// the 0x202 that adding would give.
TEST(ParseKeys, EveryKeyHasItsBit) {
  EXPECT_EQ(parse_keys(""), 0u);
  EXPECT_EQ(parse_keys("12345678"), 0x000000FFu);
  EXPECT_EQ(parse_keys("abcdefghijklmnopqrstuvwx"), 0xFFFFFF00u);
  EXPECT_EQ(parse_keys("ABCDEFGHIJKLMNOPQRSTUVWX"), 0xFFFFFF00u);
  EXPECT_EQ(parse_keys("09yz/-"), 0u);
  EXPECT_EQ(parse_keys("aa11"), 0x00000101u);
}

class CallOptions : public test::InTempDir {};

TEST_F(CallOptions, TwentySecondColumnIsTheNextKeyword) {
  platform.console_on = false;
  reset_config(config);
  std::string text = "calloptions";
  for (int i = 0; i < 22; ++i) text += i % 2 ? " no" : " s:1";
  text += " lines 3";
  ASSERT_TRUE(test::write_file("tarvex.ctl", text));
  compile_control(config, colours);
  // A gap s:1 is stored as -1, and the column no as its code 1. The unary + hands EXPECT_EQ a
  // promoted copy instead of a reference to the field.
  for (int i = 0; i < 21; ++i) EXPECT_EQ(+config.columns[i], i % 2 ? 1 : -1) << i;
  EXPECT_EQ(+config.columns[21], 0);
  EXPECT_EQ(+config.lines, 1) << "the 22nd entry is an inconsistency that ends the compile";
}

// A token that names no column ends the list and becomes the next keyword. Its text has been cut
// at the colon by then, so LINES:7 is looked up as lines, the 7 is dropped and lines takes the 3
// that follows.
TEST_F(CallOptions, EndingTokenIsCutAtItsColon) {
  platform.console_on = false;
  reset_config(config);
  ASSERT_TRUE(test::write_file("tarvex.ctl", "calloptions name:10 LINES:7 3"));
  compile_control(config, colours);
  EXPECT_EQ(+config.columns[0], 2);
  EXPECT_EQ(+config.columns[1], 0);
  EXPECT_EQ(+config.lines, 3);
}

}  // namespace
}  // namespace tarvex
