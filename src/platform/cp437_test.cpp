/*
 * Checks the code page table for distinct glyphs and known values, and the UTF-8 encoder at each
 * length from one to four bytes.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace tarvex {
namespace {

TEST(Cp437, EveryByteButNulHasItsOwnGlyph) {
  std::set<char32_t> seen;
  // Byte 0 is left out because it maps to a space, as 0x20 does. The counter is an int, since a
  // uint8_t would wrap before reaching 256.
  for (int b = 1; b < 256; ++b) seen.insert(cp437_to_unicode(static_cast<uint8_t>(b)));
  EXPECT_EQ(seen.size(), 255u);
}

TEST(Cp437, GlyphsOfTheBytesReportsUse) {
  struct Case {
    uint8_t byte;
    char32_t code;
  } cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x10, U'\u25BA'}, {0x7F, U'\u2302'}, {'A', U'A'},
      {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xBF, U'\u2510'}, {0xC0, U'\u2514'}, {0xC1, U'\u2534'},
      {0xC2, U'\u252C'}, {0xC3, U'\u251C'}, {0xC4, U'\u2500'}, {0xC5, U'\u253C'}, {0xD9, U'\u2518'},
      {0xDA, U'\u250C'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437_to_unicode(c.byte), c.code) << int(c.byte);
}

// The four codes take 1, 2, 3 and 4 bytes in that order.
TEST(Cp437, Utf8OfOneToFourBytes) {
  std::string out;
  append_utf8(out, U'A');
  append_utf8(out, U'\u00DF');
  append_utf8(out, U'\u2500');
  append_utf8(out, U'\U0001F600');
  EXPECT_EQ(out, "A\xC3\x9F\xE2\x94\x80\xF0\x9F\x98\x80");
  std::string box;
  append_cp437(box, 0xDA);
  EXPECT_EQ(box, "\xE2\x94\x8C");
}

}  // namespace
}  // namespace tarvex
