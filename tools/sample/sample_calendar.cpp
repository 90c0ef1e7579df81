/*
 * Turns dates into day numbers and back, which serves both to move a date by some days and to
 * check one that was typed. The two conversions must stay exact inverses, since parse_civil_date
 * accepts a day only if it survives the round trip.
 */
#include "sample/sample_calendar.h"

#include <cstdio>

namespace tarvex {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int y, int m, int d) {
  // The year is counted from March, so a leap day falls at its end and shifts no other month.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days since 1 March: for 14 June it is (153 * 3 + 2) / 5 + 13 = 92 + 13 = 105.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return CivilDate{static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

}  // namespace

bool parse_civil_date(const std::string& text, CivilDate* out) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // The %c catches text after the day: a fourth match makes the count differ from 3.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return false;
  if (y < 1980 || y > 2107 || m < 1 || m > 12 || d < 1) return false;
  // 30 February 1996 comes back as 1 March, so the month differs.
  CivilDate back = civil_from_days(days_from_civil(y, m, d));
  if (back.month != m || back.day != d) return false;  // e.g. 1996-02-30
  *out = CivilDate{y, m, d};
  return true;
}

bool parse_clock(const std::string& text, int* hour, int* minute) {
  int h = 0, m = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%2d:%2d%c", &h, &m, &tail) != 2) return false;
  if (h < 0 || h > 23 || m < 0 || m > 59) return false;
  *hour = h;
  *minute = m;
  return true;
}

CivilDate earlier_date(const CivilDate& date, int days) {
  return civil_from_days(days_from_civil(date.year, date.month, date.day) - days);
}

}  // namespace tarvex
