/*
 * Checks how a finished call, read from the last-user file, reaches today's callers file, the
 * node's usage file, the last-callers file and the counters in config. A typical test lays out the
 * files and config.last_run, runs record_call, then compares file bytes, log text, counters or
 * returned flags. config.last_run against the clock decides whether the day turns; on an unchanged
 * day, the file times decide whether the call may have been recorded already. Both must therefore
 * be set before record_call runs. The last two tests swap platform file functions to make chosen
 * reads fail.
 */
#include "recording/record_call.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "recording/call_spool.h"
#include "recording/callers_file.h"
#include "recording_test_fixture.h"

namespace tarvex::test {
namespace {

using fixtures::record_bytes;
using fixtures::usage_bytes;
using fixtures::usage_history;

// user() writes the same date into its records as a literal, so the two have to change together.
const DayNumber today = day_number(2024, 3, 14);
const char* const lastus = "LASTUS01.BBS";

class RecordCallTest : public RecordingTest {
 protected:
  // With the last run on the same day, record_call takes the path that scans and extends today's
  // callers file. Tests of a new day or a first run overwrite last_run afterwards.
  void SetUp() override {
    RecordingTest::SetUp();
    config.last_run = {today, 11 * 3600};  // a run earlier today
    config.lines = 1;
  }
  // The last-user file, stamped newer than anything the run writes.
  static void last_user(const UserRecord& r) {
    fixtures::write_last_user(lastus, r);
    // A callers file older than the last-user file makes last_user_recorded answer false without
    // looking for the call in the callers files, so the call goes on to be recorded.
    set_mtime(lastus, std::time(nullptr) + 1000);
  }
  // A callers-file record as the recorder writes it.
  static CallerRecord as_recorded(CallerRecord r, uint8_t node, uint32_t baud, uint16_t minutes,
                                  uint32_t down_today) {
    // The minutes and kilobytes are what should remain after the caller's earlier calls of the day
    // are taken off, not the day totals the last-user file carries.
    r.node = node;
    r.baud = baud;
    r.minutes_on = minutes;
    r.down_today_kb = down_today;
    return r;
  }
};

// The minutes and down_today values are day totals as the BBS counts them. times defaults to 9
// because record_whole_call counts a caller whose times is 1 as new.
UserRecord user(const char* name, int hour, int minute, uint16_t minutes, uint32_t down_today,
                uint16_t times = 9) {
  return fixtures::make_user({.name = name,
                              .city = "Springfield",
                              .times = times,
                              .minutes = minutes,
                              .call = {2024, 3, 14, hour, minute, 0},
                              .down_kb = 5000,
                              .down_today_kb = down_today,
                              .fill = 0xA5});
}

// There is no callers file yet, so the recorder creates it and the single record must be its whole
// content.
TEST_F(RecordCallTest, AppendsTheCallerWithNodeAndSpeed) {
  const UserRecord alice = user("Alice", 10, 50, 25, 300);
  last_user(alice);
  const CallRecorded found = record_call(config, usage, lastus, 3, 14400, true);
  EXPECT_TRUE(same_bytes(read_file(today_callers_name), record_bytes(as_recorded(alice, 3, 14400, 25, 300))));
  // The call runs from 10:50 to 11:15, so its 25 minutes split into 10 for hour 10 and 15 for hour
  // 11. The file number comes from task 3.
  EXPECT_TRUE(
      same_bytes(read_file("USAGE03.DAT"), usage_bytes(usage_history(1, {{1, 10, 10}, {1, 11, 15}}))));
  EXPECT_EQ(value(config.recorded_total), 25);
  EXPECT_EQ(value(config.new_users_total), 0);
  EXPECT_TRUE(logged(":Added user Alice."));
  EXPECT_FALSE(found.unsorted);
  EXPECT_FALSE(found.rotated);
  EXPECT_EQ(found.start_day, 1);
}

// Alice's day totals of 50 minutes and 160 kb lose both of her listed calls: 50 - 20 - 12 = 18
// minutes and 160 - 100 - 15 = 45 kb. Bob's call has another name and takes nothing off.
TEST_F(RecordCallTest, RepeatCallsHoldOnlyTheirOwnShare) {
  const UserRecord first = user("Alice", 9, 0, 20, 100);
  const UserRecord other = user("Bob", 9, 30, 40, 70);
  const UserRecord second = user("Alice", 10, 0, 50, 160);
  fixtures::write_callers_file(today_callers_name,
                               {as_recorded(first, 1, 0, 20, 100), as_recorded(other, 2, 0, 40, 70),
                                as_recorded(user("Alice", 9, 40, 0, 0), 1, 0, 12, 15)});
  // Taken before the run so that the comparison also proves the listed records keep their bytes
  // and the new one goes after them.
  const std::string before = read_file(today_callers_name);
  last_user(second);
  record_call(config, usage, lastus, 1, 2400, true);
  EXPECT_TRUE(
      same_bytes(read_file(today_callers_name), before + record_bytes(as_recorded(second, 1, 2400, 18, 45))));
  EXPECT_TRUE(logged(" User already online for 20 mins, downloaded 100 kb."));
  EXPECT_TRUE(logged(" User already online for 12 mins, downloaded 15 kb."));
  // Usage gets the reduced 18 minutes, not the total of 50; counting from 10:00 they all fall in
  // hour 10.
  EXPECT_TRUE(same_bytes(read_file("USAGE01.DAT"), usage_bytes(usage_history(1, {{1, 10, 18}}))));
}

// The listed call has 30 minutes and 500 kb, more than the new totals of 20 and 100. Plain
// unsigned subtraction would give 65526 minutes; the clamp gives 0 for both.
TEST_F(RecordCallTest, CountersResetByTheBbsGiveZeroNotAWrappedCount) {
  fixtures::write_callers_file(today_callers_name, {as_recorded(user("Alice", 9, 0, 0, 0), 1, 0, 30, 500)});
  const UserRecord again = user("Alice", 11, 0, 20, 100);
  last_user(again);
  record_call(config, usage, lastus, 1, 0, true);
  const auto recs = fixtures::read_callers_file(today_callers_name);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(value(recs[1].minutes_on), 0);
  EXPECT_EQ(value(recs[1].down_today_kb), 0u);
  EXPECT_EQ(value(config.recorded_total), 0);
  // record_usage is skipped for a call of zero minutes, so no usage file comes into being.
  EXPECT_FALSE(file_exists("USAGE01.DAT"));
}

// A start at 9:10 is later than the listed 9:00, although that call lasted 90 minutes: start times
// are compared, not ends. The start at 8:59 precedes both records listed by then and sets the
// flag.
TEST_F(RecordCallTest, EarlierStartThanAListedCallMarksTheFileUnsorted) {
  fixtures::write_callers_file(today_callers_name, {as_recorded(user("Long", 9, 0, 0, 0), 2, 0, 90, 0)});
  last_user(user("Short", 9, 10, 5, 0));
  EXPECT_FALSE(record_call(config, usage, lastus, 1, 0, true).unsorted);
  last_user(user("Shorter", 8, 59, 5, 0));
  EXPECT_TRUE(record_call(config, usage, lastus, 1, 0, true).unsorted);
}

TEST_F(RecordCallTest, CallBegunBeforeMidnightGoesToYesterdaysUsage) {
  set_fake_clock(2024, 3, 15, 0, 10, 0);
  // The last run was at 00:05 on the new day, so the day has turned already and this run must not
  // rotate. The call still belongs partly to the day before.
  config.last_run = {today + 1, 5 * 60};
  fixtures::write_usage_file("USAGE01.DAT", usage_history(2));
  UserRecord late = user("Owl", 23, 50, 20, 0);
  last_user(late);
  const CallRecorded found = record_call(config, usage, lastus, 1, 0, true);
  // 23:50 is minute 1430, and 1430 + 20 = 1450 exceeds the 1440 minutes of a day, so the call is
  // taken to have begun on usage day 2. Ten minutes go to hour 23 of that day and ten to hour 0 of
  // day 1.
  EXPECT_EQ(found.start_day, 2);
  EXPECT_FALSE(found.rotated) << "the day moved on before this run";
  EXPECT_TRUE(same_bytes(read_file("USAGE01.DAT"), usage_bytes(usage_history(2, {{2, 23, 10}, {1, 0, 10}}))));
}

// The false flag holds back the usage file alone: the callers record is still written and its 30
// minutes still reach recorded_total.
TEST_F(RecordCallTest, LocalCallLeavesUsageAlone) {
  const UserRecord sysop = user("Sysop", 10, 0, 30, 0);
  last_user(sysop);
  record_call(config, usage, lastus, 1, 0, false);
  EXPECT_TRUE(same_bytes(read_file(today_callers_name), record_bytes(as_recorded(sysop, 1, 0, 30, 0))));
  EXPECT_FALSE(file_exists("USAGE01.DAT"));
  EXPECT_EQ(value(config.recorded_total), 30);
}

TEST_F(RecordCallTest, NewUserIsCountedAndRecordedButNotListed) {
  config.lastcallers = 5;
  // These four settings stay the same for both calls below, so of the configuration only callflags
  // changes between them.
  config.callprivilnolista = {no_level, 0xFFFFFFFFu};
  config.callprivilnolistb = {no_level, 0xFFFFFFFFu};
  config.callprivilmaskeda = {no_level, 0xFFFFFFFFu};
  config.callprivilmaskedb = {no_level, 0xFFFFFFFFu};
  last_user(user("Newbie", 10, 0, 5, 0, 1));
  record_call(config, usage, lastus, 1, 0, true);
  EXPECT_EQ(value(config.new_users_total), 1);
  EXPECT_TRUE(logged(":Added user Newbie. (New)"));
  EXPECT_EQ(fixtures::read_callers_file(today_callers_name).size(), 1u);
  EXPECT_FALSE(file_exists(last_callers_name));

  // The flag works from here on. The list ends up with one record, since the first new user is not
  // added afterwards.
  config.callflags = opt_listnewusers;
  last_user(user("Newbie Two", 10, 5, 5, 0, 1));
  record_call(config, usage, lastus, 1, 0, true);
  EXPECT_EQ(fixtures::read_callers_file(last_callers_name).size(), 1u);
}

// The text is shorter than one record, so any rewriting of the file as a list of callers would
// show in the comparison.
TEST_F(RecordCallTest, LastCallersZeroNeverTouchesTheFile) {
  config.lastcallers = 0;
  config.callprivilnolista = {no_level, 0xFFFFFFFFu};
  config.callprivilnolistb = {no_level, 0xFFFFFFFFu};
  const std::string kept = "not a callers file";
  write_file(last_callers_name, kept);
  set_mtime(last_callers_name, 1000000000);
  last_user(user("Alice", 10, 0, 5, 0));
  record_call(config, usage, lastus, 1, 0, true);
  EXPECT_TRUE(same_bytes(read_file(last_callers_name), kept));
  EXPECT_FALSE(logged(" Added user to last n callers"));
}

struct RepeatCase {
  const char* what;
  // False gives both files the same time. The recorder treats equal times as not newer, and then
  // has to look for the call itself.
  bool last_user_newer;
  const char* file_holding_the_call;  // nullptr: not recorded anywhere
  // Whether this run is expected to add a record, not whether one existed before.
  bool recorded;
  int month = 3, day = 14;            // the day of the run
  int call_month = 3, call_day = 14;  // the day the call began
};

// The file times alone lose calls of nodes whose last-user file was written
// before another node's run wrote today's callers file; a call of two days
// ago or more is in neither callers file, and there they are right.
TEST_F(RecordCallTest, RecordsACallOnceWhateverTheFileTimesSay) {
  // The newer case is added although it is listed, because a newer last-user file ends the check
  // before the callers files are searched. In the leap-day cases, 29 February to 1 March 2024 is
  // one day, so the callers files are asked; to 2 March it is two, and the call counts as
  // recorded.
  const RepeatCase cases[] = {
      {"older, already in today's file", false, today_callers_name, false},
      {"older, already in yesterday's file", false, yesterday_callers_name, false},
      {"older, not recorded yet", false, nullptr, true},
      {"newer, recorded before", true, today_callers_name, true},
      {"older, begun yesterday, not recorded yet", false, nullptr, true, 3, 14, 3, 13},
      {"older, begun on leap day, not recorded yet", false, nullptr, true, 3, 1, 2, 29},
      {"older, begun two days ago", false, nullptr, false, 3, 14, 3, 12},
      {"older, begun on leap day, two days ago", false, nullptr, false, 3, 2, 2, 29},
  };
  const CallerRecord other = as_recorded(user("Dave", 8, 0, 0, 0), 2, 0, 10, 0);
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.what);
    set_fake_clock(2024, c.month, c.day, 12, 0, 0);
    // The last run has to follow the fake clock: were it on an earlier day, the run would turn the
    // day and record the call whatever the file times say.
    config.last_run = {today_daynum(), 11 * 3600};
    UserRecord call = user("Carol", 10, 20, 15, 0);
    // The DOS date holds the year since 1980 from bit 9, the month from bit 5 and the day in the
    // low five bits. 14 March 2024 is 44 << 9 | 3 << 5 | 14 = 22638.
    call.call_date = static_cast<uint16_t>((2024 - 1980) << 9 | c.call_month << 5 | c.call_day);
    std::vector<CallerRecord> today_recs = {other}, yesterday_recs = {other};
    if (c.file_holding_the_call == today_callers_name) today_recs.push_back(as_recorded(call, 1, 0, 15, 0));
    if (c.file_holding_the_call == yesterday_callers_name)
      yesterday_recs.push_back(as_recorded(call, 1, 0, 15, 0));
    fixtures::write_callers_file(today_callers_name, today_recs);
    fixtures::write_callers_file(yesterday_callers_name, yesterday_recs);
    fixtures::write_last_user(lastus, call);
    // Both stamps derive from one reading of the clock, so the time taken to write the files
    // cannot change which one is newer.
    const int64_t t = std::time(nullptr);
    set_mtime(today_callers_name, t);
    set_mtime(lastus, c.last_user_newer ? t + 1 : t);
    record_call(config, usage, lastus, 1, 0, false);
    EXPECT_EQ(fixtures::read_callers_file(today_callers_name).size(),
              today_recs.size() + (c.recorded ? 1 : 0));
  }
}

