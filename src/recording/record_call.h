// Recording a call after each caller, and the nightly maintenance.
#pragma once

#include <cstdint>

#include "config/config_record.h"

namespace tarvex {

// What recording a call found out, for the rest of the run.
struct CallRecorded {
  bool unsorted = false;  // the new call began before one already in today's callers file
  bool rotated = false;   // the day moved on: the callers and usage files were rotated
  int start_day = 1;      // usage-file day the call began on: 1, or 2 before midnight
};

// `last_user` is the path of LASTUSxx.BBS or "maint" (any case).
struct UsageTables;
// Adds to `config`'s recorded_total and new_users_total; `usage` carries
// the once-a-run warnings of the rotation.
CallRecorded record_call(ConfigRecord& config, UsageTables& usage, const char* last_user, uint16_t task,
                         uint32_t baud, bool record_usage);

}  // namespace tarvex
