/*
 * Checks the three output forms of console_put by replacing the platform's console calls with
 * recorders. Each test sets kind, sends the same line and compares what arrived and on which
 * stream.
 */
#include "platform/console_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace tarvex {
namespace {

// These are globals because the platform entries are plain function pointers, to which only
// lambdas without captures convert.
ConsoleText kind;
std::string bytes_seen;
std::u16string wide_seen;
int stream_seen;

class ConsolePut : public ::testing::Test {
 protected:
  void SetUp() override {
    // The whole seam is copied and put back in TearDown, so the fakes do not reach later tests.
    saved_ = platform;
    bytes_seen.clear();
    wide_seen.clear();
    stream_seen = 0;
    platform.console_text = [](int) { return kind; };
    platform.console_write = [](int s, const void* b, uint64_t n) {
      stream_seen = s;
      bytes_seen.append(static_cast<const char*>(b), n);
    };
    platform.console_write_utf16 = [](int s, const char16_t* t, uint64_t n) {
      stream_seen = s;
      wide_seen.append(t, n);
    };
  }
  void TearDown() override { platform = saved_; }
  Platform saved_;
};

// A bullet line with a frame piece, a carriage return and a backspace: the
// control bytes stay controls, the rest becomes the glyph.
const char line[] = "\xFE Ok\r\b\xC4\xB3\n";

TEST_F(ConsolePut, BytesGoOutAsTheyAre) {
  kind = ConsoleText::bytes;
  // The size less one leaves out the terminating NUL, which would otherwise be sent as a byte.
  console_put(2, line, sizeof line - 1);
  EXPECT_EQ(stream_seen, 2);
  EXPECT_EQ(bytes_seen, std::string(line));
}

TEST_F(ConsolePut, UtfEightTerminalGetsTheGlyphs) {
  kind = ConsoleText::utf8;
  console_put(1, line, sizeof line - 1);
  EXPECT_EQ(stream_seen, 1);
  EXPECT_EQ(bytes_seen, "\xE2\x96\xA0 Ok\r\b\xE2\x94\x80\xE2\x94\x82\n");
}

TEST_F(ConsolePut, WideConsoleGetsTheGlyphsInUtf16) {
  kind = ConsoleText::utf16;
  console_put(2, line, sizeof line - 1);
  EXPECT_EQ(stream_seen, 2);
  EXPECT_EQ(wide_seen, u"\u25A0 Ok\r\b\u2500\u2502\n");
  EXPECT_TRUE(bytes_seen.empty());
}

}  // namespace
}  // namespace tarvex
