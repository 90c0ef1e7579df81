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
  Bytes build(const std::function<void(DisplayWriter&)>& body) {
    Stream* s = stream_open("out.bbs", "wb", Share::deny_all);
    EXPECT_NE(s, nullptr);
    DisplayWriter w;
    EXPECT_EQ(dw_begin(w, s), 1);
    body(w);
    dw_end(w);
    stream_close(s);
    return test::read_file("out.bbs");
  }
};

struct PackCase {
  const char* name;
  std::function<void(DisplayWriter&)> body;
  Bytes want;
};

TEST_F(DisplayWriterTest, PacksLinesToExactBytes) {
  const PackCase cases[] = {
      {"three letters stay literal",
       [](DisplayWriter& w) {
         dw_write(w, "AAA");
         dw_newline(w);
       },
       "AAA\r\n"},
      {"four letters become a repeat",
       [](DisplayWriter& w) {
         dw_write(w, "AAAA");
         dw_newline(w);
       },
       "\x19"
       "A\x04\r\n"},
      {"37 line characters then text",
       [](DisplayWriter& w) {
         dw_repeat(w, 0xC4, 37);
         dw_write(w, "xy");
         dw_newline(w);
       },
       Bytes("\x19\xC4\x25xy\r\n")},
      {"literal repeat code of spaces passes unchanged",
       [](DisplayWriter& w) {
         dw_putc(w, 0x19);
         dw_putc(w, 0x20);
         dw_putc(w, 0x1A);
         dw_newline(w);
       },
       Bytes("\x19\x20\x1A\r\n")},
      {"literal box line passes unchanged",
       [](DisplayWriter& w) {
         dw_write(w, "\xDA\x19\xC4\x4B\xBF");
         dw_newline(w);
       },
       Bytes("\xDA\x19\xC4\x4B\xBF\r\n")},
      {"attribute 0x20 then four spaces",
       [](DisplayWriter& w) {
         dw_colour(w, 0x20);
         dw_write(w, "    ");
         dw_newline(w);
       },
       Bytes("\x16\x01\x20\x19\x20\x04\r\n")},
      {"attribute 0x20 then three spaces",
       [](DisplayWriter& w) {
         dw_colour(w, 0x20);
         dw_write(w, "   ");
         dw_newline(w);
       },
       Bytes("\x16\x01\x20\x20\x20\x20\r\n")},
      {"last line without CR LF ends in 0x01 and a colour code for 1",
       [](DisplayWriter& w) {
         dw_write(w, "ab");
         dw_putc(w, 0x01);
         dw_colour(w, 0x01);
       },
       Bytes("ab\x01\x16\x01\x01")},
      {"empty pending line adds nothing",
       [](DisplayWriter& w) {
         dw_write(w, "x");
         dw_newline(w);
       },
       "x\r\n"},
      {"nothing at all", [](DisplayWriter&) {}, ""},
      {"colour 7 twice gives one code",
       [](DisplayWriter& w) {
         dw_colour(w, 7);
         dw_colour(w, 7);
         dw_write(w, "z");
       },
       Bytes("\x16\x01\x07z")},
      {"colour 0x10 is written 0x10 0x90", [](DisplayWriter& w) { dw_colour(w, 0x10); },
       Bytes("\x16\x01\x10\x90")},
      {"first colour 0 of a file writes a code", [](DisplayWriter& w) { dw_colour(w, 0); },
       Bytes("\x16\x01\x00", 3)},
      {"colour 255 at the start writes nothing",
       [](DisplayWriter& w) {
         dw_colour(w, 255);
         dw_write(w, "q");
       },
       "q"},
      {"colour stays in force across lines",
       [](DisplayWriter& w) {
         dw_colour(w, 4);
         dw_write(w, "a");
         dw_newline(w);
         dw_colour(w, 4);
         dw_write(w, "b");
       },
       Bytes("\x16\x01\x04"
             "a\r\nb")},
      {"run of 255", [](DisplayWriter& w) { dw_repeat(w, '-', 255); }, Bytes("\x19-\xFF")},
      {"run of 256", [](DisplayWriter& w) { dw_repeat(w, '-', 256); }, Bytes("\x19-\xFF-")},
      {"run of 258", [](DisplayWriter& w) { dw_repeat(w, '-', 258); }, Bytes("\x19-\xFF---")},
      {"run of 259", [](DisplayWriter& w) { dw_repeat(w, '-', 259); }, Bytes("\x19-\xFF\x19-\x04")},
      {"run of 300", [](DisplayWriter& w) { dw_repeat(w, '-', 300); }, Bytes("\x19-\xFF\x19-\x2D")},
      {"run of 600", [](DisplayWriter& w) { dw_repeat(w, '-', 600); }, Bytes("\x19-\xFF\x19-\xFF\x19-\x5A")},
      {"runs stop at a colour code and restart after it",
       [](DisplayWriter& w) {
         dw_write(w, "*****");
         dw_colour(w, 9);
         dw_write(w, "*****");
       },
       Bytes("\x19*\x05\x16\x01\x09\x19*\x05")},
      {"colour code put into text literally is copied whole",
       [](DisplayWriter& w) { dw_write(w, "\x16\x01\x20    \x16\x01\x10\x90\x90\x90\x90\x90"); },
       Bytes("\x16\x01\x20\x19\x20\x04\x16\x01\x10\x90\x19\x90\x04")},
      {"0x16 bytes before a colour code",
       [](DisplayWriter& w) {
         dw_repeat(w, 0x16, 4);
         dw_colour(w, 2);
       },
       Bytes("\x19\x16\x04\x16\x01\x02")},
      {"runs never reach across a line end",
       [](DisplayWriter& w) {
         dw_write(w, "bb");
         dw_newline(w);
         dw_write(w, "bb");
       },
       "bb\r\nbb"},
      {"several CR LF runs",
       [](DisplayWriter& w) {
         dw_newline(w);
         dw_newline(w);
       },
       "\r\n\r\n"},
      {"dw_write stops at the maximum", [](DisplayWriter& w) { dw_write(w, "abcdef", 3); }, "abc"},
      {"dw_write of an empty string",
       [](DisplayWriter& w) {
         dw_write(w, "");
         dw_write(w, nullptr);
       },
       ""},
      {"dw_repeat of 0 and less",
       [](DisplayWriter& w) {
         dw_repeat(w, 'x', 0);
         dw_repeat(w, 'x', -5);
       },
       ""},
      {"dw_printf with a fraction and longs",
       [](DisplayWriter& w) { dw_printf(w, "%ld|%lu|%.3lf", -12L, 70123UL, 2.5); }, "-12|70123|2.500"},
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
    const Bytes got = build([&c](DisplayWriter& w) {
      dw_putc(w, '<');
      dw_decimal(w, c.v, c.width);
      dw_putc(w, '>');
    });
    EXPECT_EQ(got, std::string("<").append(c.want).append(">")) << c.v << " in " << c.width;
  }
}

