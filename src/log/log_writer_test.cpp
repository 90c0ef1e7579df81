#include "log/log_writer.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <string>

#include "test_support.h"

namespace tarvex {
namespace {

constexpr const char* program_levels = "!+?*$-#: ";

class LogTest : public test::InTempDir {
 protected:
  void SetUp() override {
    test::InTempDir::SetUp();
    test::set_fake_clock(1995, 6, 5, 9, 41, 7);
  }
  void TearDown() override {
    log_close(&w_);
    test::InTempDir::TearDown();
  }
  void open(int16_t level, int16_t style = 0) {
    ASSERT_NE(log_open(&w_, "test.log", "TVX ", style, level, program_levels), nullptr);
  }
  std::string contents() {
    log_close(&w_);
    return test::read_file("test.log");
  }
  LogWriter w_;
};

// The header of every line at the fake clock, with level character c.
std::string hdr(char c) { return std::string(1, c) + " 05 Jun 09:41:07 TVX  "; }

// With /x the error lines go to standard error as well, whole and each
// once, with the pieces appended to them that the level lets through; no
// other line does, and a log file is not needed for it.
TEST_F(LogTest, ErrorLinesAreCopiedToTheErrorStream) {
  static std::string err, out;
  err.clear();
  out.clear();
  platform.console_write = [](int stream, const void* b, uint64_t n) {
    (stream == 2 ? err : out).append(static_cast<const char*>(b), n);
  };
  platform.console_text = [](int) { return ConsoleText::bytes; };
  for (const bool with_file : {true, false}) {
    err.clear();
    if (with_file) {
      open(5);
    } else {
      w_.levels = program_levels;
      w_.level = 5;
      w_.ident = "TVX ";
    }
    w_.error_stream = 2;
    log_full(&w_, "-Progress %d", 1);
    log_line(&w_, "!Error opening [%s].", "a.dat");
    log_append(&w_, "> hidden detail");
    log_append(&w_, "? Timeout");
    log_full(&w_, "?A warning");
    log_full(&w_, "!Second %s", "error");
    log_line(&w_, "!Third");
    log_close(&w_);
    EXPECT_EQ(err, hdr('!') + "Error opening [a.dat]. Timeout\n" + hdr('!') + "Second error\n" + hdr('!') +
                       "Third\n")
        << with_file;
    EXPECT_EQ(w_.error_stream, 0) << "closing ends the copy";
    if (with_file) {
      const std::string log = test::read_file("test.log");
      EXPECT_NE(log.find(hdr('!') + "Error opening [a.dat]. Timeout\r\n"), std::string::npos) << log;
    }
  }
  EXPECT_EQ(out, "");
}

TEST_F(LogTest, LevelTable) {
  struct Case {
    int16_t level;
    const char* written;  // characters whose lines reach the file
  };
  const Case cases[] = {
      {0, "!"},
      {5, "!+?*$-"},
      {8, "!+?*$-#: "},
      {9, "!+?*$-#: >"},
  };
  const std::string all = "!+?*$-#: >";
  for (const auto& c : cases) {
    open(c.level);
    for (char ch : all) {
      const char fmt[] = {ch, 'm', '%', 'd', '\0'};
      log_full(&w_, fmt, 1);
    }
    std::string expect;
    for (char ch : std::string(c.written)) expect += hdr(ch) + "m1\r\n";
    EXPECT_EQ(test::show_bytes(contents()), test::show_bytes(expect)) << "level " << c.level;
    std::remove("test.log");
  }
}

TEST_F(LogTest, BeginLineHasExactBytes) {
  open(5);
  log_begin(&w_, "Tarvex", "1.08");
  log_append(&w_, "+ (task=Single)");
  EXPECT_EQ(log_end(&w_, "Tarvex", 0), 0);
  EXPECT_EQ(test::show_bytes(contents()),
            test::show_bytes("+ 05 Jun 09:41:07 TVX  Begin, Tarvex v1.08 (task=Single)\r\n"
                             "+ 05 Jun 09:41:07 TVX  End, Tarvex (0)\r\n"
                             "\r\n"));
}

TEST_F(LogTest, TimeOnlyHeaderStyle) {
  open(5, 1);
  log_full(&w_, "-Elapsed Time : %ld seconds.", 3L);
  EXPECT_EQ(contents(), "- 09:41:07  TVX  Elapsed Time : 3 seconds.\r\n");
}

TEST_F(LogTest, LineAppendAndFullInterplay) {
  open(5);
  log_append(&w_, "?first");       // no open line: a header of its own
  log_line(&w_, "-report");        // ends it
  log_append(&w_, " [detail]");    // filtered out, the line stays open
  log_append(&w_, "-Ok.");         // lands on the report's line
  log_line(&w_, "*stage");         // ends the report's line
  log_line(&w_, " hidden stage");  // filtered: does not end "*stage"
  log_append(&w_, "*, %s", "more");
  log_full(&w_, "!error %d", 42);  // ends the open line, writes a whole one
  log_append(&w_, "-after");
  EXPECT_EQ(log_end(&w_, "Tarvex", 3), 3);
  const std::string expect = hdr('?') + "first\r\n" + hdr('-') + "reportOk.\r\n" + hdr('*') +
                             "stage, more\r\n" + hdr('!') + "error 42\r\n" + hdr('-') + "after\r\n" +
                             hdr('+') + "End, Tarvex (3)\r\n" + "\r\n";
  EXPECT_EQ(test::show_bytes(contents()), test::show_bytes(expect));
}

// Another program appending to the same log between any two writes of
// this one: every line of this one still reads whole, as it goes out in
// one write when it ends (the last one with the empty line after it).
TEST_F(LogTest, EachLineGoesOutInOneWriteAmongAnotherWritersLines) {
  TARVEX_SKIP_ON_WINDOWS("the other writer appends through a plain POSIX descriptor");
#ifndef _WIN32
  static int other = -1;
  other = ::open("test.log", O_WRONLY | O_CREAT | O_APPEND, 0644);
  ASSERT_GE(other, 0);
  platform.write_file = [](int fd, const void* buf, uint64_t n) -> int64_t {
    if (::write(other, "other\r\n", 7) != 7) return -1;
    return native_platform().write_file(fd, buf, n);
  };
  open(5);
  log_line(&w_, "-report ");
  log_append(&w_, "-Ok.");
  log_append(&w_, "*, %s", "more");
  log_full(&w_, "!error %d", 42);
  log_line(&w_, "-two\nlines");
  EXPECT_EQ(log_end(&w_, "Tarvex", 3), 3);
  const std::string expect = "other\r\n" + hdr('-') + "report Ok., more\r\n" + "other\r\n" + hdr('!') +
                             "error 42\r\n" + "other\r\n" + hdr('-') + "two\r\nlines\r\n" + "other\r\n" +
                             hdr('+') + "End, Tarvex (3)\r\n\r\n";
  EXPECT_EQ(test::show_bytes(contents()), test::show_bytes(expect));
  ::close(other);
#endif
}

TEST_F(LogTest, LevelZeroStillEndsWithAnEmptyLine) {
  open(0);
  log_begin(&w_, "Tarvex", "1.08");
  log_append(&w_, "+ (task=3)");
  EXPECT_EQ(log_end(&w_, "Tarvex", 1), 1);
  EXPECT_EQ(test::show_bytes(contents()), "\\x0D\\x0A");
}

TEST_F(LogTest, EveryLineEndIsCrLf) {
  open(9);
  log_full(&w_, "-two\nlines");
  EXPECT_EQ(test::show_bytes(contents()), test::show_bytes(hdr('-') + "two\r\nlines\r\n"));
}

TEST_F(LogTest, LongMessagesAreWrittenWhole) {
  open(5);
  const std::string text(3000, 'x');
  log_full(&w_, "-%s", text.c_str());
  EXPECT_EQ(contents(), hdr('-') + text + "\r\n");
}

TEST_F(LogTest, AppendsToAnExistingLog) {
  ASSERT_TRUE(test::write_file("test.log", "old line\r\n"));
  open(5);
  log_full(&w_, "-new");
  EXPECT_EQ(contents(), "old line\r\n" + hdr('-') + "new\r\n");
}

TEST_F(LogTest, AnotherWriterKeepsTheLogClosedButReadersMayStay) {
  Stream* reader = stream_open("test.log", "wb", Share::deny_none);
  ASSERT_NE(reader, nullptr);
  stream_close(reader);
  reader = stream_open("test.log", "rb", Share::deny_none);
  ASSERT_NE(reader, nullptr);
  open(5);  // a reader does not stop the log
  Stream* writer = stream_open("test.log", "ab", Share::deny_none);
  EXPECT_EQ(writer, nullptr) << "the log denies writing to others";
  stream_close(writer);
  log_close(&w_);

  Stream* other_log = stream_open("test.log", "ab", Share::deny_write);
  ASSERT_NE(other_log, nullptr);
  EXPECT_EQ(log_open(&w_, "test.log", "TVX ", 0, 5, program_levels), nullptr);
  log_full(&w_, "!lost");  // no file: no effect
  EXPECT_EQ(log_end(&w_, "Tarvex", 4), 4);
  stream_close(other_log);
  stream_close(reader);
  EXPECT_EQ(test::file_size("test.log"), 0);
}

// Lines made before the run's turn wait in memory, each with the time it
// was made, and reach the file as they would have, in one piece.
TEST_F(LogTest, HeldLinesKeepTheirTimes) {
  ASSERT_TRUE(test::write_file("test.log", "old line\r\n"));
  log_open_later(&w_, "test.log", "TVX ", 0, 5, program_levels);
  log_begin(&w_, "Tarvex", "1.08");
  log_append(&w_, "+ (task=%d)", 4);
  log_full(&w_, " filtered");
  EXPECT_EQ(test::read_file("test.log"), "old line\r\n") << "nothing written before the turn";
  test::set_fake_clock(1995, 6, 5, 9, 45, 0);
  ASSERT_NE(log_take_file(&w_, 0), nullptr);
  log_append(&w_, "+, more");  // the open line goes on
  log_full(&w_, "-now");
  EXPECT_EQ(test::show_bytes(contents()),
            test::show_bytes("old line\r\n+ 05 Jun 09:41:07 TVX  Begin, Tarvex v1.08 (task=4), more\r\n"
                             "- 05 Jun 09:45:00 TVX  now\r\n"));
}

TEST_F(LogTest, HeldLinesWaitForAnotherWriter) {
  Stream* other = stream_open("test.log", "ab", Share::deny_write);
  ASSERT_NE(other, nullptr);
  int sleeps = 0;
  static int* counter = nullptr;
  counter = &sleeps;
  platform.sleep_ms = [](uint32_t) { ++*counter; };
  log_open_later(&w_, "test.log", "TVX ", 0, 5, program_levels);
  log_full(&w_, "!kept");
  EXPECT_EQ(log_take_file(&w_, 3), nullptr);
  EXPECT_EQ(sleeps, 3);
  stream_close(other);
  log_full(&w_, "-still kept");
  ASSERT_NE(log_take_file(&w_, 3), nullptr);
  EXPECT_EQ(log_end(&w_, "Tarvex", 1), 1);
  EXPECT_EQ(test::show_bytes(contents()),
            test::show_bytes(hdr('!') + "kept\r\n" + hdr('-') + "still kept\r\n" + hdr('+') +
                             "End, Tarvex (1)\r\n\r\n"));
}

TEST_F(LogTest, WithoutAFileNothingHappens) {
  LogWriter none;
  log_line(&none, "!a");
  log_append(&none, "!b");
  log_full(&none, "!c");
  log_begin(&none, "Tarvex", "1.08");
  EXPECT_EQ(log_end(&none, "Tarvex", 7), 7);
  EXPECT_EQ(none.line_open, 0);
}

}  // namespace
}  // namespace tarvex
