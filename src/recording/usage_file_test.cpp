#include "recording/usage_file.h"

#include <filesystem>
#include <string>
#include <vector>

#include "recording/rotate_day.h"
#include "recording_test_fixture.h"

namespace tarvex::test {
namespace {

using fixtures::usage_bytes;
using fixtures::usage_history;
using fixtures::UsageEntry;

class UsageFileTest : public RecordingTest {};

struct SplitCase {
  const char* what;
  int hour, minute, minutes, start_day;
  std::vector<UsageEntry> added;
};

TEST_F(UsageFileTest, SplitsMinutesOverHoursAndDays) {
  std::vector<UsageEntry> whole_day, across_two;
  for (int h = 0; h < 24; ++h) whole_day.push_back({1, h, 60});
  for (int h = 12; h < 24; ++h) across_two.push_back({2, h, 60});
  for (int h = 0; h < 12; ++h) across_two.push_back({1, h, 60});
  const SplitCase cases[] = {
      {"10:50+25", 10, 50, 25, 1, {{1, 10, 10}, {1, 11, 15}}},
      {"10:00+60", 10, 0, 60, 1, {{1, 10, 60}}},
      {"10:00+61", 10, 0, 61, 1, {{1, 10, 60}, {1, 11, 1}}},
      {"23:30+30 day 1", 23, 30, 30, 1, {{1, 23, 30}}},
      {"23:30+60 day 2", 23, 30, 60, 2, {{2, 23, 30}, {1, 0, 30}}},
      {"0:00+1440", 0, 0, 1440, 1, whole_day},
      {"12:00+1440 day 2", 12, 0, 1440, 2, across_two},
  };
  int node = 1;
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    // An existing file with history, so additions land on earlier totals.
    std::vector<UsageEntry> before = {{1, 10, 5}, {2, 23, 7}, {1, 0, 3}};
    fixtures::write_usage_file(usage_file_name(node), usage_history(4, before));
    // Private, as the program makes it: one others may read would be made
    // so first, with a log line of its own among the pieces checked below.
    std::filesystem::permissions(usage_file_name(node), std::filesystem::perms::others_all,
                                 std::filesystem::perm_options::remove);
    std::vector<UsageEntry> after = before;
    after.insert(after.end(), c.added.begin(), c.added.end());
    record_usage(c.hour, c.minute, c.minutes, node, c.start_day);
    EXPECT_TRUE(same_bytes(read_file(usage_file_name(node)), usage_bytes(usage_history(4, after))));
    ++node;
  }
  // The running totals before each addition are in the log.
  // Appended pieces lose their first character, the level character.
  EXPECT_TRUE(logged(" On at 10:50 for 25 mins Day[1] Hr[10,5]+=10 Hr[11,0]+=15\r\n"));
  EXPECT_TRUE(logged(" On at 23:30 for 60 mins Day[2] Hr[23,7]+=30 Day[1] Hr[0,3]+=30\r\n"));
  // A call that ends at midnight only logs the move to tomorrow's record.
  EXPECT_TRUE(logged(" On at 23:30 for 30 mins Day[1] Hr[23,0]+=30 Day[0]\r\n"));
}

TEST_F(UsageFileTest, FirstCallCreatesTheFileWithTheCall) {
  record_usage(10, 50, 25, 10, 1);
  EXPECT_TRUE(
      same_bytes(read_file("USAGE0A.DAT"), usage_bytes(usage_history(1, {{1, 10, 10}, {1, 11, 15}}))));
  EXPECT_FALSE(logged(" On at"));
}

TEST_F(UsageFileTest, RefusesCallsOutsideOneDay) {
  const auto history = usage_history(3, {{1, 4, 9}});
  fixtures::write_usage_file("USAGE01.DAT", history);
  record_usage(0, 0, 1441, 1, 1);
  EXPECT_TRUE(logged("?Error, online for 1441 mins? (usage not recorded)"));
  EXPECT_TRUE(same_bytes(read_file("USAGE01.DAT"), usage_bytes(history)));
  record_usage(0, 0, 1440, 1, 1);
  EXPECT_NE(read_file("USAGE01.DAT"), usage_bytes(history));
}

TEST_F(UsageFileTest, ZeroMinutesNeverTouchAnExistingFile) {
  const auto history = usage_history(3, {{1, 4, 9}});
  fixtures::write_usage_file("USAGE01.DAT", history);
  ASSERT_TRUE(set_mtime("USAGE01.DAT", 1000000000));
  const auto before = std::filesystem::last_write_time("USAGE01.DAT");
  record_usage(10, 0, 0, 1, 1);
  EXPECT_TRUE(logged("?Online for zero mins? (usage not recorded)"));
  EXPECT_TRUE(same_bytes(read_file("USAGE01.DAT"), usage_bytes(history)));
  EXPECT_EQ(std::filesystem::last_write_time("USAGE01.DAT"), before);
}

TEST_F(UsageFileTest, ShortFileIsResetToFullSize) {
  fixtures::write_usage_file("USAGE01.DAT", usage_history(30, {{1, 4, 9}, {5, 6, 7}}), 8917);
  record_usage(10, 0, 20, 1, 1);
  EXPECT_TRUE(logged("?Error usage file size is 8917, expecting 8918, resetting!"));
  EXPECT_TRUE(same_bytes(read_file("USAGE01.DAT"), usage_bytes(usage_history(1, {{1, 10, 20}}))));
}

TEST_F(UsageFileTest, LongerFileKeepsItsSizeAndTail) {
  const std::string tail(82, '\x5A');
  write_file("USAGE01.DAT", usage_bytes(usage_history(2)) + tail);
  record_usage(10, 0, 20, 1, 1);
  EXPECT_TRUE(same_bytes(read_file("USAGE01.DAT"), usage_bytes(usage_history(2, {{1, 10, 20}})) + tail));
}

TEST_F(UsageFileTest, DamagedStartTimeIsRefused) {
  const auto history = usage_history(2);
  fixtures::write_usage_file("USAGE01.DAT", history);
  record_usage(31, 0, 30, 1, 1);
  record_usage(10, 63, 30, 1, 1);
  EXPECT_TRUE(same_bytes(read_file("USAGE01.DAT"), usage_bytes(history)));
  EXPECT_TRUE(logged("?Error, call began at 31:00? (usage not recorded)"));
}

TEST_F(UsageFileTest, LoadCountsDaysPerFileAndSumsNodes) {
  config.lines = 2;
  std::vector<UsageEntry> one, two;
  for (int r = 1; r <= 40; ++r) one.push_back({r, r % 24, r});
  two = {{1, 3, 11}, {1, 4, 12}};
  fixtures::write_usage_file("USAGE01.DAT", usage_history(40, one));
  fixtures::write_usage_file("USAGE02.DAT", usage_history(1, two));

  EXPECT_EQ(load_usage(config, usage, 90), 40);
  int32_t want1[24] = {}, want2[24] = {};
  for (int r = 1; r <= 40; ++r) want1[r % 24] += r;
  want2[3] = 11;
  want2[4] = 12;
  for (int h = 0; h < 24; ++h) {
    EXPECT_EQ(usage.totals[1][h], want1[h]) << h;
    EXPECT_EQ(usage.totals[2][h], want2[h]) << h;
    EXPECT_EQ(usage.totals[0][h], want1[h] + want2[h]) << h;
  }
  EXPECT_EQ(load_usage(config, usage, 7), 7);
  EXPECT_EQ(usage.totals[1][1], 1);  // only record 1 of the records 1 and 25
}

// A damaged file may be longer than 91 records; a load reads on as far as
// the period asks, past the first buffer's worth.
TEST_F(UsageFileTest, LoadReadsAFileLongerThanItsBuffer) {
  config.lines = 1;
  fixtures::UsageHistory days(1000);
  std::memset(days.data(), 0, days.size() * sizeof(UsageDay));
  for (UsageDay& d : days) {
    d.in_use = 1;
    d.minutes[0] = 1;
  }
  ASSERT_TRUE(fixtures::write_usage_file("USAGE01.DAT", days, 1000 * 98 + 50));  // a torn record at the end
  EXPECT_EQ(load_usage(config, usage, 900), 900);
  EXPECT_EQ(usage.totals[1][0], 900);
  EXPECT_EQ(load_usage(config, usage, 5000), 999);
  EXPECT_EQ(usage.totals[0][0], 999);
}

TEST_F(UsageFileTest, FileCreatedTodayCountsOneDay) {
  config.lines = 1;
  record_usage(9, 0, 30, 1, 1);
  EXPECT_EQ(load_usage(config, usage, 7), 1);
  EXPECT_EQ(usage.totals[0][9], 30);
}

TEST_F(UsageFileTest, PeaksSurviveLaterLoads) {
  config.lines = 1;
  std::vector<UsageEntry> e;
  for (int r = 1; r <= 90; ++r) e.push_back({r, 5, 10});
  fixtures::write_usage_file("USAGE01.DAT", usage_history(90, e));
  EXPECT_EQ(load_usage(config, usage, 90), 90);
  EXPECT_EQ(load_usage(config, usage, 7), 7);
  EXPECT_EQ(usage.totals[1][5], 70);
  EXPECT_EQ(usage.peaks[1][5], 900);
  EXPECT_EQ(usage.peaks[0][5], 900);
  EXPECT_EQ(usage.peaks[0][6], 0);
}

// A damaged file can hold negative minutes: the peak is then the highest
// running total of the load, not its final total, and a load done again
// (the node graphs repeat the same periods) must raise the peaks the same.
TEST_F(UsageFileTest, RepeatedLoadRaisesPeaksToTheHighestRunningTotal) {
  config.lines = 3;
  fixtures::write_usage_file("USAGE01.DAT", usage_history(2, {{1, 5, 50}, {2, 5, -30}}));
  fixtures::write_usage_file("USAGE02.DAT", usage_history(1, {{1, 5, -100}}));
  fixtures::write_usage_file("USAGE03.DAT", usage_history(0));  // no day in use
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    for (auto& row : usage.peaks)
      for (int32_t& v : row) v = -1000;
    EXPECT_EQ(load_usage(config, usage, 90), 2);
    EXPECT_EQ(usage.totals[1][5], 20);
    EXPECT_EQ(usage.totals[2][5], -100);
    EXPECT_EQ(usage.totals[0][5], -80);
    EXPECT_EQ(usage.peaks[1][5], 50);    // 50, then 20
    EXPECT_EQ(usage.peaks[2][5], -100);  // its only total
    EXPECT_EQ(usage.peaks[0][5], 50);    // 50, 20, then -80
    EXPECT_EQ(usage.peaks[1][6], 0);     // zero minutes are added too
    EXPECT_EQ(usage.peaks[3][5], -1000);
    EXPECT_EQ(usage.totals[3][5], 0);
    // A shorter period in between must not disturb the next load.
    EXPECT_EQ(load_usage(config, usage, 1), 1);
    EXPECT_EQ(usage.totals[1][5], 50);
  }
}