// The file is 240 + 100 bytes long. scan_today counts one whole record and seeks to 240, so the
// new record covers bytes 240 to 479 and nothing of the torn one remains.
TEST_F(RecordCallTest, TornRecordAtTheEndIsWrittenOver) {
  const CallerRecord one = as_recorded(user("Dave", 8, 0, 0, 0), 2, 0, 10, 0);
  fixtures::write_callers_file(today_callers_name, {one}, std::string(100, 'T'));
  const UserRecord call = user("Erin", 10, 0, 5, 0);
  last_user(call);
  record_call(config, usage, lastus, 1, 0, false);
  EXPECT_TRUE(same_bytes(read_file(today_callers_name),
                         record_bytes(one) + record_bytes(as_recorded(call, 1, 0, 5, 0))));
}

// A missing callers file does not mean a new day. last_run is still today, so the file is made
// anew and yesterday's must stay as it was; a rotation would have replaced it.
TEST_F(RecordCallTest, DeletedTodaysFileStartsAfreshWithoutRotation) {
  fixtures::write_callers_file(yesterday_callers_name, {as_recorded(user("Dave", 8, 0, 0, 0), 2, 0, 10, 0)});
  const std::string yesterday = read_file(yesterday_callers_name);
  const UserRecord call = user("Erin", 10, 0, 5, 0);
  last_user(call);
  record_call(config, usage, lastus, 1, 0, false);
  EXPECT_TRUE(logged("?Error opening today's callers file. [tarvex.dat]"));
  EXPECT_TRUE(same_bytes(read_file(today_callers_name), record_bytes(as_recorded(call, 1, 0, 5, 0))));
  EXPECT_TRUE(same_bytes(read_file(yesterday_callers_name), yesterday));
}

