/*
 * Turns readings of the local clock into day numbers, seconds of the day and stamps, and converts
 * these back into dates and times. The readings all pass through local_now, so replacing
 * platform.local_time sets the clock for everything here. day_number and day_to_date rest on the
 * same leap rule and month table and must change together. Stamp differences subtract day numbers
 * and so include any number the scheme skips.
 */
#include "calendar/calendar.h"

#include <cstdio>

#include "platform/console_text.h"

namespace tarvex {

// Counts for a common year, used in leap years too; index 0 is filler.
const uint16_t days_before[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

LocalTime local_now() {
  LocalTime t;
  platform.local_time(&t);
  return t;
}

uint32_t clock_now(uint8_t* hours, uint8_t* minutes, uint8_t* seconds) {
  LocalTime t = local_now();
  *hours = static_cast<uint8_t>(t.hour);
  *minutes = static_cast<uint8_t>(t.min);
  *seconds = static_cast<uint8_t>(t.sec);
  return static_cast<uint32_t>(t.hour) * 3600u + static_cast<uint32_t>(t.min) * 60u +
         static_cast<uint32_t>(t.sec);
}

uint32_t secs_of_day() {
  uint8_t h, m, s;
  return clock_now(&h, &m, &s);
}

DayNumber day_number(int year, int month, int day) {
  // Keeps the table index in range: an impossible month counts as January.
  if (month < 1 || month > 12) month = 1;
  uint32_t y = static_cast<uint32_t>(year);
  // 1 March 1995 is 1995*365 + 498 + 59 + 1 = 728733.
  return static_cast<DayNumber>(y * 365u + y / 4u + days_before[month] + static_cast<uint32_t>(day));
}

DayNumber date_now(uint16_t* year, uint8_t* month, uint8_t* day) {
  // The year is counted from 1900, but the month is used as it comes, without the +1 that the
  // month of a struct tm needs.
  LocalTime t = local_now();
  *year = static_cast<uint16_t>(t.year + 1900);
  *month = static_cast<uint8_t>(t.mon);
  *day = static_cast<uint8_t>(t.mday);
  return day_number(*year, *month, *day);
}

DayNumber today_daynum() {
  uint16_t y;
  uint8_t m, d;
  return date_now(&y, &m, &d);
}

void day_to_date(DayNumber n, uint16_t* year, uint8_t* month, uint8_t* day) {
  double yf = static_cast<double>(n) / 365.25;
  int32_t y = static_cast<int32_t>(yf);
  // For 728733 the year is 1995, whose start truncates to 728673, leaving r = 60: past the 59 days
  // before March, so 1 March.
  int32_t r = n - static_cast<int32_t>(static_cast<double>(y) * 365.25);
  int m = 1;
  for (int k = 2; k <= 12; ++k) {
    // Strictly less, so that r = 31 is still 31 January and not day 0 of February.
    if (days_before[k] < r)
      m = k;
    else
      break;
  }
  *year = static_cast<uint16_t>(y);
  *month = static_cast<uint8_t>(m);
  *day = static_cast<uint8_t>(r - days_before[m]);
}

void secs_to_hms(int32_t s, uint8_t* hours, uint8_t* minutes, uint8_t* seconds) {
  *hours = static_cast<uint8_t>(s / 3600);
  *minutes = static_cast<uint8_t>((s % 3600) / 60);
  *seconds = static_cast<uint8_t>(s % 60);
}

void stamp_now(DayTime* t) {
  t->day = today_daynum();
  t->secs = static_cast<int32_t>(secs_of_day());
}

int32_t stamp_elapsed(const DayTime& from, const DayTime* to) {
  DayTime now;
  if (!to) {
    now.day = today_daynum();
    now.secs = static_cast<int32_t>(secs_of_day());
    to = &now;
  }
  // Unsigned arithmetic wraps without overflow, and the cast back restores the sign: -2 days and
  // +85900 seconds give -86900.
  uint32_t days = static_cast<uint32_t>(to->day) - static_cast<uint32_t>(from.day);
  uint32_t secs = static_cast<uint32_t>(to->secs) - static_cast<uint32_t>(from.secs);
  return static_cast<int32_t>(days * 86400u + secs);
}

void stamp_print(const DayTime& t) {
  char text[64];
  int n;
  // A zero in either half prints as None, so a stamp of exactly midnight does too.
  if (t.day != 0 && t.secs != 0) {
    uint16_t y;
    uint8_t mo, d, h, mi, s;
    day_to_date(t.day, &y, &mo, &d);
    secs_to_hms(t.secs, &h, &mi, &s);
    n = std::snprintf(text, sizeof text, "Date %2d/%2d/%4u Time %2d:%02d:%02d", d, mo, y, h, mi, s);
  } else {
    n = std::snprintf(text, sizeof text, "None");
  }
  if (n > 0) console_put(1, text, static_cast<uint64_t>(n));
}

}  // namespace tarvex