// The graphs' peak marks clear peaks between loads; a load done again must
// raise them as the first one did.
TEST_F(UsageFileTest, RepeatedLoadRaisesPeaksClearedSince) {
  config.lines = 1;
  std::vector<UsageEntry> e;
  for (int r = 1; r <= 10; ++r) e.push_back({r, 3, 5});
  fixtures::write_usage_file("USAGE01.DAT", usage_history(10, e));
  for (int pass = 0; pass < 2; ++pass) {
    for (int days : {7, 2}) {
      SCOPED_TRACE(days);
      std::memset(usage.peaks, 0, sizeof usage.peaks);
      EXPECT_EQ(load_usage(config, usage, days), days);
      EXPECT_EQ(usage.totals[1][3], 5 * days);
      EXPECT_EQ(usage.peaks[1][3], 5 * days);
      EXPECT_EQ(usage.peaks[0][3], 5 * days);
    }
  }
}

// Every load that meets a file it cannot open says so again.
TEST_F(UsageFileTest, LoadThatCannotReadAFileIsDoneAgainWithItsMessages) {
  config.lines = 2;
  fixtures::write_usage_file("USAGE01.DAT", usage_history(3, {{1, 2, 7}}));
  std::filesystem::create_directory("USAGE02.DAT");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(load_usage(config, usage, 7), 3);
    EXPECT_EQ(usage.totals[0][2], 7);
  }
  const std::string log = log_text();
  const std::string error = "Error opening usage file for node 2, [USAGE02.DAT].";
  size_t count = 0;
  for (size_t at = log.find(error); at != std::string::npos; at = log.find(error, at + 1)) ++count;
  EXPECT_EQ(count, 3u);
}

