// tarvex-sample: the sample system and the simulated calls.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "records/user_record.h"
#include "test_support.h"

namespace tarvex::test {
namespace {

// Bytes per user record in the sample files. The records carry the same figure divided by 20, 460
// / 20 = 23, which the tests check in `reclen_div20`.
constexpr size_t stride = 460;

RunResult sample(const std::vector<std::string>& args) {
  RunOptions opt;
  opt.program = TARVEX_SAMPLE_BINARY;
  return run_program(args, opt);
}

// Fields of these packed records go into the checks by value (+field):
// a reference to one may be misaligned.
UserRecord record_at(const Bytes& file, size_t offset) {
  UserRecord u;
  std::memset(&u, 0, sizeof u);
  // A record that does not fit in the file stays all zero, so a short file shows up as failed
  // field checks rather than a read past the end.
  if (offset + sizeof u <= file.size()) std::memcpy(&u, file.data() + offset, sizeof u);
  return u;
}

std::string name_of(const UserRecord& u) { return field_text(u.name, sizeof u.name); }

const char* const system_files[] = {"USER.BBS",     "OLDUSER.BBS",  "LASTUS01.BBS",
                                    "LASTUS02.BBS", "LASTUS03.BBS", "LASTUS04.BBS"};

TEST(Sample, SameSeedSameBytesOtherSeedOtherUsers) {
  TempDir a, b, c;
  ASSERT_EQ(sample({a.path, "--seed", "7"}).exit_code, 0);
  ASSERT_EQ(sample({b.path, "--seed", "7"}).exit_code, 0);
  ASSERT_EQ(sample({c.path, "--seed", "8"}).exit_code, 0);
  for (const char* f : system_files) {
    Bytes first = read_file(a.file(f));
    // Two empty results would compare equal and prove nothing, so the content is checked first.
    EXPECT_FALSE(first.empty()) << f;
    EXPECT_EQ(first, read_file(b.file(f))) << f;
  }
  EXPECT_NE(read_file(a.file("USER.BBS")), read_file(c.file("USER.BBS")));
}

TEST(Sample, UserFilesHaveTheThreeXStrideAndVariedUsers) {
  TempDir dir;
  RunResult r = sample({dir.path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Bytes users = read_file(dir.file("USER.BBS"));
  // 300 records of 460 bytes, 138000 in all. The ASSERT guards the loop below, which steps through
  // the file one stride at a time.
  ASSERT_EQ(users.size(), 300 * stride);  // the default few hundred
  Bytes old = read_file(dir.file("OLDUSER.BBS"));
  ASSERT_EQ(old.size() % stride, 0u);
  EXPECT_GT(old.size(), 0u);
  EXPECT_LT(old.size(), users.size());

  UserRecord sysop = record_at(users, 0);
  EXPECT_EQ(+sysop.reclen_div20, 23);
  EXPECT_EQ(+sysop.priv, 10);
  EXPECT_FALSE(name_of(sysop).empty());

  std::set<std::string> names, cities, privs;
  int hidden = 0, fresh = 0, aliased = 0, no_uploads = 0;
  for (size_t at = 0; at < users.size(); at += stride) {
    UserRecord u = record_at(users, at);
    EXPECT_EQ(+u.reclen_div20, 23) << at / stride;
    EXPECT_GE(+u.priv, -2);
    EXPECT_LE(+u.priv, 11);
    EXPECT_GE(+u.times, 1);
    // insert() reports false in `second` when the name is already in the set, so each user needs a
    // name of their own.
    EXPECT_TRUE(names.insert(name_of(u)).second) << "twice: " << name_of(u);
    cities.insert(field_text(u.city, sizeof u.city));
    privs.insert(std::to_string(u.priv));
    // The comparison counts as 0 or 1. These totals are judged after the loop, where loose lower
    // limits ask for variety without fixing the exact mix.
    hidden += (u.user_flags & user_hidden_flag) != 0;
    fresh += u.times == 1;
    aliased += field_text(u.alias, sizeof u.alias).size() >= 2;
    no_uploads += u.up_kb == 0;
    // The 220 bytes from offset 240 to the end of the stride must all be zero.
    EXPECT_EQ(Bytes(users.data() + at + 240, stride - 240), Bytes(stride - 240, '\0'));
  }
  EXPECT_GT(cities.size(), 20u);
  EXPECT_GE(privs.size(), 6u);
  EXPECT_GT(hidden, 0);
  EXPECT_GT(fresh, 5);
  EXPECT_GT(aliased, 50);
  EXPECT_GT(no_uploads, 0);
}

TEST(Sample, EachNodesLastUserIsThatUsersRecordOnTheDate) {
  TempDir dir;
  ASSERT_EQ(sample({dir.path, "--date", "1996-06-14"}).exit_code, 0);
  Bytes users = read_file(dir.file("USER.BBS"));
  // The DOS date format: years since 1980 from bit 9, the month from bit 5 and the day below, so
  // 8192 + 192 + 14 = 8398.
  const uint16_t june14 = (16 << 9) | (6 << 5) | 14;
  for (const char* f : {"LASTUS01.BBS", "LASTUS02.BBS", "LASTUS03.BBS", "LASTUS04.BBS"}) {
    Bytes last = read_file(dir.file(f));
    ASSERT_EQ(last.size(), stride) << f;
    UserRecord caller = record_at(last, 0);
    EXPECT_EQ(+caller.call_date, june14) << f;
    EXPECT_GT(+caller.minutes_on, 0) << f;
    bool found = false;
    for (size_t at = 0; at < users.size() && !found; at += stride) {
      // Compares all 460 bytes at record boundaries. A plain search could also match across two
      // neighbouring records.
      found = users.compare(at, stride, last) == 0;
    }
    EXPECT_TRUE(found) << f << ": " << name_of(caller) << " is not in USER.BBS as called";
  }
}

TEST(Sample, CallsOfOneUserOnOneDayAddUp) {
  TempDir dir;
  ASSERT_EQ(sample({dir.path}).exit_code, 0);
  // Users are numbered from 0, so user 5 starts at byte 2300. The record is read before the call
  // because the checks below measure what the call added.
  UserRecord before = record_at(read_file(dir.file("USER.BBS")), 5 * stride);
  RunResult r = sample({dir.path, "--call", "2", "14:05", "27", "--user", "5", "--date", "1996-06-20"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("node 2: " + name_of(before) + " (user 5) at 14:05 for 27 minutes"), Bytes::npos)
      << r.out;

  Bytes last = read_file(dir.file("LASTUS02.BBS"));
  ASSERT_EQ(last.size(), stride);
  UserRecord first = record_at(last, 0);
  EXPECT_EQ(+first.call_date, (16 << 9) | (6 << 5) | 20);
  // DOS time has the hours from bit 11, the minutes from bit 5 and two-second units below: 28672 +
  // 160 = 28832 for 14:05:00.
  EXPECT_EQ(+first.call_time, (14 << 11) | (5 << 5));
  EXPECT_EQ(+first.minutes_on, 27);  // the user's last call was on another day
  EXPECT_EQ(+first.times, before.times + 1);
  EXPECT_EQ(+first.down_kb, before.down_kb + first.down_today_kb);
  // The call must leave the same bytes in both files: the node's last-user file and the caller's
  // place in the user file.
  EXPECT_EQ(read_file(dir.file("USER.BBS")).substr(5 * stride, stride), last);

  // The same user and date on another node, so the earlier call has to be picked up from the user
  // file and not from node 3's last-user file.
  ASSERT_EQ(sample({dir.path, "--call", "3", "16:40", "10", "--user", "5", "--date", "1996-06-20"}).exit_code,
            0);
  UserRecord second = record_at(read_file(dir.file("LASTUS03.BBS")), 0);
  // 27 + 10: the field holds the minutes of the whole day, not of the latest call.
  EXPECT_EQ(+second.minutes_on, 37);
  EXPECT_EQ(+second.times, before.times + 2);
  EXPECT_EQ(+second.call_time, (16 << 11) | (40 << 5));
  EXPECT_GE(+second.down_today_kb, +first.down_today_kb);
}

TEST(Sample, NewCallerJoinsTheUserFile) {
  TempDir dir;
  ASSERT_EQ(sample({dir.path, "--users", "50"}).exit_code, 0);
  RunResult r = sample({dir.path, "--call", "12", "23:50", "20", "--new"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Bytes users = read_file(dir.file("USER.BBS"));
  ASSERT_EQ(users.size(), 51 * stride);
  // The first 50 users have numbers 0 to 49, so the new one is appended as number 50 and the file
  // grows to 51 records.
  UserRecord u = record_at(users, 50 * stride);
  EXPECT_EQ(+u.times, 1);
  EXPECT_EQ(+u.minutes_on, 20);
  EXPECT_EQ(+u.down_kb, +u.down_today_kb);
  // The node number in the file name is hexadecimal: node 12 becomes 0C.
  EXPECT_EQ(read_file(dir.file("LASTUS0C.BBS")), users.substr(50 * stride));
  EXPECT_NE(r.out.find("(user 50, new) at 23:50"), Bytes::npos) << r.out;
}

TEST(Sample, BadArgumentsAndMissingSystem) {
  TempDir dir;
  ASSERT_EQ(sample({dir.path, "--users", "10"}).exit_code, 0);
  // Exit code 2 stands for arguments that are wrong in themselves, 1 for a valid request that the
  // files cannot meet. With ten users the highest number is 9, so user 10 is just past the end.
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  } cases[] = {
      {{dir.path, "--call", "1", "14:05", "5", "--user", "10"}, 1, "user 10 is not in the user file"},
      {{dir.file("none"), "--call", "1", "14:05", "5"}, 1, "cannot read user file"},
      {{dir.path, "--call", "1", "24:00", "5"}, 2, "HH:MM"},
      {{dir.path, "--call", "0", "14:05", "5"}, 2, "node"},
      {{dir.path, "--date", "1996-02-30"}, 2, "--date"},
      {{dir.path, "--user", "3"}, 2, "go with --call"},
      {{dir.path, "--frobnicate"}, 2, "unknown argument"},
  };
  for (const Case& c : cases) {
    RunResult r = sample(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.message;
    // Looks for a part of the error text, so the rest of the wording may change without breaking
    // the test.
    EXPECT_NE(r.err.find(c.message), Bytes::npos) << r.err;
  }
}

}  // namespace
}  // namespace tarvex::test
