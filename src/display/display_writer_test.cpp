#include "display/display_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "test_support.h"

namespace tarvex {
namespace {

using test::Bytes;
using test::show_bytes;

class DisplayWriterTest : public test::InTempDir {
 protected:
  // Builds one file with `body` between dw_begin and dw_end.
  Bytes build(const std::function<void()>& body) {
    Stream* s = stream_open("out.bbs", "wb", Share::deny_all);
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(dw_begin(s), 1);
    body();
    dw_end();
    stream_close(s);
    return test::read_file("out.bbs");
  }
};

struct PackCase {
  const char* name;
  std::function<void()> body;
  Bytes want;
};

TEST_F(DisplayWriterTest, PacksLinesToExactBytes) {
  const PackCase cases[] = {
      {"three letters stay literal",
       [] {
         dw_write("AAA");
         dw_newline();
       },
       "AAA\r\n"},
      {"four letters become a repeat",
       [] {
         dw_write("AAAA");
         dw_newline();
       },
       "\x19"
       "A\x04\r\n"},
      {"37 line characters then text",
       [] {
         dw_repeat(0xC4, 37);
         dw_write("xy");
         dw_newline();
       },
       Bytes("\x19\xC4\x25xy\r\n")},
      {"literal repeat code of spaces passes unchanged",
       [] {
         dw_putc(0x19);
         dw_putc(0x20);
         dw_putc(0x1A);
         dw_newline();
       },
       Bytes("\x19\x20\x1A\r\n")},
      {"literal box line passes unchanged",
       [] {
         dw_write("\xDA\x19\xC4\x4B\xBF");
         dw_newline();
       },
       Bytes("\xDA\x19\xC4\x4B\xBF\r\n")},
      {"attribute 0x20 then four spaces",
       [] {
         dw_colour(0x20);
         dw_write("    ");
         dw_newline();
       },
       Bytes("\x16\x01\x20\x19\x20\x04\r\n")},
      {"attribute 0x20 then three spaces",
       [] {
         dw_colour(0x20);
         dw_write("   ");
         dw_newline();
       },
       Bytes("\x16\x01\x20\x20\x20\x20\r\n")},
      {"last line without CR LF ends in 0x01 and a colour code for 1",
       [] {
         dw_write("ab");
         dw_putc(0x01);
         dw_colour(0x01);
       },
       Bytes("ab\x01\x16\x01\x01")},
      {"empty pending line adds nothing",
       [] {
         dw_write("x");
         dw_newline();
       },
       "x\r\n"},
      {"nothing at all", [] {}, ""},
      {"colour 7 twice gives one code",
       [] {
         dw_colour(7);
         dw_colour(7);
         dw_write("z");
       },
       Bytes("\x16\x01\x07z")},
      {"colour 0x10 is written 0x10 0x90", [] { dw_colour(0x10); }, Bytes("\x16\x01\x10\x90")},
      {"first colour 0 of a file writes a code", [] { dw_colour(0); }, Bytes("\x16\x01\x00", 3)},
      {"colour 255 at the start writes nothing",
       [] {
         dw_colour(255);
         dw_write("q");
       },
       "q"},
      {"colour stays in force across lines",
       [] {
         dw_colour(4);
         dw_write("a");
         dw_newline();
         dw_colour(4);
         dw_write("b");
       },
       Bytes("\x16\x01\x04"
             "a\r\nb")},
      {"run of 255", [] { dw_repeat('-', 255); }, Bytes("\x19-\xFF")},
      {"run of 256", [] { dw_repeat('-', 256); }, Bytes("\x19-\xFF-")},
      {"run of 258", [] { dw_repeat('-', 258); }, Bytes("\x19-\xFF---")},
      {"run of 259", [] { dw_repeat('-', 259); }, Bytes("\x19-\xFF\x19-\x04")},
      {"run of 300", [] { dw_repeat('-', 300); }, Bytes("\x19-\xFF\x19-\x2D")},
      {"run of 600", [] { dw_repeat('-', 600); }, Bytes("\x19-\xFF\x19-\xFF\x19-\x5A")},
      {"runs stop at a colour code and restart after it",
       [] {
         dw_write("*****");
         dw_colour(9);
         dw_write("*****");
       },
       Bytes("\x19*\x05\x16\x01\x09\x19*\x05")},
      {"colour code put into text literally is copied whole",
       [] { dw_write("\x16\x01\x20    \x16\x01\x10\x90\x90\x90\x90\x90"); },
       Bytes("\x16\x01\x20\x19\x20\x04\x16\x01\x10\x90\x19\x90\x04")},
      {"0x16 bytes before a colour code",
       [] {
         dw_repeat(0x16, 4);
         dw_colour(2);
       },
       Bytes("\x19\x16\x04\x16\x01\x02")},
      {"runs never reach across a line end",
       [] {
         dw_write("bb");
         dw_newline();
         dw_write("bb");
       },
       "bb\r\nbb"},
      {"several CR LF runs",
       [] {
         dw_newline();
         dw_newline();
       },
       "\r\n\r\n"},
      {"dw_write stops at the maximum", [] { dw_write("abcdef", 3); }, "abc"},
      {"dw_write of an empty string",
       [] {
         dw_write("");
         dw_write(nullptr);
       },
       ""},
      {"dw_repeat of 0 and less",
       [] {
         dw_repeat('x', 0);
         dw_repeat('x', -5);
       },
       ""},
      {"dw_printf with a fraction and longs", [] { dw_printf("%ld|%lu|%.3lf", -12L, 70123UL, 2.5); },
       "-12|70123|2.500"},
  };
  for (const auto& c : cases) {
    const Bytes got = build(c.body);
    EXPECT_EQ(show_bytes(got), show_bytes(c.want)) << c.name;
  }
}

// A line for row i in which no two neighbouring bytes are equal: digits
// alternate between lower and upper case letters.
std::string row_text(int i) {
  std::string t = std::to_string(i);
  for (size_t k = 0; k < t.size(); ++k) t[k] = static_cast<char>((k % 2 ? 'A' : 'a') + (t[k] - '0'));
  return t;
}

// dw_decimal stands in for "%*lld": right-aligned, widened by long numbers
// and signs, never cut.  Written between letters so no run can form.
TEST_F(DisplayWriterTest, DecimalsAreRightAlignedAndNeverCut) {
  struct Case {
    int64_t v;
    int width;
    const char* want;
  };
  const Case cases[] = {
      {0, 3, "  0"},     {7, 3, "  7"},       {42, 3, " 42"},
      {102, 3, "102"},   {12345, 3, "12345"}, {-5, 3, " -5"},
      {-123, 3, "-123"}, {5, 0, "5"},         {-9223372036854775807 - 1, 3, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    const Bytes got = build([&c] {
      dw_putc('<');
      dw_decimal(c.v, c.width);
      dw_putc('>');
    });
    EXPECT_EQ(got, std::string("<").append(c.want).append(">")) << c.v << " in " << c.width;
  }
}

TEST_F(DisplayWriterTest, LongPrintfAndLongFileComeOutWhole) {
  // Far beyond the old fixed buffers: a 5000-character printf and a file of
  // 40000 lines.
  std::string text;
  for (int i = 0; i < 5000; ++i) text.push_back(static_cast<char>('a' + i % 3));
  const Bytes got = build([&] {
    dw_printf("<%s>", text.c_str());
    dw_newline();
    for (int i = 0; i < 40000; ++i) {
      dw_printf("%s", row_text(i).c_str());
      dw_newline();
    }
  });
  Bytes want = "<" + text + ">\r\n";
  for (int i = 0; i < 40000; ++i) want += row_text(i) + "\r\n";
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

TEST_F(DisplayWriterTest, WritesNothingBeforeDwEndAndAllInOneWrite) {
  // Deny write only: the test reads the file while the stream is open, and
  // Windows enforces the sharing against the test as well.
  Stream* s = stream_open("out.bbs", "wb", Share::deny_write);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(dw_begin(s), 1);
  dw_write("hello");
  dw_newline();
  EXPECT_EQ(test::file_size("out.bbs"), 0);
  dw_end();
  EXPECT_EQ(test::read_file("out.bbs"), "hello\r\n");
  // dw_end does not close: the stream still takes writes.
  EXPECT_TRUE(stream_write(s, "!", 1));
  stream_close(s);
  EXPECT_EQ(test::read_file("out.bbs"), "hello\r\n!");
}

TEST_F(DisplayWriterTest, FailedBeginWritesNothingUntilTheNextBegin) {
  Stream* s = stream_open("out.bbs", "wb", Share::deny_all);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(dw_begin(s), 1);
  dw_write("first");
  // A second begin that fails drops the unfinished file and its stream.
  EXPECT_EQ(dw_begin(nullptr), 0);
  dw_write("lost");
  dw_colour(5);
  dw_newline();
  dw_end();
  stream_close(s);
  EXPECT_EQ(test::read_file("out.bbs"), "");
  EXPECT_FALSE(display.open);

  const Bytes got = build([] {
    dw_colour(5);
    dw_write("again");
  });
  EXPECT_EQ(show_bytes(got), show_bytes("\x16\x01\x05"
                                        "again"));
}

TEST_F(DisplayWriterTest, EveryFileStartsWithNoColourInForce) {
  build([] { dw_colour(6); });
  const Bytes got = build([] { dw_colour(6); });
  EXPECT_EQ(show_bytes(got), show_bytes("\x16\x01\x06"));
}

}  // namespace
}  // namespace tarvex
