#include "recording/record_call.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "calendar/calendar.h"
#include "config/config_record.h"
#include "io/console.h"
#include "io/data_file.h"
#include "log/log_writer.h"
#include "platform/platform.h"
#include "platform/shown_text.h"
#include "platform/stream.h"
#include "recording/callers_file.h"
#include "recording/defer_call.h"
#include "recording/journal.h"
#include "recording/last_callers.h"
#include "recording/rotate_day.h"
#include "recording/usage_file.h"

namespace tarvex {

bool is_maint(const char* arg) {
  const char* word = "maint";
  for (; *word; ++word, ++arg)
    if (std::tolower(static_cast<unsigned char>(*arg)) != *word) return false;
  return *arg == '\0';
}

namespace {

void log_stamp(const char* fmt, const DayTime& t) {
  uint16_t y;
  uint8_t mo, d, h, mi, s;
  day_to_date(t.day, &y, &mo, &d);
  secs_to_hms(t.secs, &h, &mi, &s);
  log_full(&run_log, fmt, d, mo, y, h, mi, s);
}

void log_last_run_day(DayNumber last) {
  uint16_t y;
  uint8_t mo, d;
  day_to_date(last, &y, &mo, &d);
  log_append(&run_log, "  Last run on %d/%d/%d.", d, mo, y);
}

uint16_t less_clamped16(uint16_t have, uint16_t take) { return have > take ? have - take : 0; }
uint32_t less_clamped32(uint32_t have, uint32_t take) { return have > take ? have - take : 0; }

// Opens today's callers file to add a record after its last whole one,
// keeping what it holds; a torn record at its end is written over rather
// than left to shift every record added after it.
Stream* open_to_add() {
  Stream* s = open_data_file(today_callers_name, "r+b", Share::deny_all);
  if (!s) return nullptr;
  const int64_t size = stream_size(s);
  stream_seek(s, size > 0 ? size - size % static_cast<int64_t>(sizeof(CallerRecord)) : 0);
  return s;
}

// Turns the day; the state file then says today.
void turn_day(DayNumber last, const DayTime& now, StateHold& hold, UsageTables& usage, int64_t style) {
  log_last_run_day(last);
  hold.last_run = now;
  rotate_day(hold, usage, style);
}

// True when the day moved on.
bool maintenance(const char* arg, DayNumber last, const DayTime& now, StateHold& hold, UsageTables& usage) {
  if (is_maint(arg)) {
    con_out("* Maintenance ... ");
    log_full(&run_log, "*Maintenance.");
  } else {
    con_err("? LASTUSER file not found! - File=[%s]\n", arg);
    log_full(&run_log, "?Error opening LASTUSER file, looking for [%s].", arg);
  }
  if (now.day > last && last > 0) {
    con_out("\xFE New day.\n");
    log_line(&run_log, "*New day.");
    turn_day(last, now, hold, usage, new_today_maintenance);
    return true;
  }
  con_out("\n");
  return false;
}

// The file times alone cannot tell an old last-user file from one written
// while another node's run was recording: that run writes today's callers
// file after this node's last-user file.  For a call that began today or
// yesterday only a record of the same call in the callers files proves it
// recorded; an older call is in neither file any more, and the file times
// are right about it.
// Whole calendar days from the DOS packed `date` to today; -1 when it is
// not a date.
int days_since(uint16_t date) {
  using namespace std::chrono;
  uint16_t y;
  uint8_t m, d;
  date_now(&y, &m, &d);
  const year_month_day began{year(1980 + (date >> 9)), month((date >> 5) & 0xFu), day(date & 0x1Fu)};
  if (!began.ok()) return -1;
  return static_cast<int>((sys_days(year_month_day{year(y), month(m), day(d)}) - sys_days(began)).count());
}

// The record of the last-user file as read; false when it could not be.
bool last_caller_of(Stream* last_user, CallerRecord* rec) {
  std::memset(rec, 0, sizeof *rec);
  stream_seek(last_user, 0);
  stream_read(last_user, rec, sizeof *rec);
  return !stream_read_failed(last_user);
}

// The same call (caller, date and start) is in today's or yesterday's
// callers file.
bool listed_call(const CallerRecord& rec) {
  return callers_file_holds(today_callers_name, rec) || callers_file_holds(yesterday_callers_name, rec);
}

// `*age`: the call's age in days (-1: no date), for the log.
bool already_recorded(Stream* last_user, int* age_out) {
  CallerRecord rec;
  if (!last_caller_of(last_user, &rec)) return false;
  const int age = days_since(rec.call_date);
  *age_out = age;
  if (age < 0 || age > 1) return true;
  return listed_call(rec);
}

// Listed already, whatever the file times say.
bool listed(Stream* last_user) {
  CallerRecord rec;
  return last_caller_of(last_user, &rec) && listed_call(rec);
}

// Takes the caller's earlier calls of the day off the day totals and leaves
// the file positioned after its last whole record.  True when the new call
// began before one listed (or that cannot be known).
bool scan_today(Stream* s, CallerRecord* rec) {
  bool unsorted = false;
  const std::string name = field_text(rec->name, sizeof rec->name);
  CallerRecord e;
  int64_t end = 0;
  while (stream_read(s, &e, sizeof e) == sizeof e) {
    end += static_cast<int64_t>(sizeof e);
    if (field_text(e.name, sizeof e.name) == name && dos_day(e.call_date) == dos_day(rec->call_date)) {
      log_full(&run_log, " User already online for %u mins, downloaded %lu kb.", e.minutes_on,
               static_cast<unsigned long>(e.down_today_kb));
      // The BBS may have reset its counters since: the share is then 0,
      // not a wrapped count.
      rec->minutes_on = less_clamped16(rec->minutes_on, e.minutes_on);
      rec->down_today_kb = less_clamped32(rec->down_today_kb, e.down_today_kb);
    }
    if (rec->call_time < e.call_time) unsorted = true;
  }
  // A torn record at the end would shift every record appended after it.
  // After a failed read the end is the file's, not that of what was read:
  // writing there would overwrite the day's calls.
  if (stream_read_failed(s)) {
    const int64_t size = stream_size(s);
    end = size > 0 ? size - size % static_cast<int64_t>(sizeof e) : 0;
    unsorted = true;
  }
  stream_seek(s, end);
  return unsorted;
}

// A file time as local "YYYY-MM-DD HH:MM:SS".
const char* file_time_text(const FileTime& t, char* out, size_t size) {
  const std::time_t sec = static_cast<std::time_t>(t.sec);
  const std::tm* tm = std::localtime(&sec);
  if (!tm || std::strftime(out, size, "%Y-%m-%d %H:%M:%S", tm) == 0) std::snprintf(out, size, "?");
  return out;
}

// The last-user file names a call that a run has recorded already: it is no
// newer than today's callers file, the day has not moved on, and the call
// is listed.
bool last_user_recorded(Stream* lu, DayNumber last, DayNumber today) {
  FileTime lu_time{1, 0};
  if (!stream_mtime(lu, &lu_time)) lu_time = {1, 0};
  FileTime today_time{0, 0};
  Stream* cf = open_data_file(today_callers_name, "rb", Share::deny_none);
  if (cf) {
    if (!stream_mtime(cf, &today_time)) today_time = {0, 0};
    close_data_file(cf);
  } else {
    log_full(&run_log, "?Error opening today's callers file. [%s]", today_callers_name);
  }
  int age = 0;
  if (today_time < lu_time || last < today || !already_recorded(lu, &age)) return false;
  // "A call is missing" is answered from the log at level 9.
  char lu_text[32], today_text[32];
  log_line(&run_log, ">Last caller [%s] taken as recorded already: the file (%s) is not newer than [%s] (%s)",
           stream_path(lu), file_time_text(lu_time, lu_text, sizeof lu_text), today_callers_name,
           file_time_text(today_time, today_text, sizeof today_text));
  if (age >= 0 && age <= 1)
    log_append(&run_log, "> and the call is listed.");
  else if (age > 1)
    log_append(&run_log, "> and the call began %d days ago.", age);
  else
    log_append(&run_log, "> and the call has no date.");
  return true;
}

// Reads the caller's record from the last-user file, through `lu` when the
// file is open already (it is closed here).  False when it cannot be
// opened; a short read is logged and the record kept as read.
bool read_last_caller(const char* last_user, Stream* lu, CallerRecord* rec) {
  con_out("- Reading last caller ... ");
  log_line(&run_log, "-Reading last caller.");
  if (lu)
    stream_seek(lu, 0);
  else
    lu = stream_open(last_user, "rb", Share::deny_none);
  if (!lu) {
    log_append(&run_log, "! Error opening [%s]", last_user);
    return false;
  }
  log_append(&run_log, "  [%s]", last_user);
  std::memset(rec, 0, sizeof *rec);
  if (stream_read(lu, rec, sizeof *rec) < sizeof *rec)
    log_append(&run_log, "? Error reading %d bytes.", static_cast<int>(sizeof *rec));
  forget_password(*rec);
  // A short file is taken as read; one that could not be read is no call.
  const bool read = !stream_read_failed(lu);
  return close_data_file(lu) && read;
}

// Opens today's callers file to take the call, positioned after its last
// whole record: scanned for the caller's earlier calls on the same day, or
// made afresh on a new day.  nullptr when it can be neither opened and
// scanned nor made: the call must then not be added blindly, or the
// caller's earlier minutes would count twice.
Stream* open_callers_for_call(UsageTables& usage, DayNumber last, const DayTime& now, CallerRecord* rec,
                              CallRecorded* found, StateHold& hold) {
  if (!(last < now.day)) {
    Stream* s = open_data_file(today_callers_name, "r+b", Share::deny_all);
    if (!s && platform.path_exists(today_callers_name)) {
      log_full(&run_log, "?Error opening today's callers file. [%s]", today_callers_name);
      s = open_data_file(today_callers_name, "r+b",
                         Share::deny_all);  // once more, to be scanned all the same
    }
    con_out("\n");
    if (s) {
      found->unsorted = scan_today(s, rec);
      if (!stream_read_failed(s)) return s;
      close_data_file(s);
      log_full(&run_log, "!Error scanning today's callers file [%s].", today_callers_name);
      return nullptr;
    }
    if (platform.path_exists(today_callers_name)) {
      log_full(&run_log, "?Error creating callers file [%s].", today_callers_name);
      return nullptr;
    }
  } else {
    con_out("New day detected.\n");
    log_line(&run_log, ":New day.");
    if (last > 0) {
      turn_day(last, now, hold, usage, new_today_call);
      found->rotated = true;
    } else {
      log_append(&run_log, "  First run.");
    }
    // After the new day it holds the day's calls only when it could not be
    // turned into yesterday's; the first run keeps what it holds.
    if (platform.path_exists(today_callers_name)) {
      Stream* s = open_to_add();
      if (!s) log_full(&run_log, "!Error appending to callers file [%s].", today_callers_name);
      return s;
    }
  }
  Stream* s = open_data_file(today_callers_name, "wb", Share::deny_all);
  if (!s) log_full(&run_log, "?Error creating callers file [%s].", today_callers_name);
  if (s) journal_names_changed();  // its name reaches the disk before the call's record
  return s;
}

// Records the call as one piece of work: its record after the last one of
// today's callers file, its minutes in the node's usage file, its place in
// the last callers and the counters, committed together.
bool record_whole_call(Stream* s, const CallerRecord& rec, uint16_t task, bool record_usage_flag,
                       CallRecorded* found, StateHold& hold, const JournalStep* also = nullptr) {
  const unsigned hour = dos_hour(rec.call_time);
  const unsigned minute = dos_minute(rec.call_time);
  if (hour * 60u + minute + rec.minutes_on > 1440u) found->start_day = 2;
  Journal j;
  j.steps.push_back({JournalOp::add_record, today_callers_name, stream_tell(s),
                     std::string(reinterpret_cast<const char*>(&rec), sizeof rec)});
  close_data_file(s);
  ConfigRecord& config = *hold.config;
  const int32_t recorded_before = config.recorded_total, new_before = config.new_users_total;
  if (record_usage_flag && rec.minutes_on > 0)
    record_usage(static_cast<int>(hour), static_cast<int>(minute), rec.minutes_on, task, found->start_day,
                 &j);
  config.recorded_total = static_cast<int32_t>(static_cast<uint32_t>(config.recorded_total) + rec.minutes_on);
  log_line(&run_log, ":Added user %s.", shown_text(field_text(rec.name, sizeof rec.name)).c_str());
  if (rec.times == 1) {
    log_append(&run_log, ": (New)");
    config.new_users_total = static_cast<int32_t>(static_cast<uint32_t>(config.new_users_total) + 1u);
  }
  if (config.lastcallers != 0) add_last_caller(config, rec, &j);
  // A call kept by an earlier run is marked taken in the same piece.
  if (also) j.steps.push_back(*also);
  // Should the state file be torn at the end of the run, the journal's
  // stamp is the one it gets back: this run's.
  const DayTime stamp_before = hold.last_run;
  stamp_now(&hold.last_run);
  // A part the disk would not give is not left out: the call waits whole.
  if (j.incomplete) log_full(&run_log, "!Error reading what the call changes, it is left to the next run.");
  if (!j.incomplete && journal_commit(j, hold)) {
    // Committed: what cannot be applied now the next run finishes.
    journal_apply(j, hold, true);
    return true;
  }
  // Nothing of it was applied: the next run records the call.
  hold.last_run = stamp_before;
  config.recorded_total = recorded_before;
  config.new_users_total = new_before;
  log_full(&run_log, " Callers & Usage update skipped.");
  return false;
}

CallRecorded record(ConfigRecord& config, UsageTables& usage, const char* last_user, uint16_t task,
                    uint32_t baud, bool record_usage_flag, StateHold& hold) {
  CallRecorded found;
  DayTime now;
  stamp_now(&now);
  const DayNumber last = config.last_run.day;

  if (config.last_run.day != 0 && config.last_run.secs != 0)
    log_stamp(" Last %02d/%02d/%04d @ %2d:%02d:%02d.", config.last_run);
  else
    log_full(&run_log, " Last None");
  log_stamp(" Now: %02d/%02d/%04d @ %2d:%02d:%02d.", now);

  if (platform.console_on) {
    con_out("\xFE Last = ");
    stamp_print(config.last_run);
    con_out("\n\xFE Now  = ");
    stamp_print(now);
    con_out("\n");
  }

  Stream* lu = stream_open(last_user, "rb", Share::deny_none);
  if (!lu || is_maint(last_user)) {
    close_data_file(lu);
    found.rotated = maintenance(last_user, last, now, hold, usage);
    return found;
  }
  bool recorded = last_user_recorded(lu, last, now.day);
  // On a first run, a new day, or after this run recorded kept calls or an
  // interrupted run's work, the file times tell nothing: a call listed
  // already is never added again.
  if (!recorded && (last < now.day || hold.journal_started)) recorded = listed(lu);
  // Read on through the same open; one whose read failed is closed (and
  // the failure logged) and the file opened again.
  if (recorded || stream_read_failed(lu)) {
    close_data_file(lu);
    lu = nullptr;
  }
  if (recorded) {
    // Listed already on a new day: the day moves on all the same.
    if (now.day > last && last > 0) {
      log_line(&run_log, "*New day.");
      turn_day(last, now, hold, usage, new_today_maintenance);
      found.rotated = true;
    }
    return found;
  }
  CallerRecord rec;
  if (!read_last_caller(last_user, lu, &rec)) {
    log_full(&run_log, "!Error reading last caller [%s].", last_user);
    // The day moves on all the same: a day skipped here would leave
    // yesterday's callers listed as today's.
    if (now.day > last && last > 0) {
      log_line(&run_log, "*New day.");
      turn_day(last, now, hold, usage, new_today_maintenance);
      found.rotated = true;
    }
    return found;
  }
  // Set before the callers file is opened: the record goes out whole.
  rec.node = static_cast<uint8_t>(task & 0xFF);
  rec.baud = baud;
  // As read: the same-day correction is made again when it is recorded.
  const CallerRecord as_read = rec;
  Stream* s = hold.blocked ? nullptr : open_callers_for_call(usage, last, now, &rec, &found, hold);
  if (s && hold.blocked) {
    close_data_file(s);
    s = nullptr;
  }
  if (!s) {
    log_full(&run_log, " Callers & Usage update skipped.");
    defer_call(as_read, task, baud, record_usage_flag);
    return found;
  }
  if (!record_whole_call(s, rec, task, record_usage_flag, &found, hold))
    defer_call(as_read, task, baud, record_usage_flag);
  return found;
}

}  // namespace

bool record_kept_caller(ConfigRecord& config, UsageTables& usage, const CallerRecord& kept, uint16_t task,
                        uint32_t baud, bool record_usage_flag, const DayTime& made, const JournalStep& mark,
                        CallRecorded* found, StateHold& hold) {
  if (hold.blocked) return false;
  const DayNumber last = config.last_run.day;
  // Kept before a day turn that another run has made since: it is one of
  // the new day's calls now, as if its run had come after that one.
  const DayTime when = made.day < last ? config.last_run : made;
  CallerRecord rec = kept;
  forget_password(rec);  // kept by an earlier version, which stored it
  rec.node = static_cast<uint8_t>(task & 0xFF);
  rec.baud = baud;
  Stream* s = open_callers_for_call(usage, last, when, &rec, found, hold);
  // The day turned with this call: the calls after it, and the run's own,
  // are of that day.
  if (found->rotated) config.last_run = hold.last_run;
  if (s && hold.blocked) {
    close_data_file(s);
    s = nullptr;
  }
  if (!s) log_full(&run_log, " Callers & Usage update skipped.");
  return s && record_whole_call(s, rec, task, record_usage_flag, found, hold, &mark);
}

CallRecorded turn_day_if_due(ConfigRecord& config, UsageTables& usage, StateHold& hold) {
  CallRecorded found;
  DayTime now;
  stamp_now(&now);
  const DayNumber last = config.last_run.day;
  if (now.day > last && last > 0) {
    log_line(&run_log, "*New day.");
    turn_day(last, now, hold, usage, new_today_maintenance);
    found.rotated = true;
  }
  return found;
}

CallRecorded record_call(ConfigRecord& config, UsageTables& usage, const char* last_user, uint16_t task,
                         uint32_t baud, bool record_usage_flag, StateHold* state) {
  StateHold unheld;  // nothing to write back: the unit tests' runs
  unheld.config = &config;
  unheld.write_back = false;
  unheld.last_run = config.last_run;
  StateHold& hold = state ? *state : unheld;
  CallRecorded found = record(config, usage, last_user, task, baud, record_usage_flag, hold);
  if (!state && hold.journal_started && !hold.blocked) journal_finish(hold);
  return found;
}

}  // namespace tarvex
