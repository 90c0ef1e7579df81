// Recording a call after each caller, and the nightly maintenance.
#pragma once

#include <cstdint>

#include "config/config_record.h"
#include "recording/journal.h"
#include "records/user_record.h"

namespace tarvex {

// What recording a call found out, for the rest of the run.
struct CallRecorded {
  bool unsorted = false;  // the new call began before one already in today's callers file
  bool rotated = false;   // the day moved on: the callers and usage files were rotated
  int start_day = 1;      // usage-file day the call began on: 1, or 2 before midnight
  // Calls kept by earlier runs still wait (the spool could not be read, or
  // a kept call could not be recorded): a later call goes behind them.
  bool calls_waiting = false;
};

// True when the last-user argument is the word "maint", in any case.
bool is_maint(const char* arg);

// `last_user` is the path of LASTUSxx.BBS or "maint" (any case).  Adds to
// `config`'s recorded_total and new_users_total; `usage` carries the
// once-a-run warnings of the rotation.  Every piece of work goes through
// the journal and leaves the state file, when `state` is given, saying
// what it did.
struct UsageTables;
CallRecorded record_call(ConfigRecord& config, UsageTables& usage, const char* last_user, uint16_t task,
                         uint32_t baud, bool record_usage, StateHold* state = nullptr);

// A run whose call went to the spool (behind kept calls still waiting)
// turns the day all the same when it is due, so that the state file's
// stamp never says a day turned that did not.
CallRecorded turn_day_if_due(ConfigRecord& config, UsageTables& usage, StateHold& hold);

// Records a call an earlier run kept for later (`kept` as read from its
// last-user file), as its run would have at `made` (or at the last run,
// when that is later): the new day when due, today's callers file, usage,
// the last-n file and the counters, committed in one piece with `mark`
// (which marks it taken in the spool).  False when today's callers file
// could not take it: then nothing of it was recorded.
bool record_kept_caller(ConfigRecord& config, UsageTables& usage, const CallerRecord& kept, uint16_t task,
                        uint32_t baud, bool record_usage, const DayTime& made, const JournalStep& mark,
                        CallRecorded* found, StateHold& hold);

}  // namespace tarvex
