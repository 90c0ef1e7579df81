/*
 * Feeds small hand-written byte strings to read_display and compares the screens, rows and cells
 * that come back. Input goes in through read, which sets the caller's level and show_all; lines_of
 * and text_of turn rows into plain strings, while attributes and flags are checked on the cells
 * themselves. A literal is split where a hex escape would otherwise swallow the next letter:
 * "\x1E" and "A" joined in one literal would be read as the escape 0x1EA. The level helpers are
 * tested alone and through the rows show_all marks.
 */
#include "display/display_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvex {
namespace {

using namespace std::string_literals;

// The size comes from the string, not from a terminator, so a zero byte inside a file reaches the
// reader. A literal holding one needs the s suffix, or the conversion to std::string stops there.
DisplayView read(const std::string& bytes, int level = 2, bool all = false) {
  ReadOptions opt;
  opt.level = level;
  opt.show_all = all;
  return read_display(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), opt);
}

std::string text_of(const ScreenRow& row) {
  std::string s;
  for (const Cell& c : row.cells) s += static_cast<char>(c.ch);
  return s;
}

// The at() throws for a screen that does not exist, so a wrong screen count fails the test instead
// of reading past the vector.
std::vector<std::string> lines_of(const DisplayView& v, size_t screen = 0) {
  std::vector<std::string> out;
  for (const ScreenRow& row : v.screens.at(screen).rows) out.push_back(text_of(row));
  return out;
}

TEST(DisplayReader, ColourCodesAndRepeatsFillTheCells) {
  DisplayView v = read(
      "\x0C\x16\x01\x1E"
      "A\x19\xC4\x05\x16\x01\x10\x90"
      "B\r\n"
      "\x16\x01\x8F"
      "C\x16\x01\x10\x8F"
      "D\x19\x20\x03"
      "E"s);
  ASSERT_EQ(v.screens.size(), 1u);
  ASSERT_EQ(v.screens[0].rows.size(), 2u);
  const auto& r0 = v.screens[0].rows[0].cells;
  // One A, five 0xC4 from the repeat and one B; the CR LF takes no cell.
  ASSERT_EQ(r0.size(), 7u);
  EXPECT_EQ(r0[0].ch, 'A');
  EXPECT_EQ(r0[0].attr, 0x1E);
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(r0[k].ch, 0xC4);
    EXPECT_EQ(r0[k].attr, 0x1E);
  }
  EXPECT_EQ(r0[6].ch, 'B');
  EXPECT_EQ(r0[6].attr, 0x10);  // 0x10 comes escaped as 0x10 0x90
  const auto& r1 = v.screens[0].rows[1].cells;
  ASSERT_EQ(text_of(v.screens[0].rows[1]), "CD   E");
  EXPECT_EQ(r1[0].attr, 0x8F);  // blink kept when coded directly
  EXPECT_EQ(r1[1].attr, 0x0F);  // after 0x10 only the low seven bits count
  EXPECT_EQ(r1[5].attr, 0x0F);
  EXPECT_EQ(v.unknown_bytes, 0u);
}

TEST(DisplayReader, RepeatCountsOfZeroAndTheFullByte) {
  // The count 0 drops the x altogether, leaving "ab" in front of the 255 y: 78 fill the first row,
  // 160 the next two, and 17 are left for the fourth.
  DisplayView v = read(
      "a\x19x\x00"
      "b\x19y\xFF"s);
  ASSERT_EQ(v.screens[0].rows.size(), 4u);  // 2 + 255 characters wrap over four rows
  EXPECT_EQ(text_of(v.screens[0].rows[0]), "ab" + std::string(78, 'y'));
  EXPECT_EQ(text_of(v.screens[0].rows[3]), std::string(255 - 78 - 160, 'y'));
}

TEST(DisplayReader, LinesWrapOnlyWhenAnotherCharacterComes) {
  // The 80th character fills the row but does not wrap it, so the CR LF that follows ends this
  // same row and no empty one appears before "y".
  DisplayView full = read(std::string(80, 'x') + "\r\ny");
  EXPECT_EQ(lines_of(full), (std::vector<std::string>{std::string(80, 'x'), "y"}));
  DisplayView over = read(std::string(81, 'x'));
  EXPECT_EQ(lines_of(over), (std::vector<std::string>{std::string(80, 'x'), "x"}));
}

