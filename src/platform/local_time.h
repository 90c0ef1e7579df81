// The parts of reading the local clock that are the same on every system.
#pragma once

#include <ctime>

#include "platform/platform.h"

namespace tarvex {

// "YYYY-MM-DD HH:MM:SS" (the TARVEX_NOW setting) as a local time to give
// mktime; false when the text is not of that form.
bool parse_local_moment(const char* text, std::tm* out);

// A broken-down time of the C library as the program keeps it.
LocalTime local_time_from_tm(const std::tm& tm);

}  // namespace tarvex
