#include "recording/call_spool.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "platform/stream.h"
#include "recording/callers_file.h"
#include "recording_test_fixture.h"

namespace tarvex::test {
namespace {

using fixtures::record_bytes;
using fixtures::usage_bytes;
using fixtures::usage_history;

// KeepCallTakesTheLastUserFile compares the day stamped by keep_caller with this one, so the clock
// the tests run under must stand on the same date.
const DayNumber today = day_number(2024, 3, 14);

UserRecord user(const char* name, int day, int hour, int minute, uint16_t minutes, uint16_t times = 9) {
  return fixtures::make_user({.name = name,
                              .city = "Spoolville",
                              .times = times,
                              .minutes = minutes,
                              .call = {2024, 3, day, hour, minute, 0},
                              .down_kb = 900,
                              .fill = 0x6B});
}

// Mark, reserved and check stay zero here because spool_call fills them in on its own copy before
// writing.
SpooledCall kept(const UserRecord& caller, uint16_t task, uint32_t baud, DayNumber day, int32_t secs,
                 bool usage = true) {
  SpooledCall c;
  std::memset(&c, 0, sizeof c);
  c.caller = caller;
  c.task = task;
  c.baud = baud;
  c.record_usage = usage ? 1 : 0;
  c.made = {day, secs};
  return c;
}

// The record expected in the callers files: the caller as kept, but with the node and speed of the
// kept call put in.
CallerRecord as_recorded(CallerRecord r, uint8_t node, uint32_t baud) {
  r.node = node;
  r.baud = baud;
  return r;
}

std::vector<std::string> names(const std::vector<KeptCall>& calls) {
  std::vector<std::string> out;
  for (const KeptCall& k : calls) out.push_back(field_text(k.call.caller.name, sizeof k.call.caller.name));
  return out;
}

class CallSpoolTest : public RecordingTest {
 protected:
  void SetUp() override {
    RecordingTest::SetUp();
    config.last_run = {today, 11 * 3600};
    config.lines = 2;
    config.lastcallers = 10;
    // Every caller listed: no privilege or key set matches.
    const PrivKeys none = {no_level, 0xFFFFFFFFu};
    config.callprivilnolista = config.callprivilnolistb = none;
    config.callprivilmaskeda = config.callprivilmaskedb = none;
    config.callflags = opt_listnewusers;
  }
  // Records the kept calls as a run does, the state file (when given)
  // written at the end.
  CallRecorded take_kept(Stream* state = nullptr) {
    StateHold hold;
    hold.config = &config;
    hold.colours = &colours;
    hold.file = state;
    hold.write_back = state != nullptr;
    hold.last_run = config.last_run;
    CallRecorded found;
    record_kept_calls(config, usage, hold, &found);
    if (state)
      journal_end(hold);
    else if (hold.journal_started && !hold.blocked)
      journal_finish(hold);
    return found;
  }
  static std::vector<KeptCall> waiting() {
    int damaged = 0;
    return read_spool(&damaged);
  }
};

const UserRecord amy = user("Amy", 14, 10, 0, 20);
const UserRecord bob = user("Bob", 14, 10, 30, 15);
// The only shared caller with `times` 1; the recording test expects exactly one new user because
// of it.
const UserRecord cyd = user("Cyd", 14, 11, 0, 5, 1);

TEST_F(CallSpoolTest, KeptCallsComeBackInTheOrderKept) {
  EXPECT_TRUE(names(waiting()).empty());  // no spool: nothing waits
  ASSERT_TRUE(spool_call(kept(amy, 1, 2400, today, 40000)));
  ASSERT_TRUE(spool_call(kept(bob, 2, 9600, today, 40100)));
  // The two and the room for the next.
  EXPECT_EQ(file_size(call_spool_name), 3 * int64_t{sizeof(SpooledCall)});
  int damaged = -1;
  const std::vector<KeptCall> calls = read_spool(&damaged);
  EXPECT_EQ(names(calls), (std::vector<std::string>{"Amy", "Bob"}));
  EXPECT_EQ(damaged, 0);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].at, int64_t{sizeof(SpooledCall)});
  EXPECT_EQ(value(calls[1].call.task), 2);
  EXPECT_EQ(value(calls[1].call.baud), 9600u);
  EXPECT_EQ(value(calls[1].call.made.secs), 40100);
}

