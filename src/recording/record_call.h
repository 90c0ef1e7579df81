// Recording a call after each caller, and the nightly maintenance.
#pragma once

#include <cstdint>

#include "calendar/calendar.h"
#include "config/config_record.h"
#include "records/user_record.h"

namespace tarvex {

// What recording a call found out, for the rest of the run.
struct CallRecorded {
  bool unsorted = false;  // the new call began before one already in today's callers file
  bool rotated = false;   // the day moved on: the callers and usage files were rotated
  int start_day = 1;      // usage-file day the call began on: 1, or 2 before midnight
};

// True when the last-user argument is the word "maint", in any case.
bool is_maint(const char* arg);

// `last_user` is the path of LASTUSxx.BBS or "maint" (any case).
struct UsageTables;
// Adds to `config`'s recorded_total and new_users_total; `usage` carries
// the once-a-run warnings of the rotation.
CallRecorded record_call(ConfigRecord& config, UsageTables& usage, const char* last_user, uint16_t task,
                         uint32_t baud, bool record_usage);

// Records a call an earlier run kept for later, as its run would have on
// day `made` (or on the day of the last run, when that is later): the
// new-day rotation when due, today's callers file, usage, the last-n file
// and the counters.  False when today's callers file could not take it:
// then nothing of it was recorded.  `found` collects what it found out.
bool record_kept_caller(ConfigRecord& config, UsageTables& usage, const CallerRecord& rec, uint16_t task,
                        uint32_t baud, bool record_usage, DayNumber made, CallRecorded* found);

}  // namespace tarvex