TEST_F(UsageFileTest, LoadCreatesMissingFiles) {
  config.lines = 2;
  fixtures::write_usage_file("USAGE01.DAT", usage_history(3));
  EXPECT_EQ(load_usage(config, usage, 90), 3);
  EXPECT_TRUE(logged("?Usage file doesn't exist, creating it. [USAGE02.DAT]"));
  EXPECT_TRUE(same_bytes(read_file("USAGE02.DAT"), usage_bytes(usage_history(1))));
}

// Counts the opens of one file through the seam.
std::string counted_path;
int counted_opens = 0;
int (*real_open)(const char*, unsigned, Share) = nullptr;
int counting_open(const char* path, unsigned flags, Share share) {
  if (counted_path == path) ++counted_opens;
  return real_open(path, flags, share);
}

TEST_F(UsageFileTest, LoadReadsEachFileOnceARun) {
  config.lines = 2;
  fixtures::write_usage_file("USAGE01.DAT", usage_history(5, {{1, 9, 30}}));
  fixtures::write_usage_file("USAGE02.DAT", usage_history(5));
  real_open = platform.open_file;
  platform.open_file = counting_open;
  counted_path = "USAGE01.DAT";
  counted_opens = 0;

  for (int i = 0; i < 6; ++i) load_usage(config, usage, i % 2 ? 7 : 90);
  EXPECT_EQ(counted_opens, 1);
  EXPECT_EQ(usage.totals[0][9], 30);

  // The next run's tables read the file again and see what was written
  // since.
  record_usage(9, 0, 15, 1, 1);
  const int after_write = counted_opens;
  UsageTables next;
  load_usage(config, next, 7);
  load_usage(config, next, 30);
  EXPECT_EQ(counted_opens, after_write + 1);
  EXPECT_EQ(next.totals[1][9], 45);

  rotate_alone(config, usage);
  UsageTables after_rotation;
  load_usage(config, after_rotation, 1);
  EXPECT_EQ(after_rotation.totals[1][9], 0);  // today is the fresh record now
  EXPECT_EQ(load_usage(config, after_rotation, 2), 2);
  EXPECT_EQ(after_rotation.totals[1][9], 45);
}

