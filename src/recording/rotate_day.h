// The new day: today's callers become yesterday's and every node's usage
// file moves on by one day.
#pragma once

namespace tarvex {

// Set by rotate_day; cleared by the run sequence at the start of a run.
extern int day_rotated;

void rotate_day();

}  // namespace tarvex