TEST_F(DisplayWriterTest, LongPrintfAndLongFileComeOutWhole) {
  // Far beyond the old fixed buffers: a 5000-character printf and a file of
  // 40000 lines.
  std::string text;
  for (int i = 0; i < 5000; ++i) text.push_back(static_cast<char>('a' + i % 3));
  const Bytes got = build([&](DisplayWriter& w) {
    dw_printf(w, "<%s>", text.c_str());
    dw_newline(w);
    for (int i = 0; i < 40000; ++i) {
      dw_printf(w, "%s", row_text(i).c_str());
      dw_newline(w);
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
  DisplayWriter w;
  ASSERT_EQ(dw_begin(w, s), 1);
  dw_write(w, "hello");
  dw_newline(w);
  EXPECT_EQ(test::file_size("out.bbs"), 0);
  dw_end(w);
  EXPECT_EQ(test::read_file("out.bbs"), "hello\r\n");
  // dw_end does not close: the stream still takes writes.
  EXPECT_TRUE(stream_write(s, "!", 1));
  stream_close(s);
  EXPECT_EQ(test::read_file("out.bbs"), "hello\r\n!");
}

TEST_F(DisplayWriterTest, FailedBeginWritesNothingUntilTheNextBegin) {
  Stream* s = stream_open("out.bbs", "wb", Share::deny_all);
  ASSERT_NE(s, nullptr);
  DisplayWriter w;
  ASSERT_EQ(dw_begin(w, s), 1);
  dw_write(w, "first");
  // A second begin that fails drops the unfinished file and its stream.
  EXPECT_EQ(dw_begin(w, nullptr), 0);
  dw_write(w, "lost");
  dw_colour(w, 5);
  dw_newline(w);
  dw_end(w);
  stream_close(s);
  EXPECT_EQ(test::read_file("out.bbs"), "");
  EXPECT_FALSE(w.open);

  const Bytes got = build([](DisplayWriter& w) {
    dw_colour(w, 5);
    dw_write(w, "again");
  });
  EXPECT_EQ(show_bytes(got), show_bytes("\x16\x01\x05"
                                        "again"));
}

// A report that packs a part of a line itself must write what the packer
// would: every run length across the repeat limits, and both kinds of code.
TEST_F(DisplayWriterTest, RunAndColourCodesAreWhatThePackerWrites) {
  for (size_t n : {0, 1, 3, 4, 5, 254, 255, 256, 258, 259, 510, 511, 765, 766}) {
    for (uint8_t c : {uint8_t{' '}, uint8_t{0xC4}}) {
      const Bytes packed = build([&](DisplayWriter& w) {
        dw_putc(w, 'x');
        dw_repeat(w, c, static_cast<int>(n));
        dw_putc(w, 'y');
      });
      uint8_t own[800];
      Bytes want = "x";
      want.append(reinterpret_cast<const char*>(own), dw_run_code(c, n, own));
      want.push_back('y');
      EXPECT_EQ(show_bytes(want), show_bytes(packed)) << n << " of " << int{c};
    }
  }
  for (uint8_t attr : {uint8_t{0x00}, uint8_t{0x0F}, uint8_t{0x10}, uint8_t{0x16}, uint8_t{0x90}}) {
    const Bytes packed = build([&](DisplayWriter& w) { dw_colour(w, attr); });
    uint8_t own[4];
    const Bytes want(reinterpret_cast<const char*>(own), dw_colour_code(attr, own));
    EXPECT_EQ(show_bytes(want), show_bytes(packed)) << int{attr};
  }
}

// Bytes packed before go in after the line so far is packed, and the
// colour they leave in force is not coded again.
TEST_F(DisplayWriterTest, PackedBytesFollowThePackedLineAndSetTheColour) {
  const Bytes got = build([](DisplayWriter& w) {
    dw_write(w, "aaaa");
    const uint8_t part[] = {0x19, 'b', 9, 0x16, 0x01, 0x04};
    dw_put_packed(w, part, sizeof part, 0x04);
    dw_colour(w, 0x04);
    dw_write(w, "cccc");
    dw_newline(w);
  });
  EXPECT_EQ(show_bytes(got), show_bytes("\x19"
                                        "a\x04\x19"
                                        "b\x09\x16\x01\x04\x19"
                                        "c\x04\r\n"));
}

TEST_F(DisplayWriterTest, EveryFileStartsWithNoColourInForce) {
  build([](DisplayWriter& w) { dw_colour(w, 6); });
  const Bytes got = build([](DisplayWriter& w) { dw_colour(w, 6); });
  EXPECT_EQ(show_bytes(got), show_bytes("\x16\x01\x06"));
}

}  // namespace
}  // namespace tarvex
