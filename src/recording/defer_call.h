// A call that cannot be recorded now: today's callers file could not be
// opened or scanned, or an interrupted run's work could not be finished.
// Adding it blindly could count the caller's minutes twice.
#pragma once

#include "records/user_record.h"

namespace tarvex {

// Logs that the call stays unrecorded.
void defer_call(const CallerRecord& rec);

}  // namespace tarvex
