#include "recording/journal.h"

#include <algorithm>
#include <vector>

#include "recording/callers_file.h"
#include "recording/rotate_day.h"
#include "recording_test_fixture.h"

namespace tarvex::test {
namespace {

using fixtures::record_bytes;

class JournalTest : public RecordingTest {};

CallerRecord caller(const char* name, int hour) {
  return fixtures::make_user({.name = name, .times = 3, .call = {2024, 3, 14, hour, 0, 0}});
}

// The add goes to offset 240, the size of one CallerRecord, so it fits a today's callers file
// holding exactly one whole record. Tests that apply these steps put that record there first.
Journal two_steps() {
  Journal j;
  j.steps.push_back({JournalOp::add_record, today_callers_name, 240, record_bytes(caller("Ann", 9))});
  j.steps.push_back({JournalOp::write_whole, last_callers_name, 0, std::string(480, 'L')});
  return j;
}

// `has_state` is 1 so that finishing the journal also writes the state file; 0 would leave it
// alone. `minutes` becomes `recorded_total`, the value checked to see which record was taken.
JournalRunState counters(int32_t minutes) {
  JournalRunState rs{};
  rs.last_run = {day_number(2024, 3, 14), 3600};
  rs.recorded_total = minutes;
  rs.new_users_total = 2;
  rs.has_state = 1;
  return rs;
}

TEST_F(JournalTest, OnlyAWholeUnchangedRecordIsTaken) {
  const std::string one = encode_journal(two_steps(), counters(50));
  const std::string two = encode_journal(Journal{}, counters(75));
  Journal j;
  JournalRunState rs;
  size_t end = 0;
  ASSERT_TRUE(decode_journal(one, &j, &rs, &end));
  ASSERT_EQ(j.steps.size(), 2u);
  EXPECT_EQ(j.steps[0].op, JournalOp::add_record);
  EXPECT_EQ(j.steps[0].at, 240);
  EXPECT_EQ(j.steps[1].data, std::string(480, 'L'));
  EXPECT_EQ(value(rs.recorded_total), 50);
  EXPECT_EQ(end, one.size());
  // Cut anywhere, or any byte changed: nothing.
  for (size_t n = 0; n < one.size(); ++n) {
    // Starting at 0 covers the empty journal too, which holds no work.
    EXPECT_FALSE(decode_journal(one.substr(0, n), &j, &rs, &end)) << "cut at " << n;
    std::string bad = one;
    // Flipping one bit always yields a different byte, so no position is tested with its old
    // value.
    bad[n] = static_cast<char>(bad[n] ^ 0x40);
    EXPECT_FALSE(decode_journal(bad, &j, &rs, &end)) << "byte " << n;
  }
  // The last whole record counts; a torn one after it does not.
  ASSERT_TRUE(decode_journal(one + two + two.substr(0, 20), &j, &rs, &end));
  EXPECT_EQ(value(rs.recorded_total), 75);
  EXPECT_TRUE(j.steps.empty());
  // `end` stops after the second record, short of the 20 torn bytes.
  EXPECT_EQ(end, one.size() + two.size());
}

TEST_F(JournalTest, StepsAppliedAgainChangeNothing) {
  const Bytes before = record_bytes(caller("Zed", 8));
  write_file(today_callers_name, before + Bytes(100, 'x'));  // a torn record at the end
  // Longer than the 480 bytes the step writes, so a tail of the old content would show if the file
  // were not cut.
  write_file(last_callers_name, std::string(720, 'o'));
  const Journal j = two_steps();
  for (const JournalStep& s : j.steps) ASSERT_TRUE(apply_step(s, true, 0));
  const Bytes today = read_file(today_callers_name), last = read_file(last_callers_name);
  // Ann's record lands at 240, right after Zed's and over the torn bytes, and the file ends at
  // 480: none of the 100 x's remain.
  EXPECT_TRUE(same_bytes(today, before + record_bytes(caller("Ann", 9))));
  EXPECT_EQ(last, std::string(480, 'L'));
  // Applied again with `first` false, as when finishing an earlier run's work. Ann's record
  // already stands at 240 and must not be added at 480.
  for (const JournalStep& s : j.steps) ASSERT_TRUE(apply_step(s, false, 0));
  EXPECT_TRUE(same_bytes(read_file(today_callers_name), today));
  EXPECT_EQ(read_file(last_callers_name), last);
  // Sorted since: the call is there, elsewhere, and stays there once.
  write_file(today_callers_name, record_bytes(caller("Ann", 9)) + before);
  // Offset 240 now holds Zed's record. Writing there blindly would lose Zed and list Ann twice, so
  // the step has to find Ann's record at offset 0.
  ASSERT_TRUE(apply_step(j.steps[0], false, 0));
  EXPECT_TRUE(same_bytes(read_file(today_callers_name), record_bytes(caller("Ann", 9)) + before));
}

// Today's calls become yesterday's, however far a first attempt got.
TEST_F(JournalTest, TurningTheCallersFilesIsFinishedFromWhereverItStopped) {
  const Bytes today = record_bytes(caller("Today", 9)), yesterday = record_bytes(caller("Yesterday", 8));
  // `at` is 240 here, one record, which differs from the 0 bytes of the empty file that the third
  // case starts with.
  const JournalStep turn{
      JournalOp::rotate_callers, today_callers_name, static_cast<int64_t>(today.size()), {}};
  const JournalStep fresh{JournalOp::new_today, today_callers_name, new_today_quiet, {}};
  struct Case {
    const char* name;
    // `turned`: yesterday's file already holds today's calls and today's file is gone.
    // `fresh_made`: the empty new file exists as well.
    bool turned, fresh_made;
  };
  for (const Case& c :
       {Case{"not begun", false, false}, Case{"turned", true, false}, Case{"new file made", true, true}}) {
    SCOPED_TRACE(c.name);
    // Both files are set up anew for each case, since the case before leaves today's empty and
    // yesterday's turned.
    write_file(yesterday_callers_name, c.turned ? today : yesterday);
    if (c.turned)
      platform.remove_file(today_callers_name);
    else
      write_file(today_callers_name, today);
    if (c.fresh_made) write_file(today_callers_name, "");
    // In the third case, turning once more would replace the calls in yesterday's file with an
    // empty one. The turn goes before new_today, which makes a file only where there is none.
    ASSERT_TRUE(apply_step(turn, false, 0));
    ASSERT_TRUE(apply_step(fresh, false, 0));
    EXPECT_TRUE(same_bytes(read_file(yesterday_callers_name), today));
    EXPECT_EQ(read_file(today_callers_name), "");
  }
}

TEST_F(JournalTest, ARunFinishesACompleteJournalAndDiscardsATornOne) {
  fixtures::write_callers_file(today_callers_name, {caller("Zed", 8)});
  Stream* state = stream_open("tarvex.cfg", "w+b", Share::deny_all);
  ASSERT_NE(state, nullptr);
  const std::string whole = encode_journal(two_steps(), counters(50));
  // The torn journal has to go first: it leaves Zed's single call, and the whole one then adds Ann
  // at 240, making two. The other way round, the torn pass would find two calls.
  for (bool torn : {true, false}) {
    SCOPED_TRACE(torn ? "torn" : "whole");
    write_file(journal_name, torn ? whole.substr(0, whole.size() - 1) : whole);
    // Set back to 10 so that 50 can only have come from the journal of this pass.
    config.recorded_total = 10;
    StateHold hold;
    hold.config = &config;
    hold.colours = &colours;
    hold.file = state;
    recover_journal(hold, usage);
    EXPECT_FALSE(hold.blocked);
    EXPECT_EQ(read_file(journal_name), "");  // no work left
    const std::vector<CallerRecord> calls = fixtures::read_callers_file(today_callers_name);
    EXPECT_EQ(calls.size(), torn ? 1u : 2u);
    EXPECT_EQ(value(config.recorded_total), torn ? 10 : 50);
  }
  // The stream was opened with deny_all, so it is closed before the state file is read by name.
  stream_close(state);
  EXPECT_TRUE(logged("!Discarded the unfinished work of an interrupted run [tarvex.jnl]."));
  EXPECT_TRUE(logged("!Finished the work of an interrupted run [tarvex.jnl]."));
  const ConfigRecord stored = fixtures::read_state_config("tarvex.cfg");
  EXPECT_EQ(value(stored.recorded_total), 50);
  EXPECT_EQ(value(stored.new_users_total), 2);
}

// A record with the body given and a right checksum (FNV-1a), as a newer
// program or a damaged one might write it.
std::string record_of(const std::string& body) {
  uint32_t h = 2166136261u;
  for (unsigned char c : body) h = (h ^ c) * 16777619u;
  const uint32_t length = static_cast<uint32_t>(body.size());
  return std::string("TVXJ") + std::string(reinterpret_cast<const char*>(&length), 4) +
         std::string(reinterpret_cast<const char*>(&h), 4) + body;
}

// A record that passes its checksum but does not decode is taken neither in
// part nor for the one before it: the run state stays, the journal is kept
// for a program that reads it, and the run commits nothing.
TEST_F(JournalTest, AWholeRecordThatDoesNotDecodeChangesNothing) {
  const std::string good = encode_journal(two_steps(), counters(50));
  // The body of a one-step record, to be spoilt.
  const std::string body =
      encode_journal(Journal{{{JournalOp::write_whole, last_callers_name, 0, "abc"}}}, counters(75))
          .substr(12);
  const size_t step = sizeof(JournalRunState) + 1 + 4;  // where the step begins
  struct Case {
    const char* what;
    std::string body;
  };
  std::string unknown = body, short_step = body, long_name = body, two_counted = body;
  unknown[step] = 9;
  short_step.resize(short_step.size() - 1);
  long_name[step + 1] = static_cast<char>(0xFF);
  two_counted[step - 4] = 2;
  for (const Case& c : {Case{"an unknown step", unknown}, Case{"a short step", short_step},
                        Case{"a name longer than the record", long_name},
                        Case{"more steps counted than there are", two_counted}}) {
    SCOPED_TRACE(c.what);
    const std::string bytes = good + record_of(c.body);
    Journal j;
    j.steps.push_back({JournalOp::new_today, "untouched", 7, {}});
    JournalRunState rs = counters(11);
    size_t end = 99;
    bool unreadable = false;
    EXPECT_FALSE(decode_journal(bytes, &j, &rs, &end, &unreadable));
    EXPECT_TRUE(unreadable);
    ASSERT_EQ(j.steps.size(), 1u);
    EXPECT_EQ(j.steps[0].name, "untouched");
    EXPECT_EQ(value(rs.recorded_total), 11);

    fixtures::write_callers_file(today_callers_name, {caller("Zed", 8)});
    write_file(journal_name, bytes);
    config.recorded_total = 10;
    StateHold hold;
    hold.config = &config;
    hold.colours = &colours;
    hold.write_back = false;
    recover_journal(hold, usage);
    EXPECT_TRUE(hold.blocked);
    EXPECT_EQ(value(config.recorded_total), 10);
    EXPECT_EQ(fixtures::read_callers_file(today_callers_name).size(), 1u);
    EXPECT_EQ(read_file(journal_name), bytes);
    EXPECT_FALSE(journal_commit(Journal{}, hold));
  }
  EXPECT_TRUE(logged("!The work of an interrupted run cannot be read, it is kept [tarvex.jnl]."));
}

// Failing to write the journal leaves the work undone and every later
// commit of the run refused, so that what is in the journal stays.
TEST_F(JournalTest, AFailedCommitAppliesNothing) {
  write_file(last_callers_name, "old");
  // Only the push to the disk is made to fail. Bytes written but not pushed must not count as a
  // commit.
  platform.sync_file = [](int) { return -1; };
  StateHold hold;
  hold.config = &config;
  hold.write_back = false;
  EXPECT_FALSE(journal_run(two_steps(), hold));
  EXPECT_TRUE(hold.blocked);
  EXPECT_EQ(read_file(last_callers_name), "old");
  // Even a commit without steps is refused once `blocked` is set.
  EXPECT_FALSE(journal_commit(Journal{}, hold));
  EXPECT_TRUE(logged("!Error writing [tarvex.jnl]."));
}

}  // namespace
}  // namespace tarvex::test
