#include "recording/call_spool.h"

#include <cstring>

#include "config/config_record.h"
#include "io/data_file.h"
#include "log/log_writer.h"
#include "platform/platform.h"
#include "platform/shown_text.h"
#include "platform/stream.h"
#include "recording/callers_file.h"

namespace tarvex {

namespace {

// Another run holds the spool only for one read or write: a few seconds
// of waiting are plenty, and a run that gave up on the state file must not
// wait much longer.
constexpr int spool_tries = 50;
constexpr uint32_t spool_try_ms = 100;

uint32_t crc32(const unsigned char* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The spool, held deny-all; made when `create` and it is missing
// (`*made` then says so).
Stream* open_spool(bool create, bool* made = nullptr) {
  for (int i = 0;; ++i) {
    Stream* s = open_data_file(call_spool_name, "r+b", Share::deny_all);
    // "x": two runs making it at the same moment must not empty each
    // other's; the one that loses opens the other's file on its next try.
    if (!s && create && stream_open_error() == OpenError::missing) {
      s = open_data_file(call_spool_name, "w+bx", Share::deny_all);
      if (s && made) *made = true;
    }
    if (s) return s;
    const OpenError why = stream_open_error();
    // A create refused while no other run made the file meanwhile is not
    // that race: no use trying again.
    const bool race = create && why == OpenError::other && platform.path_exists(call_spool_name);
    if (i >= spool_tries || (why != OpenError::sharing && !race)) return nullptr;
    platform.sleep_ms(spool_try_ms);
  }
}

SpooledCall free_record() {
  SpooledCall f;
  std::memset(&f, 0, sizeof f);
  f.mark = spool_free;
  return f;
}

// Where the first free record stands, -1 when there is none; the reads
// leave the position anywhere.
int64_t first_free(Stream* s) {
  SpooledCall c;
  int64_t at = 0;
  stream_seek(s, 0);
  while (stream_read(s, &c, sizeof c) == sizeof c) {
    if (c.mark == spool_free) return at;
    at += static_cast<int64_t>(sizeof c);
  }
  return -1;
}

// A free record after the last whole one, on the disk.
bool append_free(Stream* s) {
  const SpooledCall f = free_record();
  const int64_t size = stream_size(s);
  const int64_t whole = static_cast<int64_t>(sizeof f);
  return size >= 0 && stream_seek(s, size - size % whole) && stream_write(s, &f, sizeof f) && stream_sync(s);
}

bool recorded_already(const CallerRecord& rec) {
  return callers_file_holds(today_callers_name, rec) || callers_file_holds(yesterday_callers_name, rec);
}

}  // namespace

uint32_t spooled_call_check(const SpooledCall& call) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&call);
  return crc32(p + offsetof(SpooledCall, caller),
               offsetof(SpooledCall, check) - offsetof(SpooledCall, caller));
}

bool spool_call(SpooledCall call) {
  call.mark = spool_waiting;
  call.reserved = 0;
  call.check = spooled_call_check(call);
  bool made = false;
  Stream* s = open_spool(true, &made);
  if (!s) return false;
  // In the room kept ahead, which needs no new space on a full disk, or
  // else after the last whole record: a piece torn off by a crash is
  // written over.
  int64_t at = first_free(s);
  if (at < 0) {
    const int64_t size = stream_size(s);
    const int64_t whole = static_cast<int64_t>(sizeof call);
    at = size < 0 ? -1 : size - size % whole;
  }
  // On the disk before the run ends: its call is nowhere else.
  bool ok = at >= 0 && stream_seek(s, at) && stream_write(s, &call, sizeof call) && stream_sync(s);
  // Room for the next one; a disk too full for it has the call kept all
  // the same.
  if (ok && first_free(s) < 0) append_free(s);
  ok = close_data_file(s) && ok;
  // A new spool's name too, or the call would go with it.
  if (ok && made) ok = platform.sync_directory(".");
  return ok;
}

bool reserve_spool_room() {
  bool made = false;
  Stream* s = open_spool(true, &made);
  if (!s) {
    log_full(&run_log, "!Error opening [%s].", call_spool_name);
    return false;
  }
  bool ok = first_free(s) >= 0 || append_free(s);
  if (!ok) log_full(&run_log, "!Error writing [%s].", call_spool_name);
  ok = close_data_file(s) && ok;
  if (ok && made) ok = platform.sync_directory(".");
  return ok;
}

std::vector<KeptCall> read_spool(int* damaged, bool* unreadable, bool* room) {
  *damaged = 0;
  if (unreadable) *unreadable = false;
  if (room) *room = false;
  std::vector<KeptCall> kept;
  Stream* s = open_spool(false);
  if (!s) {
    // The calls in it wait for a run that can open it.
    if (stream_open_error() != OpenError::missing) {
      log_full(&run_log, "!Error opening [%s].", call_spool_name);
      if (unreadable) *unreadable = true;
    }
    return kept;
  }
  SpooledCall c;
  int64_t at = 0;
  while (stream_read(s, &c, sizeof c) == sizeof c) {
    if (c.mark == spool_free) {
      if (room) *room = true;
    } else if ((c.mark != spool_waiting && c.mark != spool_taken) || c.check != spooled_call_check(c))
      ++*damaged;
    else if (c.mark == spool_waiting)
      kept.push_back({at, c});
    at += static_cast<int64_t>(sizeof c);
  }
  close_data_file(s);
  return kept;
}

