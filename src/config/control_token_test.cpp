/*
 * Checks how bytes of a control file become tokens and how a token becomes a number or a yes. The
 * ReadToken cases write their bytes to a file in a temporary directory and read it back through
 * tokens_of, which collects texts and line numbers until the empty token. The conversions are
 * called directly on strings.
 */
#include "config/control_token.h"

#include <string>
#include <vector>

#include "log/log_writer.h"
#include "test_support.h"

namespace tarvex {
namespace {

struct Read {
  std::string text;
  int line;
};

// Every token of `bytes`, with its line, up to the empty token.
std::vector<Read> tokens_of(const std::string& bytes) {
  EXPECT_TRUE(test::write_file("t.ctl", bytes));
  Stream* s = stream_open("t.ctl", "rb", Share::deny_none);
  EXPECT_NE(s, nullptr);
  ControlSource src;
  source_begin(&src, s);
  ControlToken tok;
  std::vector<Read> out;
  // The bound keeps a reader that never reports the end from hanging the test.
  for (int guard = 0; guard < 1000; ++guard) {
    read_token(&src, &tok);
    if (tok.length == 0) break;
    // Built with the explicit length so that NUL bytes inside a token survive.
    out.push_back({std::string(tok.text, tok.length), tok.line});
  }
  // The end stays the end.
  read_token(&src, &tok);
  EXPECT_EQ(tok.length, 0);
  stream_close(s);
  return out;
}

class ReadToken : public test::InTempDir {};

TEST_F(ReadToken, WhitespaceUnderscoresAndLines) {
  auto t = tokens_of(" \tone\r\ntwo_words\n\n\tthree\rfour");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].text, "one");
  EXPECT_EQ(t[0].line, 1);
  EXPECT_EQ(t[1].text, "two words");
  EXPECT_EQ(t[1].line, 2);
  EXPECT_EQ(t[2].text, "three");
  EXPECT_EQ(t[2].line, 4);
  EXPECT_EQ(t[3].text, "four");
  EXPECT_EQ(t[3].line, 4);
}

// A "%" opens a comment only where a token could begin, so "50%" stays whole. The last comment has
// no line end and stops with the file.
TEST_F(ReadToken, CommentsRunToTheEndOfTheLine) {
  auto t = tokens_of("%a comment\r\nx 50% y\r\n   %another one\r\n%\r\n% third\nz\n%last");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].text, "x");
  EXPECT_EQ(t[1].text, "50%");
  EXPECT_EQ(t[2].text, "y");
  EXPECT_EQ(t[2].line, 2);
  EXPECT_EQ(t[3].text, "z");
  EXPECT_EQ(t[3].line, 6);
}

TEST_F(ReadToken, CommentEndsAtAnyLineEnd) {
  for (const char* end : {"\r\n", "\n", "\r"}) {
    auto t = tokens_of(std::string("%note") + end + "bbsname X" + end + "% two" + end + "lines 3" + end);
    ASSERT_EQ(t.size(), 4u) << test::show_bytes(end);
    EXPECT_EQ(t[0].text, "bbsname");
    EXPECT_EQ(t[3].text, "3");
    // With CR alone no line feed is ever read, so the count stays at 1.
    EXPECT_EQ(t[3].line, std::string(end) == "\r" ? 1 : 4) << "lines are counted at line feeds";
  }
}

// If only a CR ended a comment, "two" would be swallowed with it.
TEST_F(ReadToken, CommentEndsAtItsOwnLineFeed) {
  auto t = tokens_of("%one\ntwo\r\nword");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].text, "two");
  EXPECT_EQ(t[0].line, 2);
  EXPECT_EQ(t[1].line, 3);
}

TEST_F(ReadToken, NulBytesAreATokenNotTheEnd) {
  // The length 6 is given because the string would otherwise stop at the NUL.
  auto t = tokens_of(std::string("a \0\x01 b", 6));
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[1].text, std::string("\0\x01", 2));
  EXPECT_EQ(t[2].text, "b");
}

TEST_F(ReadToken, LongTokenKeepsItsFirst256BytesAndWarns) {
  test::TempDir logdir;
  ASSERT_NE(log_open(&run_log, logdir.file("t.log").c_str(), "TVX ", 0, 5, "!+?*$-#: "), nullptr);
  std::string exact(256, 'a');
  // 300 bytes, with the underscore as the 256th: the last byte kept must still be turned into a
  // space. The exact 256-byte token before it must not warn.
  std::string longer = std::string(255, 'b') + "_" + std::string(44, 'c');
  auto t = tokens_of(exact + "\r\n" + longer + " next\r\n");
  log_close(&run_log);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].text, exact);
  EXPECT_EQ(t[1].text, std::string(255, 'b') + " ");
  EXPECT_EQ(t[1].line, 2);
  EXPECT_EQ(t[2].text, "next");
  std::string log = test::read_file(logdir.file("t.log"));
  // Equal positions rule out a second warning but also hold when there is none; the search for the
  // full message below proves that one was written.
  EXPECT_EQ(log.find("token too long"), log.rfind("token too long")) << "warned once: " << log;
  EXPECT_EQ(log.substr(0, 2), "? ");
  EXPECT_NE(log.find("TVX  Control file token too long @ line 2, cut to 256 characters\r\n"),
            std::string::npos)
      << log;
}

// "1x" is 1 * 10 + (120 - 48) = 82. For "-1" the sign counts as 45 - 48, which wraps to 65533, and
// the next step gives 65507.
TEST(ParseNumber, NoSignNoDigitCheckSixteenBits) {
  struct {
    const char* token;
    uint16_t value;
  } cases[] = {{"", 0},          {"0", 0},     {"42", 42},    {"1x", 82},
               {"65535", 65535}, {"65536", 0}, {"-1", 65507}, {"007", 7}};
  for (auto& c : cases) EXPECT_EQ(parse_number(c.token), c.value) << c.token;
}

TEST(IsYes, OnlyYesInAnyCase) {
  // Writable arrays, since is_yes changes its argument in place.
  char a[] = "YES", b[] = "yEs", c[] = "y", d[] = "true", e[] = "yess", f[] = "";
  EXPECT_TRUE(is_yes(a));
  EXPECT_STREQ(a, "yes");
  EXPECT_TRUE(is_yes(b));
  EXPECT_FALSE(is_yes(c));
  EXPECT_FALSE(is_yes(d));
  EXPECT_FALSE(is_yes(e));
  EXPECT_FALSE(is_yes(f));
}

}  // namespace
}  // namespace tarvex