// A crash part way through an append, or a flipped byte: such records are
// skipped, and the next call kept goes after the last whole record.
TEST_F(CallSpoolTest, TornAndDamagedRecordsAreSkipped) {
  struct Case {
    const char* what;
    // Counted from the start of the second record: a cut of 100 leaves 264 + 100 = 364 bytes. The
    // next append goes to 364 - 364 % 264 = 264, over the torn piece, which is why no damage is
    // counted.
    size_t cut;      // bytes of the last record left, 0 for all
    // Byte 10 lies in the caller, so the checksum fails. Byte 1 lies in the mark, which the
    // checksum does not cover; there the record is refused because the mark is neither waiting nor
    // taken.
    size_t flip_at;  // byte of the first record spoiled, 0 for none
    std::vector<std::string> want;
    int damaged;
  } cases[] = {
      {"torn tail", 100, 0, {"Amy", "Cyd"}, 0},
      {"torn mark", 3, 0, {"Amy", "Cyd"}, 0},
      {"spoiled caller", 0, 10, {"Bob", "Cyd"}, 1},
      {"spoiled mark", 0, 1, {"Bob", "Cyd"}, 1},
  };
  for (const Case& c : cases) {
    // Each case needs a spool of its own, or the first record would be one left by the case
    // before.
    std::remove(call_spool_name);
    ASSERT_TRUE(spool_call(kept(amy, 1, 2400, today, 40000)));
    ASSERT_TRUE(spool_call(kept(bob, 2, 9600, today, 40100)));
    Bytes b = read_file(call_spool_name);
    if (c.cut) b.resize(sizeof(SpooledCall) + c.cut);
    if (c.flip_at) b[c.flip_at] = static_cast<char>(b[c.flip_at] ^ 0x40);
    write_file(call_spool_name, b);
    ASSERT_TRUE(spool_call(kept(cyd, 1, 0, today, 40200)));
    int damaged = -1;
    EXPECT_EQ(names(read_spool(&damaged)), c.want) << c.what;
    EXPECT_EQ(damaged, c.damaged) << c.what;
    EXPECT_EQ(file_size(call_spool_name) % int64_t{sizeof(SpooledCall)}, 0) << c.what;
  }
}

TEST_F(CallSpoolTest, MarkingEmptiesTheSpoolOnlyWhenNothingWaits) {
  ASSERT_TRUE(spool_call(kept(amy, 1, 2400, today, 40000)));
  const std::vector<KeptCall> first = waiting();
  // Another run keeps a call after this one read the spool.
  ASSERT_TRUE(spool_call(kept(bob, 2, 9600, today, 40100)));
  ASSERT_TRUE(mark_taken(first));
  EXPECT_EQ(names(waiting()), (std::vector<std::string>{"Bob"}));
  EXPECT_EQ(file_size(call_spool_name), 3 * int64_t{sizeof(SpooledCall)});
  ASSERT_TRUE(mark_taken(waiting()));
  // Cut to the room for the next call.
  EXPECT_EQ(file_size(call_spool_name), int64_t{sizeof(SpooledCall)});
  EXPECT_EQ(read_file(call_spool_name).substr(0, 4), "TVXF");
}

TEST_F(CallSpoolTest, KeptCallsAreRecordedFirstInOrderAndOnce) {
  fixtures::write_callers_file(today_callers_name, {as_recorded(amy, 1, 2400)});
  ASSERT_TRUE(spool_call(kept(amy, 1, 2400, today, 40000)));  // recorded before a crash
  ASSERT_TRUE(spool_call(kept(bob, 2, 9600, today, 40100)));
  ASSERT_TRUE(spool_call(kept(cyd, 1, 0, today, 40200, false)));
  Stream* state = stream_open(state_file_name, "w+b", Share::deny_all);
  ASSERT_NE(state, nullptr);
  const CallRecorded found = take_kept(state);
  stream_close(state);

  EXPECT_TRUE(same_bytes(read_file(today_callers_name), record_bytes(as_recorded(amy, 1, 2400)) +
                                                            record_bytes(as_recorded(bob, 2, 9600)) +
                                                            record_bytes(as_recorded(cyd, 1, 0))));
  EXPECT_TRUE(same_bytes(read_file(last_callers_name),
                         record_bytes(as_recorded(bob, 2, 9600)) + record_bytes(as_recorded(cyd, 1, 0))));
  EXPECT_TRUE(same_bytes(read_file("USAGE02.DAT"), usage_bytes(usage_history(1, {{1, 10, 15}}))));
  EXPECT_FALSE(file_exists("USAGE01.DAT"));  // Cyd's call was local
  EXPECT_EQ(value(config.recorded_total), 20);
  EXPECT_EQ(value(config.new_users_total), 1);
  // The counters are in the state file before the calls are marked.
  const ConfigRecord stored = fixtures::read_state_config(state_file_name);
  EXPECT_EQ(value(stored.recorded_total), 20);
  EXPECT_EQ(value(stored.new_users_total), 1);
  EXPECT_EQ(file_size(call_spool_name), int64_t{sizeof(SpooledCall)});  // the room for the next
  EXPECT_TRUE(logged("*Recording 3 kept call(s). [tarvex.q]"));
  EXPECT_TRUE(logged(" Kept call of Amy recorded already."));
  EXPECT_FALSE(found.rotated);

  // Nothing waits any more: a second run records nothing.
  const Bytes callers = read_file(today_callers_name);
  take_kept();
  EXPECT_EQ(read_file(today_callers_name), callers);
}