// A last-run day of 0 enters the new-day branch but skips turn_day, as there is no earlier day to
// turn from. The existing file is then opened for adding rather than created, which would empty
// it.
TEST_F(RecordCallTest, FirstRunEverKeepsWhatTodaysFileHolds) {
  config.last_run = {0, 0};
  const CallerRecord one = as_recorded(user("Dave", 8, 0, 0, 0), 2, 0, 10, 0);
  fixtures::write_callers_file(today_callers_name, {one});
  const UserRecord call = user("Erin", 10, 0, 5, 0);
  last_user(call);
  record_call(config, usage, lastus, 1, 0, false);
  EXPECT_TRUE(logged(" Last None"));
  EXPECT_TRUE(logged(":New day. First run."));
  EXPECT_TRUE(same_bytes(read_file(today_callers_name),
                         record_bytes(one) + record_bytes(as_recorded(call, 1, 0, 5, 0))));
  EXPECT_FALSE(file_exists(yesterday_callers_name));
}

// The rotation must come before the new record: Dave's call moves to yesterday's file and his
// usage to day 2, and Erin's five minutes then land in the fresh day 1.
TEST_F(RecordCallTest, FirstCallOfANewDayRotates) {
  config.last_run = {today - 1, 23 * 3600};
  config.lines = 1;
  const CallerRecord old_call = as_recorded(user("Dave", 8, 0, 0, 0), 2, 0, 10, 0);
  fixtures::write_callers_file(today_callers_name, {old_call});
  fixtures::write_usage_file("USAGE01.DAT", usage_history(1, {{1, 8, 10}}));
  const UserRecord call = user("Erin", 10, 0, 5, 0);
  fixtures::write_last_user(lastus, call);
  // The file times are overruled here because last_user_recorded also requires that the last run
  // was not on an earlier day.
  set_mtime(lastus, 1000000000);  // an old last-user file is recorded on a new day all the same
  EXPECT_TRUE(record_call(config, usage, lastus, 1, 0, true).rotated);
  EXPECT_TRUE(logged(":New day. Last run on 13/3/2024."));
  EXPECT_TRUE(same_bytes(read_file(yesterday_callers_name), record_bytes(old_call)));
  EXPECT_TRUE(same_bytes(read_file(today_callers_name), record_bytes(as_recorded(call, 1, 0, 5, 0))));
  EXPECT_TRUE(same_bytes(read_file("USAGE01.DAT"), usage_bytes(usage_history(2, {{2, 8, 10}, {1, 10, 5}}))));
}