TEST_F(UsageFileTest, LinesAbove255StopAtNode255WithOneWarning) {
  config.lines = 300;
  EXPECT_EQ(usage_node_count(config, usage), 255);
  load_usage(config, usage, 7);
  load_usage(config, usage, 7);
  EXPECT_EQ(value(config.lines), 300);
  EXPECT_TRUE(file_exists("USAGEFF.DAT"));
  EXPECT_FALSE(file_exists("USAGE100.DAT"));
  const std::string log = log_text();
  const std::string warning = "Lines 300 is more than 255 nodes, using nodes 1 to 255.";
  ASSERT_NE(log.find(warning), std::string::npos);
  EXPECT_EQ(log.find(warning), log.rfind(warning));
}

// The warning belongs to the run's usage state: the new day's rotation and
// the reports after it share one, the next run starts a new one.
TEST_F(UsageFileTest, LinesWarningOnceARunAcrossRotationAndReports) {
  config.lines = 300;
  const std::string warning = "Lines 300 is more than 255 nodes, using nodes 1 to 255.";
  auto count = [&] {
    const std::string log = log_text();
    int n = 0;
    for (size_t at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1)) ++n;
    return n;
  };
  rotate_alone(config, usage);
  load_usage(config, usage, 7);
  EXPECT_EQ(count(), 1);
  UsageTables next_run;
  load_usage(config, next_run, 7);
  EXPECT_EQ(count(), 2);
}

TEST(UsageFileName, UpperCaseHexOfTheNode) {
  EXPECT_EQ(usage_file_name(1), "USAGE01.DAT");
  EXPECT_EQ(usage_file_name(10), "USAGE0A.DAT");
  EXPECT_EQ(usage_file_name(255), "USAGEFF.DAT");
}

}  // namespace
}  // namespace tarvex::test
