/*
 * Converts between the C library's std::tm and the program's own forms of local time.
 */
#include "platform/local_time.h"

#include <cstdio>
#include <cstring>

namespace tarvex {

bool parse_local_moment(const char* text, std::tm* out) {
  std::memset(out, 0, sizeof *out);
  if (!text || std::sscanf(text, "%d-%d-%d %d:%d:%d", &out->tm_year, &out->tm_mon, &out->tm_mday,
                           &out->tm_hour, &out->tm_min, &out->tm_sec) != 6)
    return false;
  // std::tm counts years from 1900 and months from 0, so 1995-06 becomes 95 and 5.
  out->tm_year -= 1900;
  out->tm_mon -= 1;
  // A negative value lets mktime work out whether summer time applies.
  out->tm_isdst = -1;
  return true;
}

LocalTime local_time_from_tm(const std::tm& tm) {
  LocalTime t;
  t.sec = static_cast<int16_t>(tm.tm_sec);
  t.min = static_cast<int16_t>(tm.tm_min);
  t.hour = static_cast<int16_t>(tm.tm_hour);
  t.mday = static_cast<int16_t>(tm.tm_mday);
  // Back to 1..12, while the year stays counted from 1900.
  t.mon = static_cast<int16_t>(tm.tm_mon + 1);
  t.year = static_cast<int16_t>(tm.tm_year);
  t.wday = static_cast<int16_t>(tm.tm_wday);
  t.yday = static_cast<int16_t>(tm.tm_yday);
  t.isdst = static_cast<int16_t>(tm.tm_isdst);
  return t;
}

}  // namespace tarvex
