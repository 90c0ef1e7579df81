// The three callers files: flat runs of 240-byte CallerRecords, no header,
// in the working directory.  A trailing piece shorter than a record is
// never part of any record.
#pragma once

#include <cstdint>

#include "records/user_record.h"

namespace tarvex {

constexpr const char* today_callers_name = "tarvex.dat";
constexpr const char* yesterday_callers_name = "tarvex2.dat";
constexpr const char* last_callers_name = "lastcall.dat";

// Fields of the DOS packed date and time words.
inline unsigned dos_day(uint16_t date) { return date & 0x1Fu; }
inline unsigned dos_hour(uint16_t time) { return time >> 11; }
inline unsigned dos_minute(uint16_t time) { return (time >> 5) & 0x3Fu; }

// True when the two records stand for the same call: same name, same
// start date and time.
bool same_call(const CallerRecord& a, const CallerRecord& b);

// True when the callers file `name` holds a record of the same call as
// `rec`.  The file is read shared; a missing file holds nothing.
bool callers_file_holds(const char* name, const CallerRecord& rec);

}  // namespace tarvex
