// "tarvex.q": calls kept for a later run.  A call run that cannot get the
// state file in time leaves its caller here instead of losing the call; the
// next run that holds the state file records the kept calls first, in the
// order they were kept, each once.
//
// The file is a run of SpooledCall records, appended under a short lock of
// its own (deny all, never held for longer than one read or write).  Each
// record carries a checksum, so a record torn by a crash is known and
// skipped; a torn piece at the end is written over by the next call kept.
// A recorded call is marked taken in place (its first four bytes), and the
// file is cut to one free record once every record in it is taken.  A free
// record ("TVXF", zeros) is room kept ahead: a call is kept in it, and a
// new one reserved after, so that keeping a call on a full disk needs no
// new space.  A run holding the state file makes the spool with its free
// record when there is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "calendar/calendar.h"
#include "config/config_record.h"
#include "platform/stream.h"
#include "recording/journal.h"
#include "recording/record_call.h"
#include "recording/usage_file.h"
#include "records/user_record.h"

namespace tarvex {

constexpr const char* call_spool_name = "tarvex.q";

// "TVXQ", "TVXT" and "TVXF" as they stand in the file.
constexpr uint32_t spool_waiting = 0x51585654u;
constexpr uint32_t spool_taken = 0x54585654u;
constexpr uint32_t spool_free = 0x46585654u;

#pragma pack(push, 1)
struct SpooledCall {
  uint32_t mark;         // spool_waiting or spool_taken
  CallerRecord caller;   // as read from the last-user file
  uint16_t task;         // node of the call
  uint8_t record_usage;  // 0: a local call (letter l), no usage minutes
  uint8_t reserved;      // 0
  uint32_t baud;         // speed of the call
  DayTime made;          // when the run that kept it ran
  uint32_t check;        // CRC-32 of the bytes from `caller` to `made`
};
#pragma pack(pop)
static_assert(sizeof(SpooledCall) == 264);
static_assert(offsetof(SpooledCall, caller) == 4);
static_assert(offsetof(SpooledCall, task) == 244);
static_assert(offsetof(SpooledCall, record_usage) == 246);
static_assert(offsetof(SpooledCall, baud) == 248);
static_assert(offsetof(SpooledCall, made) == 252);
static_assert(offsetof(SpooledCall, check) == 260);

// The checksum the record should carry.
uint32_t spooled_call_check(const SpooledCall& call);

// Keeps `call` (mark and check filled in here) in the first free record,
// or after the last whole one, waiting a few seconds at most for another
// run's hold on the file, and reserves a free record after it.  True when
// the call was written whole.
bool spool_call(SpooledCall call);

// Makes the spool, or a full one, hold a free record: room for the next
// kept call before the disk may fill.
bool reserve_spool_room();

// A waiting call and where it stands in the file.
struct KeptCall {
  int64_t at;
  SpooledCall call;
};

// The waiting calls, oldest first; records torn or damaged are skipped
// (`*damaged` counts them), free ones too (`*room` says whether there is
// one).  Empty when there is no spool, or when it could not be opened
// (`*unreadable` then set).
std::vector<KeptCall> read_spool(int* damaged, bool* unreadable = nullptr, bool* room = nullptr);

// Marks the calls taken, and cuts the file to one free record when nothing
// in it waits any more.  True when every mark was written.
bool mark_taken(const std::vector<KeptCall>& taken);

// Keeps `rec` (as read from the last-user file) for a later run, stamped
// with the time now, and logs it; false (logged too: lost, or with
// `recorded_instead`, to be recorded now) when it could not.
bool keep_caller(const CallerRecord& rec, uint16_t task, uint32_t baud, bool record_usage,
                 bool recorded_instead = false);

// The run that could not get the state file: keeps the caller of
// `last_user` (nothing for "maint", a missing file, or a call already in
// today's or yesterday's callers file), logging what it did.  True when
// the call was kept or is recorded already.  `recorded_instead`: the run
// records the call itself when it cannot be kept (and the log says so).
bool keep_call(const char* last_user, uint16_t task, uint32_t baud, bool record_usage,
               bool recorded_instead = false);

// The run that holds the state file, first thing: records every kept call
// not recorded yet, each committed through the journal in one piece with
// its mark, and marks those found recorded already; the spool is emptied
// once nothing in it waits.  A call that today's callers file cannot take
// stays for the run after.  `found` collects what the recording found out
// (a rotation, an unsorted callers file, calls still waiting).
void record_kept_calls(ConfigRecord& config, UsageTables& usage, StateHold& hold, CallRecorded* found);

}  // namespace tarvex