TEST_F(RecordCallTest, MaintenanceRotatesOnlyOnANewDay) {
  config.lines = 1;
  const CallerRecord old_call = as_recorded(user("Dave", 8, 0, 0, 0), 2, 0, 10, 0);
  fixtures::write_callers_file(today_callers_name, {old_call});
  fixtures::write_usage_file("USAGE01.DAT", usage_history(1, {{1, 8, 10}}));

  EXPECT_FALSE(record_call(config, usage, "MAINT", 1, 0, true).rotated);  // same day: nothing but the log
  EXPECT_TRUE(logged("*Maintenance."));
  EXPECT_TRUE(same_bytes(read_file(today_callers_name), record_bytes(old_call)));
  EXPECT_FALSE(file_exists(yesterday_callers_name));

  // Moving the last run back a day makes the second run rotate. The usage history below ends on
  // day 2, not 3, which also shows that the first run left it alone.
  config.last_run = {today - 1, 23 * 3600};
  EXPECT_TRUE(record_call(config, usage, "maint", 1, 0, true).rotated);
  EXPECT_TRUE(logged("*New day. Last run on 13/3/2024."));
  EXPECT_TRUE(logged(" Today's callers truncated file. [tarvex.dat]"));
  EXPECT_TRUE(same_bytes(read_file(today_callers_name), ""));
  EXPECT_TRUE(same_bytes(read_file(yesterday_callers_name), record_bytes(old_call)));
  EXPECT_TRUE(same_bytes(read_file("USAGE01.DAT"), usage_bytes(usage_history(2, {{2, 8, 10}}))));
}

