/*
 * Sorts small callers files written in the wrong order and compares the result byte for byte with
 * the records in the expected order. Bytes after the last whole record, such as "TORN", must come
 * through in place, and a missing file must be logged and not created.
 */
#include "recording/sort_callers.h"

#include "recording/callers_file.h"
#include "recording_test_fixture.h"

namespace tarvex::test {
namespace {

using fixtures::record_bytes;

class SortCallersTest : public RecordingTest {};

CallerRecord call(const char* name, int day, int hour, int minute, int second) {
  return fixtures::make_user({.name = name, .call = {2024, 3, day, hour, minute, second}, .fill = 0x33});
}

TEST_F(SortCallersTest, PutsRecordsIntoOrderOfCallStartAndKeepsTheTail) {
  const CallerRecord late = call("Late", 14, 15, 30, 0);
  // Early and Middle differ by two seconds, 9:05:10 against 9:05:12, so the order depends on the
  // seconds too.
  const CallerRecord early = call("Early", 14, 9, 5, 10);
  const CallerRecord middle = call("Middle", 14, 9, 5, 12);
  fixtures::write_callers_file(today_callers_name, {late, middle, early}, "TORN");
  sort_callers(config, today_callers_name);
  EXPECT_TRUE(same_bytes(read_file(today_callers_name),
                         record_bytes(early) + record_bytes(middle) + record_bytes(late) + "TORN"));
}

TEST_F(SortCallersTest, TheDayBeforeMidnightSortsFirst) {
  // By the clock 0:10 comes before 23:58; the date has to be compared first to put the call of the
  // 14th ahead.
  const CallerRecord after = call("After", 15, 0, 10, 0);
  const CallerRecord before = call("Before", 14, 23, 58, 0);
  fixtures::write_callers_file(today_callers_name, {after, before});
  sort_callers(config, today_callers_name);
  EXPECT_TRUE(same_bytes(read_file(today_callers_name), record_bytes(before) + record_bytes(after)));
}

TEST_F(SortCallersTest, OneRecordOrNoneStaysAsItIs) {
  const CallerRecord one = call("One", 14, 9, 0, 0);
  fixtures::write_callers_file(today_callers_name, {one}, "xy");
  sort_callers(config, today_callers_name);
  EXPECT_TRUE(same_bytes(read_file(today_callers_name), record_bytes(one) + "xy"));
  // An empty file gives a count of 0: nothing is sorted, and the rewrite is asked for 0 bytes.
  fixtures::write_callers_file(today_callers_name, {});
  sort_callers(config, today_callers_name);
  EXPECT_TRUE(same_bytes(read_file(today_callers_name), ""));
}

TEST_F(SortCallersTest, MissingFileIsReported) {
  sort_callers(config, today_callers_name);
  EXPECT_TRUE(logged("!Error opening callers file [tarvex.dat]."));
  EXPECT_FALSE(file_exists(today_callers_name));
}

}  // namespace
}  // namespace tarvex::test