// A top-list row with its real-name variant, as the reports write it.
const std::string variant_file =
    "top\r\n\x10"
    "BS\x10XS"
    "alias row\r\n\x10LS"
    "real row\r\nbottom";

// B lets a level and those below it through, X all but that level, so BS and XS on one line
// together mean below sysop. LS takes sysop and up, which leaves each caller exactly one of the
// two rows. The hidden row takes its line end with it, or a blank row would show.
TEST(DisplayReader, PrivilegeCodesShowEachCallerOneVariant) {
  struct Case {
    const char* level;
    std::vector<std::string> lines;
  } cases[] = {
      {"twit", {"top", "alias row", "bottom"}},      {"normal", {"top", "alias row", "bottom"}},
      {"asstsysop", {"top", "alias row", "bottom"}}, {"sysop", {"top", "real row", "bottom"}},
      {"hidden", {"top", "real row", "bottom"}},
  };
  for (const Case& c : cases) {
    int level = 0;
    ASSERT_TRUE(level_by_name(c.level, &level));
    EXPECT_EQ(lines_of(read(variant_file, level)), c.lines) << c.level;
  }
}

TEST(DisplayReader, EachTestAgainstEachSideOfItsLevel) {
  struct Case {
    const char* code;
    int level;
    bool shown;
  } cases[] = {
      {"BN", 1, true},  {"BN", 2, true},   {"BN", 3, false}, {"XN", 2, false}, {"XN", 1, true},
      {"XN", 10, true}, {"LN", 1, false},  {"LN", 2, true},  {"LN", 11, true}, {"BT", -2, true},
      {"BT", 0, false}, {"LH", 10, false}, {"LH", 11, true}, {"Ls", 10, true}, {"LA", 8, true},
  };
  // The codes are tried at and beside their level: BN shows at 1 and 2 but not at 3, LN at 2 but
  // not at 1, XN on both sides but not at 2. "Ls" checks that a small privilege letter counts as
  // well.
  for (const Case& c : cases) {
    std::string file = std::string("\x10") + c.code + "secret\r\nplain";
    std::vector<std::string> want =
        c.shown ? std::vector<std::string>{"secret", "plain"} : std::vector<std::string>{"plain"};
    EXPECT_EQ(lines_of(read(file, c.level)), want) << c.code << " at " << c.level;
  }
}

TEST(DisplayReader, HiddenLineIsSkippedCodeByCodeAndObeysNothing) {
  // The colour code's attribute and the repeat's character are CR bytes:
  // they must not end the hidden line early, and the colour is not taken.
  std::string file =
      "\x10LS"
      "\x16\x01\x0D"
      "x\x19\x0D\x05"
      "y\x0C\x01\r\nnext"s;
  DisplayView v = read(file, 2);
  // The hidden line also holds a clear-screen and a Press-ENTER byte; obeyed, they would add a
  // screen or a prompt text.
  ASSERT_EQ(v.screens.size(), 1u);
  EXPECT_EQ(lines_of(v), (std::vector<std::string>{"next"}));
  // Still the starting attribute: the hidden colour code would have made it 0x0D, the hidden
  // clear-screen 0x03.
  EXPECT_EQ(v.screens[0].rows[0].cells[0].attr, 0x07);
}

TEST(DisplayReader, ShowAllKeepsEveryVariantAndMarksWhoSeesIt) {
  // Level 2 alone would hide the real-name row; show_all overrides that and puts the condition
  // into seen_by instead. The mark must end with its line, so "bottom" is for everybody again.
  DisplayView v = read(variant_file, 2, true);
  ASSERT_EQ(lines_of(v), (std::vector<std::string>{"top", "alias row", "real row", "bottom"}));
  const auto& rows = v.screens[0].rows;
  EXPECT_EQ(describe_levels(rows[0].seen_by), "");
  EXPECT_EQ(describe_levels(rows[1].seen_by), "< sysop");
  EXPECT_EQ(describe_levels(rows[2].seen_by), ">= sysop");
  EXPECT_EQ(describe_levels(rows[3].seen_by), "");
}

