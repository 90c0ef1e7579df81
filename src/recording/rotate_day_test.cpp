/*
 * Writes callers and usage files, runs the rotation over them through rotate_alone and compares
 * the bytes and log lines it leaves. The expected usage files are built from the input's entries
 * moved up one record, so a shift is checked over the whole file. config.lines sets how many nodes
 * the rotation visits.
 */
#include "recording/rotate_day.h"

#include <vector>

#include "platform/platform.h"
#include "recording/callers_file.h"
#include "recording_test_fixture.h"

namespace tarvex::test {
namespace {

using fixtures::usage_bytes;
using fixtures::usage_history;
using fixtures::UsageEntry;

class RotateDayTest : public RecordingTest {};

CallerRecord caller(const char* name, int hour) {
  return fixtures::make_user({.name = name, .times = 3, .call = {2024, 3, 14, hour, 0, 0}});
}

TEST_F(RotateDayTest, ShiftsEveryNodeAndTurnsTodayIntoYesterday) {
  config.lines = 2;
  // Records 0 to 4 in use; each record r holds r minutes at hour r.
  for (int node = 1; node <= 2; ++node) {
    // An entry is record, hour, minutes. The factor `node` makes the files differ: record 3 holds
    // 3 minutes for node 1 and 6 for node 2.
    std::vector<UsageEntry> e;
    for (int r = 1; r <= 4; ++r) e.push_back({r, r, r * node});
    fixtures::write_usage_file(usage_file_name(node), usage_history(4, e));
  }
  fixtures::write_callers_file(today_callers_name, {caller("Today One", 9), caller("Today Two", 10)});
  fixtures::write_callers_file(yesterday_callers_name, {caller("Yesterday", 8)});
  const std::string today_bytes = read_file(today_callers_name);

  rotate_alone(config, usage);

  for (int node = 1; node <= 2; ++node) {
    std::vector<UsageEntry> e;
    for (int r = 1; r <= 4; ++r) e.push_back({r + 1, r, r * node});
    EXPECT_TRUE(same_bytes(read_file(usage_file_name(node)), usage_bytes(usage_history(5, e)))) << node;
  }
  EXPECT_TRUE(same_bytes(read_file(yesterday_callers_name), today_bytes));
  EXPECT_TRUE(file_exists(today_callers_name));
  EXPECT_EQ(read_file(today_callers_name), "");  // a new day's, empty
  EXPECT_EQ(read_file(journal_name), "");        // no work left
  EXPECT_TRUE(logged(" Unlinking [tarvex2.dat]. Ok.\r\n"));
  EXPECT_TRUE(logged(" Renaming [tarvex.dat]->[tarvex2.dat]. Ok.\r\n"));
  EXPECT_TRUE(logged(" Updating usage file [USAGE02.DAT]."));
}

TEST_F(RotateDayTest, FullHistoryDropsTheOldestDay) {
  config.lines = 1;
  // Record 90 has nowhere to go: its 900 minutes are lost, the 890 of record 89 take their place
  // and the 1 minute of record 0 lands in record 1.
  fixtures::write_usage_file("USAGE01.DAT", usage_history(90, {{90, 0, 900}, {89, 0, 890}, {0, 5, 1}}));
  rotate_alone(config, usage);
  EXPECT_TRUE(
      same_bytes(read_file("USAGE01.DAT"), usage_bytes(usage_history(90, {{90, 0, 890}, {1, 5, 1}}))));
}

TEST_F(RotateDayTest, MissingCallersFilesStillRotateUsage) {
  config.lines = 1;
  fixtures::write_usage_file("USAGE01.DAT", usage_history(1, {{1, 7, 30}}));
  rotate_alone(config, usage);
  // No "Ok." follows, and no error either: a failed unlink or rename is an error just when the
  // path still exists.
  EXPECT_TRUE(logged(" Unlinking [tarvex2.dat].\r\n"));
  EXPECT_TRUE(logged(" Renaming [tarvex.dat]->[tarvex2.dat].\r\n"));
  EXPECT_FALSE(file_exists(yesterday_callers_name));
  EXPECT_TRUE(same_bytes(read_file("USAGE01.DAT"), usage_bytes(usage_history(2, {{2, 7, 30}}))));
}

TEST_F(RotateDayTest, MissingUsageFileIsReportedAndNotCreated) {
  config.lines = 3;
  // The gap is in the middle, so node 3 shows that the loop goes on after a node that failed.
  fixtures::write_usage_file("USAGE01.DAT", usage_history(1));
  fixtures::write_usage_file("USAGE03.DAT", usage_history(1));
  rotate_alone(config, usage);
  // Logged as any shared file that could not be opened.
  const std::string log = log_text();
  const size_t updating = log.find("TVX  Updating usage file [USAGE02.DAT].\r\n");
  ASSERT_NE(updating, std::string::npos) << log;
  // The search result must equal the start of the very next line, so nothing may be logged between
  // the two.
  EXPECT_EQ(log.find("? 14 Mar 12:00:00 TVX   Timeout\r\n!", updating), log.find("\r\n", updating) + 2)
      << log;
  EXPECT_TRUE(logged("!Error opening usage file for node 2, [USAGE02.DAT]."));
  EXPECT_FALSE(file_exists("USAGE02.DAT"));
  EXPECT_TRUE(same_bytes(read_file("USAGE01.DAT"), usage_bytes(usage_history(2))));
  EXPECT_TRUE(same_bytes(read_file("USAGE03.DAT"), usage_bytes(usage_history(2))));
}

int pauses = 0;
void count_pause(uint32_t) { ++pauses; }

TEST_F(RotateDayTest, MissingUsageFileIsNotWaitedFor) {
  config.lines = 2;
  // With time left to wait, zero pauses can only mean that the missing file failed at once.
  config.timeout = 10;
  fixtures::write_usage_file("USAGE01.DAT", usage_history(1));
  pauses = 0;
  platform.sleep_ms = count_pause;
  rotate_alone(config, usage);
  EXPECT_EQ(pauses, 0);
  EXPECT_TRUE(logged("!Error opening usage file for node 2, [USAGE02.DAT]."));
  EXPECT_TRUE(same_bytes(read_file("USAGE01.DAT"), usage_bytes(usage_history(2))));
}

TEST_F(RotateDayTest, ShortUsageFileGetsEmptyDaysForWhatItLacked) {
  config.lines = 1;
  // Three whole records and half of a fourth.
  write_file("USAGE01.DAT", usage_bytes(usage_history(3, {{2, 1, 20}, {3, 1, 30}})).substr(0, 3 * 98 + 49));
  // The 343 bytes hold records 0 to 2 whole, and these move to 1 to 3. The half record has its
  // `in_use` and its 30 minutes intact; were it not cleared before the shift, it would turn up as
  // a day in record 4.
  rotate_alone(config, usage);
  EXPECT_TRUE(same_bytes(read_file("USAGE01.DAT"), usage_bytes(usage_history(3, {{3, 1, 20}}))));
}

}  // namespace
}  // namespace tarvex::test