// With no last run known, even the maintenance path does not rotate, so neither a callers file nor
// a usage file appears.
TEST_F(RecordCallTest, MissingLastUserFileIsMaintenance) {
  config.last_run = {0, 0};
  record_call(config, usage, "NOWHERE.BBS", 1, 0, true);
  EXPECT_TRUE(logged("?Error opening LASTUSER file, looking for [NOWHERE.BBS]."));
  EXPECT_FALSE(file_exists(today_callers_name));
  EXPECT_FALSE(file_exists("USAGE01.DAT"));
}

TEST_F(RecordCallTest, ShortLastUserFileIsUsedAsRead) {
  const UserRecord call = user("Frank", 10, 0, 5, 0);
  // Cuts the 240-byte record to 216 bytes. That is a short read, not a failed one, so the call is
  // still recorded.
  write_file(lastus, record_bytes(call).substr(0, 216));
  set_mtime(lastus, std::time(nullptr) + 1000);
  record_call(config, usage, lastus, 4, 9600, false);
  EXPECT_TRUE(logged("? Error reading 240 bytes."));
  CallerRecord want = as_recorded(call, 4, 9600, 5, 0);
  // read_last_caller clears the record before reading, so the 24 bytes that were not read are
  // zero. Clearing them after as_recorded is right only while the fields it sets lie within the
  // first 216 bytes.
  std::memset(reinterpret_cast<char*>(&want) + 216, 0, 24);
  EXPECT_TRUE(same_bytes(read_file(today_callers_name), record_bytes(want)));
}

