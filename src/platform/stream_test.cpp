#include "platform/stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "test_support.h"

namespace tarvex {
namespace {

class StreamTest : public test::InTempDir {};

struct Open {
  const char* mode;
  Share share;
};

struct SharingCase {
  const char* what;
  Open first, second;
  bool admitted;
};

const SharingCase sharing_cases[] = {
    {"deny-all refuses a reader", {"r+b", Share::deny_all}, {"rb", Share::deny_none}, false},
    {"deny-all refuses a deny-all opener", {"r+b", Share::deny_all}, {"r+b", Share::deny_all}, false},
    {"deny-all refuses a writer", {"r+b", Share::deny_all}, {"ab", Share::deny_write}, false},
    {"deny-all refuses a truncating writer", {"r+b", Share::deny_all}, {"w+b", Share::deny_all}, false},
    {"deny-write admits a reader", {"ab", Share::deny_write}, {"rb", Share::deny_none}, true},
    {"deny-write refuses a second writer", {"ab", Share::deny_write}, {"ab", Share::deny_write}, false},
    {"deny-write refuses a deny-none writer", {"ab", Share::deny_write}, {"r+b", Share::deny_none}, false},
    {"readers admit each other", {"rb", Share::deny_none}, {"rb", Share::deny_none}, true},
    {"a reader refuses a deny-all opener", {"rb", Share::deny_none}, {"r+b", Share::deny_all}, false},
    {"a reader admits a deny-write writer", {"rb", Share::deny_none}, {"ab", Share::deny_write}, true},
    {"a writer refuses a deny-write writer", {"r+b", Share::deny_none}, {"ab", Share::deny_write}, false},
    {"deny-none writers admit each other", {"r+b", Share::deny_none}, {"r+b", Share::deny_none}, true},
};

const std::string content = "0123456789";

// Tries the second open in another process; true when it succeeded.
bool opens_in_other_process(const Open& o) { return test::opens_in_other_process("f.dat", o.mode, o.share); }

TEST_F(StreamTest, SharingModesInThisAndAnotherProcess) {
  for (const auto& c : sharing_cases) {
    ASSERT_TRUE(test::write_file("f.dat", content));
    Stream* first = stream_open("f.dat", c.first.mode, c.first.share);
    ASSERT_NE(first, nullptr) << c.what;
    EXPECT_EQ(opens_in_other_process(c.second), c.admitted) << c.what << " (other process)";
    Stream* second = stream_open("f.dat", c.second.mode, c.second.share);
    EXPECT_EQ(second != nullptr, c.admitted) << c.what << " (same process)";
    stream_close(second);
    stream_close(first);
    // Read once the first open is gone: Windows would refuse the test too.
    if (!c.admitted) {
      EXPECT_EQ(test::read_file("f.dat"), content) << c.what << ": a refused open changed the file";
    }
    // Once the first open is gone nothing stands in the way.
    second = stream_open("f.dat", c.second.mode, c.second.share);
    EXPECT_NE(second, nullptr) << c.what << " (after close)";
    stream_close(second);
  }
}

// Closing one open must not drop the denial another open of the same
// process holds (plain POSIX record locks would).
TEST_F(StreamTest, ClosingAnotherOpenKeepsTheDenial) {
  ASSERT_TRUE(test::write_file("f.dat", content));
  Stream* holder = stream_open("f.dat", "r+b", Share::deny_all);
  ASSERT_NE(holder, nullptr);
  stream_close(stream_open("f.dat", "rb", Share::deny_none));
  EXPECT_FALSE(opens_in_other_process({"rb", Share::deny_none}));
  stream_close(holder);
}

TEST_F(StreamTest, ReadsSeeWhatWasWritten) {
  Stream* s = stream_open("f.dat", "w+b", Share::deny_all);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(stream_write(s, content.data(), content.size()));
  char buf[16] = {};
  ASSERT_TRUE(stream_seek(s, 2));
  EXPECT_EQ(stream_read(s, buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "234");
  ASSERT_TRUE(stream_write(s, "xy", 2));  // at 5, over bytes already buffered
  ASSERT_TRUE(stream_seek(s, 4));
  EXPECT_EQ(stream_read(s, buf, 16), 6u);
  EXPECT_EQ(std::string(buf, 6), "4xy789");
  EXPECT_EQ(stream_tell(s), 10);
  EXPECT_EQ(stream_size(s), 10);
  EXPECT_TRUE(stream_close(s));
  EXPECT_EQ(test::read_file("f.dat"), "01234xy789");
}

TEST_F(StreamTest, AppendWritesAtTheEnd) {
  ASSERT_TRUE(test::write_file("f.dat", "abc"));
  Stream* s = stream_open("f.dat", "ab", Share::deny_write);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(stream_seek(s, 0));
  ASSERT_TRUE(stream_write(s, "de", 2));
  stream_close(s);
  EXPECT_EQ(test::read_file("f.dat"), "abcde");
}

// Windows keeps file times in 100 ns steps, so the time is one of those.
TEST_F(StreamTest, ModificationTimeHasFullPrecision) {
  ASSERT_TRUE(test::write_file("f.dat", content));
  ASSERT_TRUE(test::set_mtime("f.dat", 1'000'000'000, 123'456'700));
  Stream* s = stream_open("f.dat", "rb", Share::deny_none);
  ASSERT_NE(s, nullptr);
  FileTime t;
  ASSERT_TRUE(stream_mtime(s, &t));
  EXPECT_EQ(t.sec, 1'000'000'000);
  EXPECT_EQ(t.nsec, 123'456'700);
  stream_close(s);
}

TEST_F(StreamTest, MissingFileDoesNotOpenForReading) {
  EXPECT_EQ(stream_open("absent.dat", "rb", Share::deny_none), nullptr);
  EXPECT_EQ(stream_open("absent.dat", "r+b", Share::deny_all), nullptr);
  EXPECT_FALSE(test::file_exists("absent.dat"));
}

// The reason of a failed open decides whether waiting can help: only a
// refusal by another open's sharing is worth a retry.
TEST_F(StreamTest, FailedOpensTellWhy) {
  ASSERT_TRUE(test::write_file("held.dat", content));
  ASSERT_TRUE(test::write_file("there.dat", content));
  ASSERT_EQ(mkdir("dir", 0755), 0);
  Stream* holder = stream_open("held.dat", "r+b", Share::deny_all);
  ASSERT_NE(holder, nullptr);
  const struct {
    const char* path;
    const char* mode;
    OpenError why;
  } cases[] = {
      {"held.dat", "rb", OpenError::sharing},   {"held.dat", "w+bx", OpenError::other},
      {"absent.dat", "rb", OpenError::missing}, {"no-dir/f.dat", "wb", OpenError::missing},
      {"there.dat", "w+bx", OpenError::other},  {"dir", "rb", OpenError::other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stream_open(c.path, c.mode, Share::deny_none), nullptr) << c.path << " " << c.mode;
    EXPECT_EQ(stream_open_error(), c.why) << c.path << " " << c.mode;
  }
  stream_close(holder);
  // An exclusive create neither empties nor replaces the file that is there.
  EXPECT_EQ(test::read_file("there.dat"), content);
  Stream* fresh = stream_open("new.dat", "w+bx", Share::deny_all);
  EXPECT_NE(fresh, nullptr);
  EXPECT_EQ(stream_open_error(), OpenError::none);
  stream_close(fresh);
}

TEST_F(StreamTest, RenameNeverReplaces) {
  ASSERT_TRUE(test::write_file("a.dat", "A"));
  ASSERT_TRUE(test::write_file("b.dat", "B"));
  EXPECT_FALSE(platform.rename_file("a.dat", "b.dat"));
  EXPECT_EQ(test::read_file("a.dat"), "A");
  EXPECT_EQ(test::read_file("b.dat"), "B");
  EXPECT_TRUE(platform.rename_file("a.dat", "c.dat"));
  EXPECT_FALSE(test::file_exists("a.dat"));
  EXPECT_EQ(test::read_file("c.dat"), "A");
}

}  // namespace
}  // namespace tarvex
