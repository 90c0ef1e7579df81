// Real calendar dates for the sample system: past calls are days before the
// sample's date.
#pragma once

#include <cstdint>
#include <string>

#include "fixtures/fixtures.h"

namespace tarvex {

struct CivilDate {
  int year, month, day;
};

// "YYYY-MM-DD" between 1980 and 2107; false otherwise.
bool parse_civil_date(const std::string& text, CivilDate* out);
// "HH:MM"; false otherwise.
bool parse_clock(const std::string& text, int* hour, int* minute);
CivilDate earlier_date(const CivilDate& date, int days);

// The DOS packed forms the BBS stores.
inline uint16_t dos_date(const CivilDate& d) { return fixtures::dos_date(d.year, d.month, d.day); }
using fixtures::dos_time;

}  // namespace tarvex