TEST(DisplayReader, DescribingSetsOfLevels) {
  EXPECT_EQ(describe_levels(every_level), "");
  EXPECT_EQ(describe_levels(0), "nobody");
  EXPECT_EQ(describe_levels(level_bit(2)), "= normal");
  EXPECT_EQ(describe_levels(every_level & ~level_bit(2)), "!= normal");
  // Level -1 is left out of the set, yet the answer is still "< normal": a level without a name
  // does not spoil the short form.
  EXPECT_EQ(describe_levels(level_bit(-2) | level_bit(0) | level_bit(1)), "< normal");
  EXPECT_EQ(describe_levels(level_bit(2) | level_bit(10)), "normal,sysop");
}

TEST(DisplayReader, CodesCutShortByTheEndOfTheFileAreShown) {
  const std::string tails[] = {
      std::string("\x16", 1),
      std::string("\x16\x01", 2),
      std::string("\x16\x01\x10", 3),
      std::string("\x19", 1),
      std::string("\x19\xC4", 2),
      std::string("\x10", 1),
      std::string("\x10"
                  "B",
                  2),
  };
  for (const std::string& tail : tails) {
    DisplayView v = read("ok" + tail);
    ASSERT_EQ(v.screens[0].rows.size(), 1u) << tail.size();
    const auto& cells = v.screens[0].rows[0].cells;
    // One cell for each byte of the cut code. The 0x01 after a lone 0x16 must come out as a glyph
    // too, not as the Press-ENTER prompt.
    ASSERT_EQ(cells.size(), 2 + tail.size());
    EXPECT_EQ(cells[0].ch, 'o');
    for (size_t k = 0; k < tail.size(); ++k) EXPECT_EQ(cells[2 + k].ch, static_cast<uint8_t>(tail[k]));
    EXPECT_TRUE(cells[2].flags & cell_unknown);
  }
}

TEST(DisplayReader, UnknownCodesAreShownAndReadingGoesOn) {
  DisplayView v = read(
      "\x10QN"
      "a\x16\x02"
      "b\x1B[0m\x07"
      "c"s);
  EXPECT_EQ(lines_of(v), (std::vector<std::string>{"\x10QNa\x16\x02"
                                                   "b\x1B[0m\x07"
                                                   "c"}));
  const auto& cells = v.screens[0].rows[0].cells;
  EXPECT_TRUE(cells[0].flags & cell_unknown);
  // Q is no privilege test, so only the 0x10 is unknown and reading resumes right behind it, with
  // Q and N as ordinary text.
  EXPECT_FALSE(cells[1].flags & cell_unknown);
  EXPECT_EQ(v.unknown_bytes, 5u);  // 10, 16, 02, 1B, 07
}

TEST(DisplayReader, ClearScreenPromptsAndMoreOff) {
  DisplayView v = read(
      "\x0C\x0B"
      "one\r\n\x04\x0C"
      "two\x01\x16\x01\x07"s);
  EXPECT_TRUE(v.more_off);
  ASSERT_EQ(v.screens.size(), 2u);  // the opening clear makes no empty screen
  EXPECT_EQ(lines_of(v, 0), (std::vector<std::string>{"one", more_prompt_text}));
  // The colour code after the prompt has no character behind it and so leaves no cell.
  EXPECT_EQ(lines_of(v, 1), (std::vector<std::string>{std::string("two") + press_enter_text}));
  EXPECT_TRUE(v.screens[0].rows[1].cells[0].flags & cell_prompt);
  EXPECT_EQ(v.screens[1].rows[0].cells[0].attr, 0x03);  // a clear screen leaves cyan
  EXPECT_FALSE(read("plain").more_off);
}

TEST(DisplayReader, LevelNames) {
  int level = 99;
  EXPECT_TRUE(level_by_name("AsstSysop", &level));
  EXPECT_EQ(level, 8);
  EXPECT_TRUE(level_by_name("twit", &level));
  EXPECT_EQ(level, -2);
  // Levels -1 and 9 have "" as their name, but an empty name must not find either of them.
  EXPECT_FALSE(level_by_name("", &level));
  EXPECT_FALSE(level_by_name("root", &level));
  // Wrapped in std::string so that the texts are compared, not the pointers.
  EXPECT_EQ(std::string(level_name(11)), "hidden");
  EXPECT_EQ(std::string(level_name(9)), "");
}

}  // namespace
}  // namespace tarvex
