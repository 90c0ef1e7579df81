// The /s switch: log the tick clock beside the date-and-time clock.
#pragma once

#include <cstdint>

namespace tarvex {

// Seconds since midnight as the tick counter tells them.  There is no BIOS
// tick counter here: the tick time is the system clock itself.
uint32_t tick_seconds();

// Logs " Diff", " DOS:" and " CMOS:" on one line.  The system clock is
// never changed: setting it is the operating system's business.
void clock_sync();

}  // namespace tarvex
