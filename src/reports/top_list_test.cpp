/*
 * Checks the ranking of top_insert and the exact bytes that write_top_report puts into its files.
 * The ranking test inserts values, while the page tests place entries directly with set_slot, so a
 * page can be checked without depending on the insertion. Expected output is put together from
 * small pieces for colour codes and repeat codes, then compared with the whole file or searched
 * for in it. The fixture supplies a temporary directory, a configuration and a colour table for
 * each test.
 */
#include "reports/top_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/config_record.h"
#include "io/console.h"
#include "test_support.h"

namespace tarvex {
namespace {

using test::Bytes;
using test::show_bytes;

// The pieces of expected bytes are returned const: "literal" + piece then
// copies instead of inserting into the temporary, which GCC 12 at -O2 and
// above wrongly warns about (-Wrestrict).
const Bytes code(uint8_t attr) { return Bytes("\x16\x01") + static_cast<char>(attr); }
// The packed form of a run: 0x19, the character and the count in one byte.
const Bytes repeat(char c, int n) { return Bytes("\x19") + c + static_cast<char>(n); }

// Fills a place without ranking. The names are copied unchecked, so shown must fit 20 characters
// and real 21.
void set_slot(TopList* l, int e, uint32_t value, const char* shown, const char* real) {
  l->values[e] = value;
  std::strcpy(l->slots[e].shown, shown);
  std::strcpy(l->slots[e].real, real);
}

// Each colour entry gets its own attribute, so a part printed in the wrong colour changes the
// bytes. Real-name rows are off unless a test sets a level.
class TopListTest : public test::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    platform.console_on = false;
    set_text_field(config.bbsname, sizeof config.bbsname, "Test BBS");
    config.repprivilshowrealname = {no_level, 0};
    colours[colour::repborder] = 0x09;
    colours[colour::repbbs] = 0x1E;
    colours[colour::reptitle] = 0x1F;
    colours[colour::repsubtitle] = 0x1B;
    colours[colour::repno] = 0x0E;
    colours[colour::repname] = 0x0B;
    colours[colour::repdata] = 0x0A;
    colours[colour::repdots] = 0x02;
    colours[colour::repshadow] = 0x08;
    colours[colour::rephiddenname] = 0x0C;
    colours[colour::reprealname] = 0x0D;
    colours[colour::pressenter] = 0x4F;
    colours[colour::resetcolour] = 0x07;
  }
};

TEST_F(TopListTest, InsertKeepsEqualValuesInArrivalOrder) {
  TopList l;
  top_reset(&l, 0);
  top_insert(1, &l, 5, " A", " A");
  top_insert(1, &l, 9, " B", " B");
  top_insert(1, &l, 5, " C", " C");
  EXPECT_STREQ(l.slots[0].shown, " B");
  EXPECT_STREQ(l.slots[1].shown, " A");
  EXPECT_STREQ(l.slots[2].shown, " C");
  EXPECT_EQ(l.values[2], 5u);
  EXPECT_EQ(l.values[3], 0u);

  // Order 0 starts from the highest value, so each ratio beats the empty places. 2 goes ahead of
  // both 1500s, which keep their order.
  top_reset(&l, best_ratio_start);
  top_insert(0, &l, 1500, " X", " X");
  top_insert(0, &l, 1500, " Y", " Y");
  top_insert(0, &l, 2, " Z", " Z");
  EXPECT_STREQ(l.slots[0].shown, " Z");
  EXPECT_STREQ(l.slots[1].shown, " X");
  EXPECT_STREQ(l.slots[2].shown, " Y");
  EXPECT_EQ(l.values[19], best_ratio_start);

  // Full list: the new entry pushes the last one out.
  top_reset(&l, 0);
  // Fills all places with 40 down to 21. The new 22 then stops behind the old 22 in place 18, and
  // 21 drops out.
  for (uint32_t v = 40; v > 20; --v) top_insert(1, &l, v, " N", " N");
  top_insert(1, &l, 22, " New", " New Full Name Twenty");
  EXPECT_EQ(l.values[18], 22u);
  EXPECT_STREQ(l.slots[19].shown, " New");
  EXPECT_STREQ(l.slots[19].real, " New Full Name Twenty");  // 21 characters kept
  EXPECT_EQ(l.values[19], 22u);
}

