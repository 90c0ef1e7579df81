/*
 * Checks that failed reads, writes and closes reach the log and the result of close_data_file, and
 * that a broken rewrite restores the file. The fixture puts counting wrappers in the platform
 * table; a test sets a counter, and the wrapper fails the call at which it reaches 0. Other calls
 * go on to the saved native functions, so the tests work on a real file in a temporary directory.
 */
#include "io/data_file.h"

#include <gtest/gtest.h>

#include <string>

#include "log/log_writer.h"
#include "test_support.h"

namespace tarvex {
namespace {

// Which platform call fails next, and how.
int fail_read = 0, fail_write = 0, fail_close = 0;
bool half_write = false;  // the failing write gets half its bytes out first
// The platform table as it was before the wrappers went in.
Platform native;

int64_t failing_read(int fd, void* buf, uint64_t n) {
  // With 1 the next read fails and the counter is back at 0, so later reads go through; 2 would
  // let one read pass first.
  if (fail_read && --fail_read == 0) return -1;
  return native.read_file(fd, buf, n);
}

int64_t failing_write(int fd, const void* buf, uint64_t n) {
  if (fail_write && --fail_write == 0) {
    // Of 16 bytes, 8 reach the file and 8 is returned: a short write instead of an error.
    if (half_write) native.write_file(fd, buf, n / 2);
    return half_write ? static_cast<int64_t>(n / 2) : -1;
  }
  return native.write_file(fd, buf, n);
}

int failing_close(int fd) {
  // Closes the descriptor even when a failure is reported, so that the next case can open data.dat
  // deny-all again.
  const int r = native.close_file(fd);
  if (fail_close && --fail_close == 0) return -1;
  return r;
}

class DataFileTest : public test::InTempDir {
 protected:
  void SetUp() override {
    test::InTempDir::SetUp();
    // Must come before the three assignments below: a copy taken after them would make the
    // wrappers call themselves without end.
    native = platform;
    platform.read_file = failing_read;
    platform.write_file = failing_write;
    platform.close_file = failing_close;
    fail_read = fail_write = fail_close = 0;
    half_write = false;
    ASSERT_TRUE(test::write_file("data.dat", "OLD-RECORDS-0123"));
  }
  // Log lines without their headers: level character and text.
  static std::string logged() {
    std::string out;
    const std::string log = test::read_file("test.log");
    for (size_t at = 0; at < log.size();) {
      size_t end = log.find("\r\n", at);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(at, end - at);
      // Keeps the level character and drops the rest of the 23-character header. The min keeps
      // substr from throwing on a line shorter than that.
      out += line.substr(0, 1) + line.substr(std::min(line.size(), size_t{23})) + "\n";
      at = end + 2;
    }
    return out;
  }
  void open_log() { log_open(&run_log, "test.log", "TVX ", 0, 10, "!+?*$-#: "); }
};

TEST_F(DataFileTest, EveryKindOfFailedCallIsNamedOnce) {
  struct Case {
    int read, write, close;
    const char* log;
  } cases[] = {
      {0, 0, 0, ""},
      {1, 0, 0, "!Error reading [data.dat].\n"},
      {0, 1, 0, "!Error writing [data.dat].\n"},
      {0, 0, 1, "!Error closing [data.dat].\n"},
      {1, 1, 1, "!Error reading [data.dat].\n!Error writing [data.dat].\n!Error closing [data.dat].\n"},
  };
  for (const Case& c : cases) {
    std::remove("test.log");
    open_log();
    // Set once the log is open, so that opening it cannot use up a failure meant for data.dat.
    fail_read = c.read;
    fail_write = c.write;
    fail_close = c.close;
    Stream* s = stream_open("data.dat", "r+b", Share::deny_all);
    ASSERT_NE(s, nullptr);
    char buf[4];
    stream_read(s, buf, sizeof buf);
    stream_write(s, "NEW", 3);
    // The sum is 0 in the first case alone, the one that expects true.
    EXPECT_EQ(close_data_file(s), c.read + c.write + c.close == 0) << c.log;
    log_close(&run_log);
    EXPECT_EQ(logged(), c.log);
  }
}

TEST_F(DataFileTest, AReadThatFailsIsNotTheEndOfTheFile) {
  Stream* s = stream_open("data.dat", "rb", Share::deny_none);
  ASSERT_NE(s, nullptr);
  char buf[64];
  EXPECT_EQ(stream_read(s, buf, sizeof buf), 16u);
  EXPECT_FALSE(stream_read_failed(s));  // the end of the file is no failure
  EXPECT_EQ(stream_read(s, buf, sizeof buf), 0u);
  EXPECT_FALSE(stream_read_failed(s));
  stream_seek(s, 0);
  fail_read = 1;
  // The same 0 bytes as at the end of the file above; the flag is what tells the two apart.
  EXPECT_EQ(stream_read(s, buf, sizeof buf), 0u);
  EXPECT_TRUE(stream_read_failed(s));
  stream_close(s);
}

TEST_F(DataFileTest, ARewriteThatStopsHalfWayPutsTheOldBytesBack) {
  const std::string old = "OLD-RECORDS-0123";
  const std::string sorted = "RECORDS-0123-OLD";
  Stream* s = stream_open("data.dat", "r+b", Share::deny_all);
  ASSERT_NE(s, nullptr);
  // The first write stops after "RECORDS-", which would leave "RECORDS-RDS-0123" in the file. The
  // counter is then 0, so the write of the old bytes goes through whole.
  fail_write = 1;
  half_write = true;
  EXPECT_FALSE(rewrite_in_place(s, sorted.data(), sorted.size(), old.data(), old.size()));
  stream_close(s);
  EXPECT_EQ(test::read_file("data.dat"), old);
}

}  // namespace
}  // namespace tarvex
