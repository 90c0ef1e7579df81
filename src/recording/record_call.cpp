#include "recording/record_call.h"

#include <cctype>
#include <chrono>
#include <cstring>

#include "calendar/calendar.h"
#include "config/config_record.h"
#include "io/console.h"
#include "io/data_file.h"
#include "log/log_writer.h"
#include "platform/platform.h"
#include "platform/shown_text.h"
#include "platform/stream.h"
#include "recording/call_spool.h"
#include "recording/callers_file.h"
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

// After a rotation, today's callers file is still there only when it could
// not be renamed: it then holds the day's calls, which a new empty file in
// its place would lose.
bool today_kept() { return platform.path_exists(today_callers_name); }

// True when the day moved on.
bool maintenance(const ConfigRecord& config, UsageTables& usage, const char* arg, DayNumber last,
                 DayNumber today) {
  if (is_maint(arg)) {
    con_out("* Maintenance ... ");
    log_full(&run_log, "*Maintenance.");
  } else {
    con_err("? LASTUSER file not found! - File=[%s]\n", arg);
    log_full(&run_log, "?Error opening LASTUSER file, looking for [%s].", arg);
  }
  if (today > last && last > 0) {
    con_out("\xFE New day.\n");
    log_line(&run_log, "*New day.");
    log_last_run_day(last);
    rotate_day(config, usage);
    Stream* s = today_kept() ? nullptr : open_data_file(today_callers_name, "wb", Share::deny_all);
    if (s) {
      log_full(&run_log, " Today's callers truncated file. [%s]", today_callers_name);
      close_data_file(s);
    } else {
      log_full(&run_log, "?Error truncating today's callers file. [%s]", today_callers_name);
    }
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

bool already_recorded(Stream* last_user) {
  CallerRecord rec;
  std::memset(&rec, 0, sizeof rec);
  stream_seek(last_user, 0);
  stream_read(last_user, &rec, sizeof rec);
  if (stream_read_failed(last_user)) return false;
  const int age = days_since(rec.call_date);
  if (age < 0 || age > 1) return true;
  return callers_file_holds(today_callers_name, rec) || callers_file_holds(yesterday_callers_name, rec);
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
  return !(today_time < lu_time) && !(last < today) && already_recorded(lu);
}

// Reads the caller's record from the last-user file.  False when it cannot
// be opened; a short read is logged and the record kept as read.
bool read_last_caller(const char* last_user, CallerRecord* rec) {
  con_out("- Reading last caller ... ");
  log_line(&run_log, "-Reading last caller.");
  Stream* lu = stream_open(last_user, "rb", Share::deny_none);
  if (!lu) {
    log_append(&run_log, "! Error opening [%s]", last_user);
    return false;
  }
  log_append(&run_log, "  [%s]", last_user);
  std::memset(rec, 0, sizeof *rec);
  if (stream_read(lu, rec, sizeof *rec) < sizeof *rec)
    log_append(&run_log, "? Error reading %d bytes.", static_cast<int>(sizeof *rec));
  close_data_file(lu);
  return true;
}

// Opens today's callers file to take the call: scanned for the caller's
// earlier calls on the same day, made afresh (or added to when the rotation
// left it) on a new day, added to when it could not be scanned.  nullptr
// when it can be neither opened nor made.
Stream* open_callers_for_call(const ConfigRecord& config, UsageTables& usage, DayNumber last, DayNumber today,
                              CallerRecord* rec, CallRecorded* found) {
  if (!(last < today)) {
    Stream* s = open_data_file(today_callers_name, "r+b", Share::deny_all);
    if (s)
      found->unsorted = scan_today(s, rec);
    else if (platform.path_exists(today_callers_name))
      log_full(&run_log, "?Error opening today's callers file. [%s]", today_callers_name);
    con_out("\n");
    if (s) return s;
  } else {
    con_out("New day detected.\n");
    log_line(&run_log, ":New day.");
    const char* failed = "!Error appending to callers file [%s].";
    if (last > 0) {
      log_last_run_day(last);
      rotate_day(config, usage);
      found->rotated = true;
      failed = "!Error creating callers file [%s].";
    } else {
      log_append(&run_log, "  First run.");
    }
    Stream* s = today_kept() ? open_to_add() : open_data_file(today_callers_name, "wb", Share::deny_all);
    if (s) return s;
    log_full(&run_log, failed, today_callers_name);
  }
  // One that exists but could not be opened or scanned is added to, not
  // replaced: its earlier calls stay.  Whether the new call is in order
  // is not known then.
  Stream* s = nullptr;
  if (platform.path_exists(today_callers_name)) {
    s = open_to_add();
    found->unsorted = true;
  } else {
    s = open_data_file(today_callers_name, "wb", Share::deny_all);
  }
  if (!s) log_full(&run_log, "?Error creating callers file [%s].", today_callers_name);
  return s;
}

// Appends the call to today's callers file, then its minutes to the node's
// usage file and the counters.
bool append_call(ConfigRecord& config, Stream* s, const CallerRecord& rec, uint16_t task,
                 bool record_usage_flag, CallRecorded* found) {
  const unsigned hour = dos_hour(rec.call_time);
  const unsigned minute = dos_minute(rec.call_time);
  if (hour * 60u + minute + rec.minutes_on > 1440u) found->start_day = 2;
  // Written before its minutes go to the usage file: a call that could
  // not be recorded is recorded whole by the next run, not counted twice.
  const bool written = stream_write(s, &rec, sizeof rec);
  if (written) {
    if (record_usage_flag && rec.minutes_on > 0)
      record_usage(static_cast<int>(hour), static_cast<int>(minute), rec.minutes_on, task, found->start_day);
    config.recorded_total =
        static_cast<int32_t>(static_cast<uint32_t>(config.recorded_total) + rec.minutes_on);
    log_line(&run_log, ":Added user %s.", shown_text(field_text(rec.name, sizeof rec.name)).c_str());
    if (rec.times == 1) {
      log_append(&run_log, ": (New)");
      config.new_users_total = static_cast<int32_t>(static_cast<uint32_t>(config.new_users_total) + 1u);
    }
  }
  close_data_file(s);
  if (!written) log_full(&run_log, " Callers & Usage update skipped.");
  return written;
}

// Enters the caller read from the last-user file (or kept from an earlier
// run, `kept`) in today's callers file, the usage file and the last-n file.
// A call that today's callers file cannot take is recorded whole later or
// not at all: a new one is kept for the next run, a kept one stays kept.
// Only a call that cannot be kept either still goes to the last-n file.
bool enter_call(ConfigRecord& config, UsageTables& usage, CallerRecord rec, DayNumber last, DayNumber today,
                uint16_t task, uint32_t baud, bool record_usage_flag, bool kept, CallRecorded* found) {
  // As read: the same-day correction is made again when it is recorded.
  const CallerRecord as_read = rec;
  Stream* s = open_callers_for_call(config, usage, last, today, &rec, found);
  // Set before the callers file is known to be open: the last-n file takes
  // the record either way and must not show a remote call as node 0, local.
  rec.node = static_cast<uint8_t>(task & 0xFF);
  rec.baud = baud;
  const bool written = s ? append_call(config, s, rec, task, record_usage_flag, found) : false;
  if (!s) log_full(&run_log, " Callers & Usage update skipped.");
  if (!written && (kept || keep_caller(as_read, task, baud, record_usage_flag))) return false;
  if (config.lastcallers != 0) add_last_caller(config, rec);
  return written;
}

}  // namespace

bool record_kept_caller(ConfigRecord& config, UsageTables& usage, const CallerRecord& rec, uint16_t task,
                        uint32_t baud, bool record_usage_flag, DayNumber made, CallRecorded* found) {
  const DayNumber last = config.last_run.day;
  // Kept before a day turn that another run has made since: it is one of
  // the new day's calls now, as if its run had come after that one.
  const DayNumber today = made < last ? last : made;
  return enter_call(config, usage, rec, last, today, task, baud, record_usage_flag, true, found);
}

CallRecorded record_call(ConfigRecord& config, UsageTables& usage, const char* last_user, uint16_t task,
                         uint32_t baud, bool record_usage_flag) {
  CallRecorded found;
  DayTime now;
  stamp_now(&now);
  const DayNumber last = config.last_run.day;
  const DayNumber today = now.day;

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
    found.rotated = maintenance(config, usage, last_user, last, today);
    return found;
  }
  const bool recorded = last_user_recorded(lu, last, today);
  close_data_file(lu);
  CallerRecord rec;
  if (recorded || !read_last_caller(last_user, &rec)) return found;

  enter_call(config, usage, rec, last, today, task, baud, record_usage_flag, false, &found);
  return found;
}

}  // namespace tarvex
