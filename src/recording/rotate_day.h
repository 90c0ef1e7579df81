// The new day: today's callers become yesterday's and every usage file
// moves on by one day.
#pragma once

#include <cstdint>

#include "recording/journal.h"

namespace tarvex {

// Turns the day as two journal records: the callers files first, then,
// once they turned, the usage files read, shifted and written together.
// `new_today_style` says how the empty today's callers file that follows
// is logged.  The state file is left saying `hold.last_run`, so that the
// day never turns twice.
// `usage` carries the once-a-run warnings about `lines`.
struct UsageTables;
void rotate_day(StateHold& hold, UsageTables& usage, int64_t new_today_style);

// The second part, for a rotation whose first record `begun` is in the
// journal: reads and shifts the usage files, commits them after it and
// applies them.  `first` logs as the run that began it.
bool finish_rotation(const Journal& begun, StateHold& hold, UsageTables& usage, bool first);

}  // namespace tarvex
