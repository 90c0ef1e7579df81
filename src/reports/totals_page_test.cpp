/*
 * Checks the number, average and baseline arithmetic by itself and then the finished page. Numbers
 * and single lines are compared as visible text, with colour codes removed and repeat codes
 * expanded; the full page and a bordered number are compared byte for byte. The fixture sets the
 * start of the statistics, and a test that needs a longer period also sets the last run. With no
 * last run the elapsed time counts as one day.
 */
#include "reports/totals_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "config/config_record.h"
#include "display/display_writer.h"
#include "io/console.h"
#include "test_support.h"

namespace tarvex {
namespace {

using test::Bytes;

// Fields of the packed ConfigRecord, copied out for comparing.
int32_t value(int32_t field) { return field; }
using test::show_bytes;

// The pieces of expected bytes are returned const: "literal" + piece then
// copies instead of inserting into the temporary, which GCC 12 at -O2 and
// above wrongly warns about (-Wrestrict).
const Bytes code(uint8_t attr) { return Bytes("\x16\x01") + static_cast<char>(attr); }
const Bytes repeat(char c, int n) { return Bytes("\x19") + c + static_cast<char>(n); }
// Blanks as they are packed: four or more as one repeat code.
const Bytes blanks(int n) { return n >= 4 ? repeat(' ', n) : Bytes(static_cast<size_t>(n), ' '); }

// A value column without its colours: 13 characters aligned right and a blank. The text must not
// exceed 13 characters, as the unsigned subtraction would wrap.
const std::string wide(const std::string& text) { return std::string(13 - text.size(), ' ') + text + " "; }

// Repeat codes expanded, colour codes left out.
std::string visible(const Bytes& b) {
  std::string out;
  for (size_t i = 0; i < b.size(); ++i) {
    // Skips all three bytes of a code together, so an attribute that equals 0x19 is not taken for
    // a repeat code.
    if (b[i] == 0x16 && i + 2 < b.size() && b[i + 1] == 0x01) {
      i += 2;
    } else if (b[i] == 0x19 && i + 2 < b.size()) {
      // The count is read as unsigned, so runs above 127 keep their length where char is signed.
      out.append(static_cast<unsigned char>(b[i + 2]), b[i + 1]);
      i += 2;
    } else {
      out.push_back(b[i]);
    }
  }
  return out;
}

std::vector<std::string> visible_lines(const Bytes& b) {
  std::vector<std::string> lines;
  std::string v = visible(b);
  size_t start = 0, at;
  while ((at = v.find("\r\n", start)) != std::string::npos) {
    lines.push_back(v.substr(start, at - start));
    start = at + 2;
  }
  // What follows the last line end is kept as one more line.
  lines.push_back(v.substr(start));
  return lines;
}

// Gives each colour entry used on the page its own attribute and starts the statistics on 5 March
// 1995 at second 36000, which is 10:00.
class TotalsPageTest : public test::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    platform.console_on = false;
    set_text_field(config.bbsname, sizeof config.bbsname, "Test BBS");
    colours[colour::repborder] = 0x09;
    colours[colour::repbbs] = 0x1E;
    colours[colour::reptitle] = 0x1F;
    colours[colour::repsubtitle] = 0x1B;
    colours[colour::repdata] = 0x0A;
    colours[colour::repshadow] = 0x08;
    colours[colour::repfromdate] = 0x05;
    colours[colour::pressenter] = 0x4F;
    colours[colour::resetcolour] = 0x07;
    config.stats_since = {day_number(1995, 3, 5), 36000};
  }
  // Two and a half days between the first saving and the last run.
  void set_elapsed_two_and_a_half_days() {
    // 43200 seconds are half a day; added to 36000 they stay within the same day.
    config.last_run = {config.stats_since.day + 2, config.stats_since.secs + 43200};
  }
  // Sends one number through a real DisplayWriter and reads it back as visible text. The writer is
  // ended and the stream closed before the file is read.
  std::string number(uint32_t x, bool decimal, bool border, bool wide) {
    Stream* s = stream_open("n.bbs", "wb", Share::deny_all);
    DisplayWriter w;
    EXPECT_EQ(dw_begin(w, s), 1);
    format_number(colours, w, x, decimal, border, wide);
    dw_end(w);
    stream_close(s);
    return visible(test::read_file("n.bbs"));
  }
  // Counts from 0 at the top edge: 3 is the heading, 5 calls, 7 downloads and 9 uploads, with
  // rules between them. A line that is not there gives an empty string, so the comparison fails
  // instead of reading out of range.
  static std::string sys_line(size_t n) {
    std::vector<std::string> lines = visible_lines(test::read_file("tx_sys.bbs"));
    return n < lines.size() ? lines[n] : "";
  }
};

struct NumberCase {
  uint32_t x;
  bool decimal, wide;
  const char* want;
};