bool mark_taken(const std::vector<KeptCall>& taken) {
  if (taken.empty() && !platform.path_exists(call_spool_name)) return true;
  Stream* s = open_spool(false);
  if (!s) {
    log_full(&run_log, "!Error opening [%s].", call_spool_name);
    return false;
  }
  bool ok = true;
  for (const KeptCall& k : taken)
    ok = stream_seek(s, k.at) && stream_write(s, &spool_taken, sizeof spool_taken) && ok;
  // Calls kept meanwhile by other runs stay; only a spool with nothing
  // waiting is cut, to the room for the next call.
  bool waiting = false;
  SpooledCall c;
  stream_seek(s, 0);
  while (!waiting && stream_read(s, &c, sizeof c) == sizeof c)
    waiting = c.mark == spool_waiting && c.check == spooled_call_check(c);
  if (ok && !waiting && !stream_read_failed(s)) {
    const SpooledCall f = free_record();
    ok = stream_seek(s, 0) && stream_write(s, &f, sizeof f) &&
         stream_truncate(s, static_cast<int64_t>(sizeof f));
  }
  return close_data_file(s) && ok;
}

bool keep_caller(const CallerRecord& rec, uint16_t task, uint32_t baud, bool record_usage,
                 bool recorded_instead) {
  SpooledCall call;
  std::memset(&call, 0, sizeof call);
  call.caller = rec;
  call.task = task;
  call.baud = baud;
  call.record_usage = record_usage ? 1 : 0;
  stamp_now(&call.made);
  // Through the log's filter, as every line naming a caller.
  const std::string name = shown_text(field_text(rec.name, sizeof rec.name));
  if (spool_call(call)) {
    log_full(&run_log, "?Call of %s kept for the next run. [%s]", name.c_str(), call_spool_name);
    return true;
  }
  if (recorded_instead)
    log_full(&run_log, "?Error keeping the call of %s behind the kept ones, it is recorded now. [%s]",
             name.c_str(), call_spool_name);
  else
    log_full(&run_log, "!Error keeping the call of %s for the next run, it is lost. [%s]", name.c_str(),
             call_spool_name);
  return false;
}

bool keep_call(const char* last_user, uint16_t task, uint32_t baud, bool record_usage,
               bool recorded_instead) {
  if (is_maint(last_user)) return false;
  Stream* lu = stream_open(last_user, "rb", Share::deny_none);
  if (!lu) return false;
  CallerRecord rec;
  std::memset(&rec, 0, sizeof rec);
  // A short read is kept as read, as the recording would take it.
  stream_read(lu, &rec, sizeof rec);
  close_data_file(lu);
  forget_password(rec);
  return recorded_already(rec) || keep_caller(rec, task, baud, record_usage, recorded_instead);
}

void record_kept_calls(ConfigRecord& config, UsageTables& usage, StateHold& hold, CallRecorded* found) {
  // Work of an interrupted run could not be finished: nothing more may be
  // committed, the calls wait.
  if (hold.blocked) return;
  int damaged = 0;
  bool unreadable = false, room = false;
  const std::vector<KeptCall> kept = read_spool(&damaged, &unreadable, &room);
  if (damaged > 0) log_full(&run_log, "?%d damaged record(s) skipped in [%s].", damaged, call_spool_name);
  // Calls the run cannot see may be the node's own earlier ones.
  if (unreadable) found->calls_waiting = true;
  // Room for a call kept later, while the disk has some.
  if (!unreadable && !room) reserve_spool_room();
  if (kept.empty()) return;
  log_full(&run_log, "*Recording %d kept call(s). [%s]", static_cast<int>(kept.size()), call_spool_name);
  std::vector<KeptCall> recorded_before;
  for (const KeptCall& k : kept) {
    const SpooledCall& c = k.call;
    if (recorded_already(c.caller)) {
      log_full(&run_log, " Kept call of %s recorded already.",
               shown_text(field_text(c.caller.name, sizeof c.caller.name)).c_str());
      recorded_before.push_back(k);
      continue;
    }
    // Marked taken in the same commit as its recording: finished again by
    // the next run, it marks only the record it was made for.
    SpooledCall taken = c;
    taken.mark = spool_taken;
    const JournalStep mark{JournalOp::replace_at, call_spool_name, k.at,
                           std::string(reinterpret_cast<const char*>(&c), sizeof c) +
                               std::string(reinterpret_cast<const char*>(&taken), sizeof taken)};
    CallRecorded f;
    if (!record_kept_caller(config, usage, c.caller, c.task, c.baud, c.record_usage != 0, c.made, mark, &f,
                            hold))
      found->calls_waiting = true;
    found->rotated = found->rotated || f.rotated;
    found->unsorted = found->unsorted || f.unsorted;
    if (hold.blocked) break;
  }
  mark_taken(recorded_before);
}

}  // namespace tarvex
