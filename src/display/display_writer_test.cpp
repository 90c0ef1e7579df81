#include "display/display_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "display/line_packer.h"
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

TEST_F(DisplayWriterTest, EveryFileStartsWithNoColourInForce) {
  build([](DisplayWriter& w) { dw_colour(w, 6); });
  const Bytes got = build([](DisplayWriter& w) { dw_colour(w, 6); });
  EXPECT_EQ(show_bytes(got), show_bytes("\x16\x01\x06"));
}

// A step of a line put together either way: a colour, a text or a run.
struct LineStep {
  char kind;  // 'c' colour, 't' text, 'r' run of `count` bytes `byte`
  uint8_t byte;
  int count;
  const char* text;
};

LineStep colour(uint8_t a) { return {'c', a, 0, nullptr}; }
LineStep text(const char* t) { return {'t', 0, 0, t}; }
LineStep run(char b, int n) { return {'r', static_cast<uint8_t>(b), n, nullptr}; }

// A line packed as it is put together comes out as dw_pack_line packs the
// same line spelt out: runs that go on across texts, padding and elided
// colour codes, runs at the code limits, and the 4-byte code of 0x10.
TEST_F(DisplayWriterTest, LinesPackedAsTheyComeMatchTheLinesPackedWhole) {
  struct Case {
    const char* name;
    std::vector<LineStep> steps;
  };
  const Case cases[] = {
      {"text ending in spaces, then padding", {colour(7), text("Ann  "), run(' ', 3), colour(9), text("x")}},
      {"padding, then text starting in spaces", {run(' ', 2), text("  Ely"), run(' ', 1)}},
      {"three and four equal bytes in a text", {text("a111b2222c"), text("33"), text("3")}},
      {"runs at 255, 256, 258 and 259",
       {run('-', 255), colour(1), run('-', 256), colour(2), run('-', 250), text("--------"), colour(3),
        run('=', 259)}},
      {"a run spread over many texts", {text("*"), text("**"), run('*', 1), text("*x")}},
      {"an elided colour code joins the runs", {colour(5), run(' ', 2), colour(5), run(' ', 2), text("!")}},
      {"a code whose attribute is the byte around it", {run(' ', 3), colour(0x20), run(' ', 3), text("  ")}},
      {"the 4-byte code of 0x10 beside 0x90 bytes",
       {text("\x90\x90"), colour(0x10), text("\x90\x90\x90\x90"), colour(0x19), text("\x19\x19\x19\x19")}},
      {"empty texts and runs of 0", {text(""), run('z', 0), text("zz"), text(""), run('z', 2)}},
      {"a long text without runs", {text("The quick brown fox jumps over the lazy dog, 0123456789")}},
      {"a text of one repeated byte", {text("\xB0\xB0\xB0\xB0\xB0\xB0")}},
  };
  // Texts of 8 bytes and more are looked at 8 bytes a read: a run of four
  // (or only three) at every place in texts of 8 to 20 bytes, before a
  // different last byte.
  std::vector<std::string> texts;
  for (size_t n = 8; n <= 20; ++n)
    for (size_t at = 0; at + 4 < n; ++at)
      for (size_t len : {3, 4}) {
        std::string t = std::string("abcdefghijklmnopqrstu").substr(0, n);
        t.replace(at, len, len, '#');
        texts.push_back(t);
      }
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const std::string& t : texts) all.push_back({t.c_str(), {colour(7), text(t.c_str()), run(' ', 2)}});
  for (const Case& c : all) {
    std::vector<LineStep> steps = c.steps;
    steps.push_back(text("\r\n"));
    const Bytes whole = build([&](DisplayWriter& w) {
      for (const LineStep& s : steps) {
        if (s.kind == 'c') dw_colour(w, s.byte);
        if (s.kind == 't') dw_write(w, s.text);
        if (s.kind == 'r') dw_repeat(w, s.byte, s.count);
      }
      dw_pack_line(w);
    });
    const Bytes packed = build([&](DisplayWriter& w) {
      size_t size = 0;
      for (const LineStep& s : steps)
        size += s.kind == 't' ? std::strlen(s.text) : s.kind == 'r' ? static_cast<size_t>(s.count) : 4;
      LinePacker p = lp_begin(w, size);
      for (const LineStep& s : steps) {
        if (s.kind == 'c') lp_colour(p, s.byte);
        if (s.kind == 't') lp_write(p, reinterpret_cast<const uint8_t*>(s.text), std::strlen(s.text));
        if (s.kind == 'r') lp_repeat(p, s.byte, static_cast<size_t>(s.count));
      }
      lp_end(w, p);
    });
    EXPECT_EQ(show_bytes(packed), show_bytes(whole)) << c.name;
  }
}

std::vector<uint64_t> write_sizes;

// The packed file goes to the stream in blocks as it fills, not in one write
// at the end: a line that does not fit waits for the next block, one longer
// than a block is written whole, and what the file gets is the file entire.
TEST_F(DisplayWriterTest, TheFileGoesOutInBlocksAsItFills) {
  write_sizes.clear();
  platform.write_file = [](int fd, const void* buf, uint64_t n) {
    write_sizes.push_back(n);
    return native_platform().write_file(fd, buf, n);
  };
  Stream* s = stream_open("out.bbs", "wb", Share::deny_write);
  ASSERT_NE(s, nullptr);
  DisplayWriter w;
  ASSERT_EQ(dw_begin(w, s), 1);
  Bytes want;
  // Lines of 1 to 199 bytes, so that the block ends fall anywhere.
  for (int i = 0; want.size() < 3 * dw_block_size; ++i) {
    const std::string t = row_text(i) + std::string(static_cast<size_t>(i % 197), '.');
    dw_write(w, t.c_str(), t.size());
    dw_newline(w);
    want += (i % 197 >= 4 ? row_text(i) + Bytes("\x19.") + static_cast<char>(i % 197) : t) + "\r\n";
  }
  EXPECT_GE(write_sizes.size(), 2u);
  EXPECT_GT(test::file_size("out.bbs"), 0);
  for (size_t i = 0; i < dw_block_size + 1000; i += 2) {
    const char* pair = i % 4 ? "qw" : "Qw";
    dw_write(w, pair);
    want += pair;
  }
  dw_newline(w);
  want += "\r\n";
  dw_write(w, "end");
  want += "end";
  dw_end(w);
  stream_close(s);
  const Bytes got = test::read_file("out.bbs");
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
  // Every write is a block or less, but for the one of the long line.
  size_t over = 0;
  for (uint64_t n : write_sizes) over += n > dw_block_size;
  EXPECT_EQ(over, 1u);
}

}  // namespace
}  // namespace tarvex