// The last-user file opens for the check whether the call is recorded,
// and then the caller's record cannot be read from it.
int last_user_fd = -1;
// Remembers the descriptor of the latest open of the last-user file, so that reads can be refused
// for that file and passed on for others.
int note_last_user_open(const char* path, unsigned flags, Share share) {
  const int fd = native_platform().open_file(path, flags, share);
  if (std::strcmp(path, lastus) == 0) last_user_fd = fd;
  return fd;
}
int64_t refuse_last_user_read(int fd, void* buf, uint64_t n) {
  if (fd == last_user_fd) return -1;
  return native_platform().read_file(fd, buf, n);
}
// The system may hand a closed descriptor number to the next file opened. Without forgetting it,
// reads of the callers or usage files could be refused too.
int forget_last_user_close(int fd) {
  if (fd == last_user_fd) last_user_fd = -1;
  return native_platform().close_file(fd);
}

TEST_F(RecordCallTest, TheDayTurnsWhenTheLastUserFileOpensButCannotBeRead) {
  config.last_run = {today - 1, 23 * 3600};
  const CallerRecord old_call = as_recorded(user("Dave", 8, 0, 0, 0), 2, 0, 10, 0);
  fixtures::write_callers_file(today_callers_name, {old_call});
  fixtures::write_usage_file("USAGE01.DAT", usage_history(1, {{1, 8, 10}}));
  last_user(user("Erin", 10, 0, 5, 0));
  last_user_fd = -1;
  // Installed after the input files are written, so the setup itself runs on the fixture's own
  // functions.
  platform.open_file = note_last_user_open;
  platform.read_file = refuse_last_user_read;
  platform.close_file = forget_last_user_close;
  // Passing a StateHold lets the test see the last_run that turn_day sets; without one,
  // record_call uses a local hold that is gone when it returns.
  StateHold hold;
  hold.config = &config;
  hold.write_back = false;
  hold.last_run = config.last_run;
  EXPECT_TRUE(record_call(config, usage, lastus, 1, 0, true, &hold).rotated);
  EXPECT_TRUE(logged("!Error reading last caller [LASTUS01.BBS]."));
  EXPECT_EQ(value(hold.last_run.day), today);  // what the state file is to say
  EXPECT_TRUE(same_bytes(read_file(yesterday_callers_name), record_bytes(old_call)));
  // The day turned without a call to add, so today's file is left empty rather than still listing
  // Dave.
  EXPECT_EQ(read_file(today_callers_name), "");
  EXPECT_TRUE(same_bytes(read_file("USAGE01.DAT"), usage_bytes(usage_history(2, {{2, 8, 10}}))));
}

