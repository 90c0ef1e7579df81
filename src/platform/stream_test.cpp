#include "platform/stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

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
    {"deny-all refuses a write-only opener", {"r+b", Share::deny_all}, {"wb", Share::deny_all}, false},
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

// A write-only open over an existing file leaves exactly what an emptied
// file would hold after the same writes, however the writes fall.
TEST_F(StreamTest, WriteOnlyOpenLeavesJustWhatWasWritten) {
  struct Write {
    int64_t at;
    std::string bytes;
  };
  struct Case {
    const char* what;
    std::vector<Write> writes;
    std::string want;
  };
  const std::string longer = "abcdefghijklmnopqrstuvwxyz";
  const Case cases[] = {
      {"nothing written", {}, ""},
      {"shorter", {{0, "xyz"}}, "xyz"},
      {"written over", {{0, "xyz"}, {1, "w"}}, "xwz"},
      {"starting past 0", {{4, "ab"}}, std::string(4, '\0') + "ab"},
      {"a gap after a write", {{0, "xyz"}, {6, "q"}}, "xyz" + std::string(3, '\0') + "q"},
      {"back over the gap",
       {{0, "xy"}, {5, "q"}, {3, "r"}},
       "xy" + std::string(1, '\0') + "r" + std::string(1, '\0') + "q"},
      {"longer", {{0, longer}}, longer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(test::write_file("f.dat", "0123456789ABCDEF"));
    Stream* s = stream_open("f.dat", "wb", Share::deny_all);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_size(s), 0);
    for (const Write& w : c.writes) {
      ASSERT_TRUE(stream_seek(s, w.at));
      ASSERT_TRUE(stream_write(s, w.bytes.data(), w.bytes.size()));
    }
    EXPECT_EQ(stream_size(s), static_cast<int64_t>(c.want.size()));
    EXPECT_TRUE(stream_close(s));
    EXPECT_EQ(test::read_file("f.dat"), c.want);
  }
}

// Views of records that overlap, cross the buffer's end, jump back and
// run into the end of the file hold exactly the file's bytes.
TEST_F(StreamTest, ViewsHoldTheFilesBytesWhereverTheyFall) {
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  ASSERT_TRUE(test::write_file("f.dat", bytes));
  Stream* s = stream_open("f.dat", "r+b", Share::deny_none);
  ASSERT_NE(s, nullptr);
  auto view_at = [s, &bytes](int64_t at, size_t n) {
    size_t got = 99;
    const unsigned char* p = stream_seek(s, at) ? stream_view(s, n, &got) : nullptr;
    const size_t want =
        at < static_cast<int64_t>(bytes.size()) ? std::min(n, bytes.size() - static_cast<size_t>(at)) : 0;
    EXPECT_EQ(got, want) << "at " << at;
    if (want == 0) {
      EXPECT_EQ(p, nullptr) << "at " << at;
      return;
    }
    ASSERT_NE(p, nullptr) << "at " << at;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), got), bytes.substr(static_cast<size_t>(at), got))
        << "at " << at;
    EXPECT_EQ(stream_tell(s), at + static_cast<int64_t>(got));
  };
  for (int64_t at = 0; at < 200200; at += 180) view_at(at, 240);  // a scan, past the end
  for (int64_t at : {150000, 3, 65530, 65536, 199999, 70000, 0}) view_at(at, 240);
  view_at(131000, stream_view_max);
  size_t got = 1;
  EXPECT_EQ(stream_view(s, stream_view_max + 1, &got), nullptr);
  EXPECT_EQ(got, 0u);
  // What the stream writes is what a later view sees.
  ASSERT_TRUE(stream_seek(s, 1000));
  ASSERT_TRUE(stream_write(s, "written", 7));
  bytes.replace(1000, 7, "written");
  view_at(990, 240);
  stream_close(s);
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

// A device or FIFO in place of a data file is refused at once, whatever
// the mode: a read from one would wait for ever or never end.
TEST_F(StreamTest, OnlyRegularFilesOpen) {
#ifdef _WIN32
  const std::vector<std::string> paths = {"NUL"};
#else
  ASSERT_EQ(mkfifo("fifo", 0666), 0);
  ASSERT_EQ(symlink("/dev/zero", "zero"), 0);
  const std::vector<std::string> paths = {"fifo", "zero", "/dev/null"};
#endif
  std::vector<std::string> told;
  static std::vector<std::string>* said = nullptr;
  said = &told;
  stream_not_regular = [](const char* path) { said->push_back(path); };
  for (const std::string& p : paths)
    for (const char* mode : {"rb", "r+b", "wb", "ab"}) {
      EXPECT_EQ(stream_open(p.c_str(), mode, Share::deny_none), nullptr) << p << " " << mode;
      EXPECT_EQ(stream_open_error(), OpenError::not_regular) << p << " " << mode;
    }
  stream_not_regular = nullptr;
  ASSERT_EQ(told.size(), paths.size() * 4);
  EXPECT_EQ(told[0], paths[0]);
  // And a regular file still opens, blocking as before.
  ASSERT_TRUE(test::write_file("plain.dat", content));
  Stream* s = stream_open("plain.dat", "rb", Share::deny_none);
  ASSERT_NE(s, nullptr);
  char buf[4];
  EXPECT_EQ(stream_read(s, buf, sizeof buf), sizeof buf);
  stream_close(s);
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
