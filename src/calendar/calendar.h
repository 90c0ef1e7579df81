// Day numbers, clock readings and stamps.  All readings are of the local
// clock, taken through the platform seam.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace tarvex {

// Y*365 + Y/4 + days_before[M] + D.  Every fourth year counts as a leap
// year (1900 and 2100 included); 0 means no date.
using DayNumber = int32_t;

#pragma pack(push, 1)
struct DayTime {
  int32_t day;   // DayNumber
  int32_t secs;  // seconds since local midnight
};
#pragma pack(pop)
static_assert(sizeof(DayTime) == 8);

extern const uint16_t days_before[13];  // indexed 1..12

LocalTime local_now();
uint32_t clock_now(uint8_t* hours, uint8_t* minutes, uint8_t* seconds);
uint32_t secs_of_day();
DayNumber date_now(uint16_t* year, uint8_t* month, uint8_t* day);
DayNumber today_daynum();
DayNumber day_number(int year, int month, int day);
void day_to_date(DayNumber n, uint16_t* year, uint8_t* month, uint8_t* day);
void secs_to_hms(int32_t s, uint8_t* hours, uint8_t* minutes, uint8_t* seconds);
void stamp_now(DayTime* t);
// Seconds from `from` to `to` (now when `to` is null); negative when the
// clock was set back.
int32_t stamp_elapsed(const DayTime& from, const DayTime* to = nullptr);
// "Date dd/mm/yyyy Time hh:mm:ss" or "None" to standard output (console_on
// decides nothing here: the caller does), without a line end.
void stamp_print(const DayTime& t);

}  // namespace tarvex
