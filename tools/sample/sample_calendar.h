// Real calendar dates for the sample system (past calls are days before the
// sample's date) and their DOS packed forms.
#pragma once

#include <cstdint>
#include <string>

namespace tarvex {

struct CivilDate {
  int year, month, day;
};

// "YYYY-MM-DD" between 1980 and 2107; false otherwise.
bool parse_civil_date(const std::string& text, CivilDate* out);
// "HH:MM"; false otherwise.
bool parse_clock(const std::string& text, int* hour, int* minute);
CivilDate days_before(const CivilDate& date, int days);
// Day in bits 0-4, month 5-8, year - 1980 9-15.
uint16_t dos_date(const CivilDate& date);
// Seconds / 2 in bits 0-4, minute 5-10, hour 11-15.
uint16_t dos_time(int hour, int minute, int second);

}  // namespace tarvex