// Top Callers with two named users, a masked one and empty places, and no
// real-name rows, byte for byte.
TEST_F(TopListTest, TopCallersFileByteForByte) {
  TopList l;
  top_reset(&l, 0);
  set_slot(&l, 0, 42, " Ann Lee", " Ann Lee");
  set_slot(&l, 1, 7, " Bob", " Bob");
  set_slot(&l, 2, 3, "\xA0*****", " Carl");
  write_top_report(config, colours, "", 2, l);

  const Bytes shadow = code(0x08) + "\xB0\xB0\r\n";
  // The gap is the 15 blanks after "Name" and the 7 that pad "Calls" to 12.
  const Bytes heading = "  #  Name" + repeat(' ', 22) + "Calls ";
  // \x4B is 75, two columns of 37 and the bar between them; \x25 further down is 37.
  Bytes want = "\x0C" + code(0x09) + "\xDA\x19\xC4\x4B\xBF\r\n";
  want += "\xB3" + code(0x1E) + " Test BBS" + repeat(' ', 29) + code(0x1F) + repeat(' ', 25) +
          "Top Callers " + code(0x09) + "\xB3\r\n";
  // No colour code comes first, since the title line ended in the border colour.
  want += "\xC3\x19\xC4\x25\xC2\x19\xC4\x25\xB4" + shadow;
  want += code(0x09) + "\xB3" + code(0x1B) + heading + code(0x09) + "\xB3" + code(0x1B) + heading +
          code(0x09) + "\xB3" + shadow;
  want += code(0x09) + "\xC3\x19\xC4\x25\xC5\x19\xC4\x25\xB4" + shadow;

  // An empty name still has its separating blank. With " 0" that makes 3 of 32 visible characters,
  // so 29 dots follow.
  const Bytes empty = " " + code(0x02) + repeat('.', 29) + code(0x0A) + " 0 ";
  // Dots make up for the length of name and value: " Bob" and " 7" leave 25. The masked name shows
  // a plain blank for its 0xA0 marker, and its five stars are packed as one run.
  const Bytes left[3] = {
      " Ann Lee " + code(0x02) + repeat('.', 20) + code(0x0A) + " 42 ",
      " Bob " + code(0x02) + repeat('.', 25) + code(0x0A) + " 7 ",
      " " + repeat('*', 5) + " " + code(0x02) + repeat('.', 23) + code(0x0A) + " 3 ",
  };
  for (int i = 0; i < 10; ++i) {
    const Bytes no = i < 9 ? "  " + std::to_string(i + 1) + " " : " 10 ";
    // The entry in place 2 is the masked one and takes the rephiddenname colour.
    const uint8_t name_colour = i == 2 ? 0x0C : 0x0B;
    want += code(0x09) + "\xB3" + code(0x0E) + no + code(name_colour) + (i < 3 ? left[i] : empty);
    // Entries 11 to 20 stand in the right column and are all empty here.
    want += code(0x09) + "\xB3" + code(0x0E) + " " + std::to_string(i + 11) + " " + code(0x0B) + empty;
    want += code(0x09) + "\xB3" + shadow;
  }
  want += code(0x09) + "\xC0\x19\xC4\x25\xC1\x19\xC4\x25\xD9" + shadow;
  want += code(0x03) + "   " + code(0x08) + "\x19\xB0L\r\n";
  want += code(0x03) + code(0x4F) + "\x01" + code(0x07);

  const Bytes got = test::read_file("tx_calls.bbs");
  EXPECT_EQ(got, want) << show_bytes(got) << "\n" << show_bytes(want);
  EXPECT_EQ(static_cast<uint8_t>(l.slots[2].shown[0]), 0xA0);  // the mask flag survives
}