// Failing to read today's callers file part way, the run cannot know the
// caller's earlier minutes of the day: nothing of the call is recorded.
int reads = 0;
// Fails the third counted read alone; later ones go through again. The count must be set to 0
// before use.
int64_t fail_third_read(int fd, void* buf, uint64_t n) {
  if (++reads == 3) return -1;
  return native_platform().read_file(fd, buf, n);
}

TEST_F(RecordCallTest, TodaysCallersThatCannotBeScannedTakeNoCall) {
  // With the list switched on, a missing last-callers file at the end shows that the call was
  // never recorded, not that the setting kept it out.
  config.lastcallers = 5;
  const CallerRecord first = as_recorded(user("Alice", 9, 0, 20, 100), 1, 0, 20, 100);
  std::vector<CallerRecord> day(300, first);  // more than one read's worth
  fixtures::write_callers_file(today_callers_name, day);
  const Bytes before = read_file(today_callers_name);
  // The newer stamp also matters for the count of reads: it keeps already_recorded from reading
  // the last-user and callers files before the scan.
  last_user(user("Alice", 11, 0, 50, 300));
  reads = 0;
  platform.read_file = [](int fd, void* buf, uint64_t n) -> int64_t {
    // The streams' buffer fills: the last-user file's, then today's callers
    // file's first and second.
    if (n < 60000) return native_platform().read_file(fd, buf, n);
    return fail_third_read(fd, buf, n);
  };
  record_call(config, usage, lastus, 1, 0, true);
  EXPECT_TRUE(logged("!Error scanning today's callers file [tarvex.dat]."));
  // Kept whole for the next run, as read: the same-day correction is made
  // when it is recorded.
  EXPECT_TRUE(logged("?Call of Alice kept for the next run. [tarvex.q]"));
  int damaged = 0;
  const std::vector<KeptCall> kept = read_spool(&damaged);
  ASSERT_EQ(kept.size(), 1u);
  // The scan had already met earlier calls of Alice's at 20 minutes each, enough to bring 50 down
  // to 0. The kept copy is made before the scan and still says 50, so nothing is taken off twice
  // later.
  EXPECT_EQ(value(kept[0].call.caller.minutes_on), 50);
  EXPECT_TRUE(same_bytes(read_file(today_callers_name), before));
  EXPECT_FALSE(file_exists("USAGE01.DAT"));
  EXPECT_FALSE(file_exists(last_callers_name));
  EXPECT_EQ(value(config.recorded_total), 0);
}

}  // namespace
}  // namespace tarvex::test