// A call kept on a day the last run did not see turns the day once; the
// calls kept after it on that day go to the new day's file.
TEST_F(CallSpoolTest, AKeptCallOfANewDayTurnsTheDayOnce) {
  const UserRecord old = user("Old Call", 14, 9, 0, 10);
  fixtures::write_callers_file(today_callers_name, {as_recorded(old, 1, 2400)});
  const UserRecord dee = user("Dee", 15, 8, 0, 10);
  const UserRecord eve = user("Eve", 15, 8, 20, 10);
  ASSERT_TRUE(spool_call(kept(dee, 1, 2400, today + 1, 9 * 3600)));
  ASSERT_TRUE(spool_call(kept(eve, 1, 2400, today + 1, 9 * 3600 + 60)));
  const CallRecorded found = take_kept();
  EXPECT_TRUE(found.rotated);
  EXPECT_EQ(value(config.last_run.day), today + 1);
  EXPECT_TRUE(same_bytes(read_file(yesterday_callers_name), record_bytes(as_recorded(old, 1, 2400))));
  EXPECT_TRUE(same_bytes(read_file(today_callers_name),
                         record_bytes(as_recorded(dee, 1, 2400)) + record_bytes(as_recorded(eve, 1, 2400))));
}

// Today's callers file cannot take the call: nothing of it is recorded,
// and it waits for the run after.
TEST_F(CallSpoolTest, ACallTheCallersFileRefusesWaits) {
  fixtures::write_callers_file(today_callers_name, {as_recorded(amy, 1, 2400)});
  ASSERT_TRUE(spool_call(kept(bob, 2, 9600, today, 40100)));
  Stream* holder = stream_open(today_callers_name, "rb", Share::deny_all);
  ASSERT_NE(holder, nullptr);
  take_kept();
  stream_close(holder);
  EXPECT_FALSE(file_exists(last_callers_name));
  EXPECT_FALSE(file_exists("USAGE02.DAT"));
  EXPECT_EQ(value(config.recorded_total), 0);
  EXPECT_EQ(names(waiting()), (std::vector<std::string>{"Bob"}));

  take_kept();
  EXPECT_TRUE(same_bytes(read_file(today_callers_name),
                         record_bytes(as_recorded(amy, 1, 2400)) + record_bytes(as_recorded(bob, 2, 9600))));
  EXPECT_TRUE(names(waiting()).empty());
}

TEST_F(CallSpoolTest, KeepCallTakesTheLastUserFile) {
  fixtures::write_last_user("LASTUS02.BBS", bob);
  keep_call("LASTUS02.BBS", 2, 9600, false);
  // The name alone ends this one, and the missing file ends the next, so only Bob's call is
  // spooled.
  keep_call("MAINT", 2, 9600, true);
  keep_call("missing.bbs", 2, 9600, true);
  std::vector<KeptCall> calls = waiting();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(same_bytes(record_bytes(calls[0].call.caller), record_bytes(bob)));
  EXPECT_EQ(value(calls[0].call.record_usage), 0);
  EXPECT_EQ(value(calls[0].call.made.day), today);
  EXPECT_TRUE(logged("?Call of Bob kept for the next run. [tarvex.q]"));
  // Already in today's callers file: not kept again.
  fixtures::write_callers_file(today_callers_name, {as_recorded(bob, 2, 9600)});
  // The stored record has node and speed filled in, yet it still matches, as only name, date and
  // time are compared.
  keep_call("LASTUS02.BBS", 2, 9600, true);
  EXPECT_EQ(waiting().size(), 1u);
}

}  // namespace
}  // namespace tarvex::test
