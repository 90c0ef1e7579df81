/*
 * Pins the keyword table to its fixed numbers and checks the two lookups that work on it. The
 * table is read by index, so a word that moves is caught without the lookups. These get writable
 * arrays, since both lowercase their argument in place.
 */
#include "config/keyword_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace tarvex {
namespace {

TEST(KeywordTable, WordsStandAtTheirNumbers) {
  struct At {
    int n;
    const char* word;
  };
  // Samples from along the table, so an inserted word shows up: one added right after "white"
  // would move "on" from 72 to 73.
  const At expected[] = {
      {0, "callno"},
      {20, "calldrops"},
      {21, "callbbs"},
      {34, "repdots"},
      {49, "resetcolour"},
      {55, "repfromdate"},
      {56, "black"},
      {63, "lgrey"},
      {71, "white"},
      {72, "on"},
      {73, "blink"},
      {74, "calloptions"},
      {75, "twit"},
      {76, "a1"},
      {77, "disgrace"},
      {86, "a2"},
      {88, "hidden"},
      {89, "bbsname"},
      {98, "callnomore"},
      {99, "callprivilnewb"},
      {119, "repprivilshowrealname"},
      {122, "timeout"},
      {127, "lastcallers"},
      {135, "usagehrs"},
      {136, "#include"},
      {137, "no"},
      {151, "s"},
      {157, "drops"},
  };
  for (const At& a : expected) EXPECT_STREQ(keyword_table[a.n], a.word) << a.n;

  std::set<std::string> seen;
  for (int i = 0; i < keyword_count; ++i) {
    // A null entry ends the test here, since building a std::string from it is undefined.
    ASSERT_NE(keyword_table[i], nullptr) << i;
    EXPECT_TRUE(seen.insert(keyword_table[i]).second) << "twice: " << keyword_table[i];
  }
}

TEST(KeywordIndex, WholeWordInAnyCaseLoweredInPlace) {
  char a[] = "CallName";
  EXPECT_EQ(keyword_index(a), 1);
  EXPECT_STREQ(a, "callname");
  char b[] = "#INCLUDE";
  EXPECT_EQ(keyword_index(b), 136);
  char c[] = "callnam";
  EXPECT_EQ(keyword_index(c), -1);
  char d[] = "callnames";
  EXPECT_EQ(keyword_index(d), -1);
  char e[] = "";
  EXPECT_EQ(keyword_index(e), -1);
  // Bytes above 127 are code page 437 characters, never lowered.
  char f[] = "\x80S";
  EXPECT_EQ(keyword_index(f), -1);
  EXPECT_STREQ(f, "\x80s");
}

TEST(IsColour, OnlyTheSixteenColourNames) {
  // "white" is 71 and "on" 72, so the upper end of the colour range is tried from both sides.
  char black[] = "BLACK", white[] = "white", on[] = "on", callno[] = "callno", twit[] = "twit";
  EXPECT_TRUE(is_colour(black));
  EXPECT_TRUE(is_colour(white));
  EXPECT_FALSE(is_colour(on));
  EXPECT_FALSE(is_colour(callno));
  EXPECT_FALSE(is_colour(twit));
}

}  // namespace
}  // namespace tarvex