// Looks for the entry with a zero byte in the middle, which would cut it short if the text were
// handled as a C string. The 24 dots are 32 less 5 for " Ann " and 3 for " 42".
TEST_F(TopListTest, EmbeddedCodesCarryAnyAttribute) {
  // Attribute 0 inside the text must not end the entry; 0x10 stays bare.
  colours[colour::repdots] = 0x00;
  colours[colour::repdata] = 0x10;
  TopList l;
  top_reset(&l, 0);
  set_slot(&l, 0, 42, " Ann", " Ann");
  write_top_report(config, colours, "", 0, l);
  const Bytes got = test::read_file("tx_kuls.bbs");
  const Bytes entry =
      code(0x0B) + " Ann " + code(0x00) + repeat('.', 24) + "\x16\x01\x10 42 " + code(0x09) + "\xB3";
  EXPECT_NE(got.find(entry), std::string::npos) << show_bytes(got);
}

// Row 4 prints the value as it is and row 5 divides it by 1000. Empty places show their start
// value, 0:1 and 999999.999:1; of the latter the six nines are packed, while the three after the
// point are too few for a repeat code.
TEST_F(TopListTest, RatioFormats) {
  TopList worst, best;
  top_reset(&worst, 0);
  top_reset(&best, best_ratio_start);
  set_slot(&worst, 0, 3, " W", " W");
  set_slot(&best, 0, 1500, " B", " B");
  write_top_report(config, colours, "", 4, worst);
  write_top_report(config, colours, "", 5, best);
  const Bytes w = test::read_file("tx_wrati.bbs");
  const Bytes b = test::read_file("tx_brati.bbs");
  EXPECT_NE(w.find(" W " + code(0x02) + repeat('.', 25) + code(0x0A) + " 3:1 "), std::string::npos)
      << show_bytes(w);
  EXPECT_NE(w.find(" " + code(0x02) + repeat('.', 27) + code(0x0A) + " 0:1 "), std::string::npos);
  EXPECT_NE(b.find(" B " + code(0x02) + repeat('.', 21) + code(0x0A) + " 1.500:1 "), std::string::npos)
      << show_bytes(b);
  EXPECT_NE(b.find(" " + code(0x02) + repeat('.', 18) + code(0x0A) + " " + repeat('9', 6) + ".999:1 "),
            std::string::npos);
  EXPECT_NE(w.find("Worst File Ratio"), std::string::npos);
  EXPECT_NE(b.find(repeat(' ', 22) + "Ratio "), std::string::npos);
}

TEST_F(TopListTest, RealNameRowForAMaskedEntryUsesTheRealNameColour) {
  config.repprivilshowrealname = {10, 0};  // sysop: letter S
  TopList l;
  top_reset(&l, 0);
  set_slot(&l, 0, 9, " anna", " Anna");  // differs only in case: one row
  // Place 11 is the right half of the second line, so that line is doubled although its left half,
  // place 1, is empty.
  set_slot(&l, 11, 4, "\xA0***", " Sysop");
  write_top_report(config, colours, "", 1, l);
  const Bytes got = test::read_file("tx_kdls.bbs");
  const Bytes row1 = code(0x09) + "\xB3" + code(0x0E) + "  1 " + code(0x0B) + " anna ";
  const Bytes row2 =
      "\x10"
      "BS\x10"
      "XS" +
      code(0x09) + "\xB3" + code(0x0E) + "  2 ";
  const Bytes row2_real =
      "\x10"
      "LS" +
      code(0x09) + "\xB3" + code(0x0E) + "  2 ";
  EXPECT_NE(got.find(row1), std::string::npos) << show_bytes(got);
  EXPECT_NE(got.find(row2), std::string::npos) << show_bytes(got);
  EXPECT_NE(got.find(row2_real), std::string::npos) << show_bytes(got);
  // Three stars stay single bytes, unlike the five in the Top Callers test.
  EXPECT_NE(got.find(code(0x0C) + " *** "), std::string::npos);
  EXPECT_NE(got.find(code(0x0D) + " Sysop "), std::string::npos);
  // One doubled line gives three codes: B, X and L. The count holds because no colour in the
  // fixture is 0x10.
  EXPECT_EQ(std::count(got.begin(), got.end(), '\x10'), 3);
}

TEST_F(TopListTest, UnopenableFileWritesNothing) {
  TopList l;
  top_reset(&l, 0);
  write_top_report(config, colours, "no-such-dir/", 0, l);
  EXPECT_FALSE(test::file_exists("no-such-dir/tx_kuls.bbs"));
}

}  // namespace
}  // namespace tarvex
