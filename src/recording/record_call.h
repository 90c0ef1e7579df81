// Recording a call after each caller, and the nightly maintenance.
#pragma once

#include <cstdint>

namespace tarvex {

// Index of the usage-file day on which the call began: 1, or 2 for a call
// that began before midnight.  Set to 1 by the run sequence.
extern int start_day;
// Set when the new call began before one already in today's callers file.
extern int callers_unsorted;

// `last_user` is the path of LASTUSxx.BBS or "maint" (any case).
void record_call(const char* last_user, uint16_t task, uint32_t baud, bool record_usage);

}  // namespace tarvex
