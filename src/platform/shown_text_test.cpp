/*
 * Runs the filter over byte values 1 to 255, then the in-place form with a count shorter than its
 * text.
 */
#include "platform/shown_text.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

TEST(ShownTextTest, ControlBytesBecomeOneSubstituteEachAndTheRestStays) {
  std::string every;
  for (int c = 1; c < 256; ++c) every.push_back(static_cast<char>(c));
  const std::string shown = shown_text(every);
  ASSERT_EQ(shown.size(), every.size());
  for (size_t i = 0; i < every.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(every[i]);
    const char want = c < 0x20 || c == 0x7F ? '?' : every[i];
    EXPECT_EQ(shown[i], want) << "byte " << int{c};
  }
}

TEST(ShownTextTest, InPlaceStopsAtTheCount) {
  char text[] = "\x1B[2J\x07";
  // Covers ESC, '[' and '2' only, so the bell at index 4 must survive although it is a control
  // byte.
  make_shown(text, 3);
  EXPECT_EQ(std::string(text, 5), std::string("?[2J\x07"));
}

}  // namespace
}  // namespace tarvex