TEST_F(TotalsPageTest, FormatNumberColumns) {
  // 10004 tenths split into 1, 000 and 4, which must read 1,000.4; the zeros would be lost if each
  // group were padded with blanks.
  const NumberCase cases[] = {
      {1234567, false, true, "    1,234,567 "},
      {0, false, true, "            0 "},
      {4294967295u, false, true, "4,294,967,295 "},
      {123, true, true, "         12.3 "},
      {1000, true, true, "        100.0 "},
      {5, false, false, "          5 "},
      // Groups after the first printed one keep their zeros.
      {1000000, false, true, "    1,000,000 "},
      {1000000005, false, true, "1,000,000,005 "},
      {3000000, false, false, "  3,000,000 "},
      {10000001, true, true, "  1,000,000.1 "},
      {4294967295u, true, true, "429,496,729.5 "},
      {10004, true, true, "      1,000.4 "},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(number(c.x, c.decimal, false, c.wide), c.want) << c.x;

  // The border is checked on the raw bytes because visible text hides the colours. The ten blanks
  // before 7 come from three separate writes and still pack into one run.
  Stream* s = stream_open("b.bbs", "wb", Share::deny_all);
  DisplayWriter w;
  ASSERT_EQ(dw_begin(w, s), 1);
  format_number(colours, w, 7, false, true, false);
  dw_end(w);
  stream_close(s);
  EXPECT_EQ(test::read_file("b.bbs"), code(0x09) + "\xB3" + code(0x0A) + repeat(' ', 10) + "7 ");
}

struct ElapsedCase {
  DayTime since, last;
  double want;
};

TEST_F(TotalsPageTest, ElapsedDaysAtLeastOne) {
  // The second case has a negative seconds part. The third is 36000 seconds, less than a day, and
  // the last has its end before its start; both are raised to 1.
  const ElapsedCase cases[] = {
      {{1000, 36000}, {1002, 79200}, 2.5},
      {{1000, 80000}, {1003, 1000}, 3.0 - 79000.0 / 86400.0},
      {{1000, 36000}, {1000, 72000}, 1.0},
      {{1000, 36000}, {0, 0}, 1.0},  // no run finished since the reset
  };
  for (const ElapsedCase& c : cases) {
    config.stats_since = c.since;
    config.last_run = c.last;
    EXPECT_DOUBLE_EQ(stats_elapsed_days(config), c.want);
  }
}

// 100 in 2.5 days is 40 a day, returned as 400 tenths; a week gives 7 times and a month 30 times
// as much. The last case would be 1.2 million million tenths.
TEST_F(TotalsPageTest, AveragesOfOneHundredOverTwoAndAHalfDays) {
  EXPECT_EQ(average_tenths(100, 2.5), 400u);
  EXPECT_EQ(average_tenths(100, 2.5 / 7), 2800u);
  EXPECT_EQ(average_tenths(100, 2.5 / 30), 12000u);
  // Too large for 32 bits: held at the largest value, not wrapped.
  EXPECT_EQ(average_tenths(4000000000u, 1.0 / 30), 4294967295u);
}

TEST_F(TotalsPageTest, FromDateOnTheHeading) {
  const struct {
    int y, m, d;
    const char* want;
  } cases[] = {
      {1995, 3, 5, "* From  5/03/95"}, {2005, 11, 23, "* From 23/11/05"}, {1999, 12, 31, "* From 31/12/99"}};
  for (const auto& c : cases) {
    config.stats_since = {day_number(c.y, c.m, c.d), 0};
    write_totals(config, colours, "", 0, 0, 0, 0, 0);
    // Leaves out the bar and takes the 15 characters of the first column. A one-digit day has a
    // blank in front, a one-digit month a zero.
    EXPECT_EQ(sys_line(3).substr(1, 15), c.want);
  }
}

TEST_F(TotalsPageTest, SystemStatsPageByteForByte) {
  set_elapsed_two_and_a_half_days();
  // Leaves 150 - 50 = 100 calls, 0 downloads and 1,234,567 uploads, so the rows cover a plain
  // value, zero and three groups.
  config.stats_base1 = 50;
  config.stats_base2 = 700;
  config.stats_base3 = 1000;
  config.new_users_total = 3;
  write_totals(config, colours, "", 5, 2, 150, 700, 1234567 + 1000);

  const Bytes shadow = code(0x08) + "\xB0\xB0\r\n";
  auto col = [](const std::string& text) {
    return code(0x09) + "\xB3" + code(0x0A) + blanks(13 - static_cast<int>(text.size())) + text + " ";
  };
  // Has no leading colour code: the rule under the title continues in the border colour, and the
  // later one adds its code where it is used.
  auto cross_rule = [&](char left, char mid, char right) {
    Bytes r = Bytes(1, left) + repeat('\xC4', 15);
    for (int i = 0; i < 4; ++i) r += Bytes(1, mid) + repeat('\xC4', 14);
    return r + right + shadow;
  };
  // The blank line between rows still changes colour in each column, as a data row does.
  Bytes between = code(0x09) + "\xB3" + code(0x1B) + repeat(' ', 15);
  for (int i = 0; i < 4; ++i) between += code(0x09) + "\xB3" + code(0x0A) + repeat(' ', 14);
  between += code(0x09) + "\xB3" + shadow;
  const Bytes row_end = code(0x09) + "\xB3" + shadow;

  Bytes want = "\x0C" + code(0x09) + "\xDA\x19\xC4\x4B\xBF\r\n";
  want += "\xB3" + code(0x1E) + " Test BBS" + repeat(' ', 29) + code(0x1F) + repeat(' ', 24) +
          "System Stats " + code(0x09) + "\xB3\r\n";
  want += cross_rule('\xC3', '\xC2', '\xB4');
  want += code(0x09) + "\xB3" + code(0x05) + "* From  5/03/95";
  want += code(0x09) + "\xB3" + code(0x1B) + repeat(' ', 4) + "Totals" + repeat(' ', 4);
  // Three blanks stay as they are and four become a repeat code, so the two ends of this heading
  // look different.
  want += code(0x09) + "\xB3" + code(0x1B) + "   Avg/Day" + repeat(' ', 4);
  want += code(0x09) + "\xB3" + code(0x1B) + "   Avg/Week   ";
  want += code(0x09) + "\xB3" + code(0x1B) + "  Avg/Month   " + row_end;
  want += code(0x09) + cross_rule('\xC3', '\xC5', '\xB4');
  want += code(0x09) + "\xB3" + code(0x1B) + " Calls" + repeat(' ', 9) + col("100") + col("40.0") +
          col("280.0") + col("1,200.0") + row_end;
  want += between;
  want += code(0x09) + "\xB3" + code(0x1B) + " Downloads(Kb) " + col("0") + col("0.0") + col("0.0") +
          col("0.0") + row_end;
  want += between;
  // 1,234,567 / 2.5 is 493,826.8 a day; times 7 and 30 it gives the week and month columns.
  want += code(0x09) + "\xB3" + code(0x1B) + " Uploads (Kb)  " + col("1,234,567") + col("493,826.8") +
          col("3,456,787.6") + col("14,814,804.0") + row_end;
  want += between;
  want += code(0x09) + "\xB3" + code(0x05) + "*" + code(0x1B) + "New Users" + repeat(' ', 5) + col("3") +
          col("1.2") + col("8.4") + col("36.0") + row_end;
  // Blank under the first two columns and drawn under the other three, where the Users row has no
  // inner bars.
  want += code(0x09) + "\xB3" + repeat(' ', 15) + "\xB3" + repeat(' ', 14) + "\xC3" + repeat('\xC4', 14) +
          "\xC1" + repeat('\xC4', 14) + "\xC1" + repeat('\xC4', 14) + "\xB4" + shadow;
  // The 11 blanks are the one after the colon and the 10 that pad a single digit in the narrow
  // form.
  want += code(0x09) + "\xB3" + code(0x1B) + " Users" + repeat(' ', 9) + col("7") + code(0x09) + "\xB3" +
          code(0x0A) + " Active:" + repeat(' ', 11) + "5  InActive:" + repeat(' ', 11) + "2 " + row_end;
  // 44 is three columns of 14 and two junctions, packed as one run since all are the same
  // character.
  want += code(0x09) + "\xC0" + repeat('\xC4', 15) + "\xC1" + repeat('\xC4', 14) + "\xC1" +
          repeat('\xC4', 44) + "\xD9" + shadow;
  want += code(0x03) + "   " + code(0x08) + "\x19\xB0L\r\n";
  want += code(0x03) + code(0x4F) + "\x01" + code(0x07);

  const Bytes got = test::read_file("tx_sys.bbs");
  EXPECT_EQ(got, want) << show_bytes(got) << "\n" << show_bytes(want);
}

TEST_F(TotalsPageTest, BaselineAboveItsTotalComesDown) {
  config.stats_base1 = 500;
  config.stats_base2 = 20;
  // A signed comparison would see this as negative and leave it above the total of 70.
  config.stats_base3 = static_cast<int32_t>(0xF0000000u);  // large, not negative
  write_totals(config, colours, "", 1, 0, 100, 50, 70);
  EXPECT_EQ(value(config.stats_base1), 100);
  EXPECT_EQ(value(config.stats_base2), 20);
  EXPECT_EQ(value(config.stats_base3), 70);
  // The 31 characters are a bar, the label of 15, a bar and the first value column of 14.
  EXPECT_EQ(sys_line(5).substr(0, 31), "\xB3 Calls         \xB3" + wide("0"));
  EXPECT_EQ(sys_line(7).substr(0, 31), "\xB3 Downloads(Kb) \xB3" + wide("30"));
  EXPECT_EQ(sys_line(9).substr(0, 31), "\xB3 Uploads (Kb)  \xB3" + wide("0"));
}

TEST_F(TotalsPageTest, UnopenableFileChangesNothingElse) {
  config.stats_base1 = 500;
  write_totals(config, colours, "no-such-dir/", 1, 0, 100, 50, 70);
  EXPECT_FALSE(test::file_exists("no-such-dir/tx_sys.bbs"));
  // The baseline is above its total of 100 and would have been lowered had the file opened.
  EXPECT_EQ(value(config.stats_base1), 500);
}

}  // namespace
}  // namespace tarvex
