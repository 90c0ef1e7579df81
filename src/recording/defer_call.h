// A call that cannot be recorded now: today's callers file could not be
// opened or scanned, or an interrupted run's work could not be finished.
// Adding it blindly could count the caller's minutes twice.
#pragma once

#include <cstdint>

#include "records/user_record.h"

namespace tarvex {

// Keeps the call whole for a later run (recording/call_spool.h); logs that
// it stays unrecorded when it cannot be kept either.
void defer_call(const CallerRecord& rec, uint16_t task, uint32_t baud, bool record_usage);

}  // namespace tarvex
