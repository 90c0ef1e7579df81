#include "recording/last_callers.h"

#include <algorithm>
#include <memory>
#include <new>

#include "config/config_record.h"
#include "io/console.h"
#include "io/data_file.h"
#include "io/shared_file.h"
#include "log/log_writer.h"
#include "platform/platform.h"
#include "platform/shown_text.h"
#include "recording/callers_file.h"
#include "recording/journal.h"

namespace tarvex {

namespace {

// Records that must stay unallocated, and the count below which memory is
// called short.
constexpr int64_t reserve_records = 50;
constexpr int64_t few_records = 100;

bool option(const ConfigRecord& config, uint16_t bit) { return (config.callflags & bit) != 0; }

}  // namespace

bool left_out_of_last_callers(const ConfigRecord& config, const CallerRecord& rec) {
  if (rec.times == 1 && !option(config, opt_listnewusers)) return true;
  if (matches_at_or_above(config.callprivilnolista, rec.priv, rec.keys)) return true;
  if (matches_below(config.callprivilnolistb, rec.priv, rec.keys)) return true;
  if (matches_at_or_above(config.callprivilmaskeda, rec.priv, rec.keys) ||
      matches_below(config.callprivilmaskedb, rec.priv, rec.keys))
    return !option(config, opt_usenamemask);
  return matches_at_or_above(config.callprivilhidden, rec.priv, rec.keys) &&
         (rec.user_flags & user_hidden_flag) && option(config, opt_usehiddennames) &&
         !option(config, opt_usenamemask);
}

void add_last_caller(const ConfigRecord& config, const CallerRecord& rec, Journal* journal) {
  if (config.lastcallers == 0 || left_out_of_last_callers(config, rec)) return;

  const uint64_t free_bytes = platform.free_memory();
  const int64_t n = static_cast<int64_t>(free_bytes / sizeof(CallerRecord)) - reserve_records;
  if (n < few_records) {
    const long need = static_cast<long>(((110 - n) * static_cast<int64_t>(sizeof(CallerRecord))) / 1024);
    con_err("? Warning, Limited memory available! (need %ldk more)\n", need);
    log_full(&run_log, "?Warning limited memory (need %ldk more)", need);
  }
  if (n <= 0) {
    log_full(&run_log, "!Allocation error, need %ld, core %ld.",
             static_cast<long>(n * static_cast<int64_t>(sizeof(CallerRecord))),
             static_cast<long>(free_bytes));
    return;
  }

  Stream* s = log_if_narrowed(stream_open(last_callers_name, "r+bnp", Share::deny_all));
  if (!s && stream_open_error() == OpenError::missing) {
    s = open_with_retry(last_callers_name, "wbnp", Share::deny_all, config.timeout);
    if (!s) {
      if (journal && open_failed_on_io()) journal->incomplete = true;
      log_full(&run_log, "!Error creating last n callers file [%s].", last_callers_name);
      return;
    }
    journal_names_changed();  // its name reaches the disk before the call's record
    if (journal) {
      close_data_file(s);
      journal->steps.push_back({JournalOp::write_whole, last_callers_name, 0,
                                std::string(reinterpret_cast<const char*>(&rec), sizeof rec)});
      log_full(&run_log, " Added user to last n callers %s.",
               shown_text(field_text(rec.name, sizeof rec.name)).c_str());
      return;
    }
    if (stream_write(s, &rec, sizeof rec))
      log_full(&run_log, " Added user to last n callers %s.",
               shown_text(field_text(rec.name, sizeof rec.name)).c_str());
    close_data_file(s);
    return;
  }

  if (!s) s = retry_after_failed_open(last_callers_name, "r+bnp", Share::deny_all, config.timeout);
  if (!s) {
    // A disk error leaves the whole call to the next run, not this part out.
    if (journal && open_failed_on_io()) journal->incomplete = true;
    log_full(&run_log, "!Error opening last n callers file [%s].", last_callers_name);
    return;
  }
  // Room for what the file holds and one more, never more than the free
  // memory allows: taking all of a modern machine's memory helps nobody.
  const int64_t size = stream_size(s);
  int64_t records = (size > 0 ? size / static_cast<int64_t>(sizeof(CallerRecord)) : 0) + 1;
  if (records > n) records = n;
  std::unique_ptr<CallerRecord[]> buf(new (std::nothrow) CallerRecord[static_cast<size_t>(records)]);
  if (!buf) {
    log_full(&run_log, "!Allocation error, need %ld, core %ld.",
             static_cast<long>(records * static_cast<int64_t>(sizeof(CallerRecord))),
             static_cast<long>(free_bytes));
    close_data_file(s);
    return;
  }
  const size_t c =
      stream_read(s, buf.get(), static_cast<size_t>(records) * sizeof(CallerRecord)) / sizeof(CallerRecord);
  if (stream_read_failed(s)) {  // what could not be read must not be written over
    if (journal) journal->incomplete = true;
    close_data_file(s);
    return;
  }
  // The newest records stay.  A file longer than the list (`lastcallers`
  // lowered, a torn record, another tool) is cut to the list: rewriting
  // only its head would keep older callers listed after the new one.
  const size_t keep = config.lastcallers > c ? c : config.lastcallers - 1u;
  const int64_t list_size = static_cast<int64_t>((keep + 1) * sizeof(CallerRecord));
  // The kept records and the new one go out in one write: two writes, the
  // first moving the records down by one, would leave the file out of
  // order or short of a caller when the second failed.
  std::unique_ptr<CallerRecord[]> out(new (std::nothrow) CallerRecord[keep + 1]);
  if (!out) {
    log_full(&run_log, "!Allocation error, need %ld, core %ld.", static_cast<long>(list_size),
             static_cast<long>(free_bytes));
    close_data_file(s);
    return;
  }
  std::copy(buf.get() + (c - keep), buf.get() + c, out.get());
  out[keep] = rec;
  // Records an earlier version stored with the caller's password.
  for (size_t i = 0; i <= keep; ++i) forget_password(out[i]);
  if (journal) {
    close_data_file(s);
    journal->steps.push_back(
        {JournalOp::write_whole, last_callers_name, 0,
         std::string(reinterpret_cast<const char*>(out.get()), static_cast<size_t>(list_size))});
    log_full(&run_log, " Added user to last n callers %s.",
             shown_text(field_text(rec.name, sizeof rec.name)).c_str());
    return;
  }
  if (size > list_size) {
    close_data_file(s);
    s = open_with_retry(last_callers_name, "wbnp", Share::deny_all, config.timeout);
    if (!s) {
      log_full(&run_log, "!Error opening last n callers file [%s].", last_callers_name);
      return;
    }
  }
  // On a failed write the records read go back, so the file is not left
  // empty or half rewritten.
  if (rewrite_in_place(s, out.get(), static_cast<size_t>(list_size), buf.get(), c * sizeof(CallerRecord)))
    log_full(&run_log, " Added user to last n callers %s.",
             shown_text(field_text(rec.name, sizeof rec.name)).c_str());
  close_data_file(s);
}

}  // namespace tarvex
