/*
 * Reads a callers file whole into memory, clears passwords from its records, orders them by call
 * start and writes them back. The write goes through the journal when an unblocked state hold is
 * given, and straight into the open file otherwise. A failed open, allocation or read leaves the
 * file unchanged.
 */
#include "recording/sort_callers.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "config/config_record.h"
#include "io/console.h"
#include "io/data_file.h"
#include "io/shared_file.h"
#include "log/log_writer.h"
#include "platform/platform.h"
#include "recording/callers_file.h"

namespace tarvex {

void sort_callers(const ConfigRecord& config, const char* name, StateHold* hold) {
  con_out("\xFE Sorting Callers List ... ");
  Stream* s = open_with_retry(name, "r+bnp", Share::deny_all, config.timeout);
  if (!s) {
    log_full(&run_log, "!Error opening callers file [%s].", name);
    con_out("Done.\n");
    return;
  }
  const int64_t size = stream_size(s);
  // Division drops a partial record at the end; an empty file or a negative size counts as 0.
  const size_t count = size > 0 ? static_cast<size_t>(size) / sizeof(CallerRecord) : 0;
  std::unique_ptr<CallerRecord[]> buf(new (std::nothrow) CallerRecord[count + 1]);
  if (!buf) {
    log_full(&run_log, "!Allocation error, need %ld, core %ld.",
             static_cast<long>((count + 1) * sizeof(CallerRecord)),
             static_cast<long>(platform.free_memory()));
    close_data_file(s);
    con_out("Done.\n");
    return;
  }
  const size_t got = stream_read(s, buf.get(), count * sizeof(CallerRecord)) / sizeof(CallerRecord);
  // A file that could not be read whole is left as it is.
  if (!stream_read_failed(s)) {
    const size_t bytes = got * sizeof(CallerRecord);
    // Copied before passwords are cleared, so it holds the records as read; without memory for it,
    // the rewrite gets an old length of 0.
    std::unique_ptr<CallerRecord[]> old(new (std::nothrow) CallerRecord[got + 1]);
    if (old) std::memcpy(old.get(), buf.get(), bytes);
    // Records an earlier version stored with the caller's password.
    for (size_t i = 0; i < got; ++i) forget_password(buf[i]);
    if (got >= 2) {
      // Stable, so calls with equal date and time keep their file order.
      std::stable_sort(buf.get(), buf.get() + got, [](const CallerRecord& a, const CallerRecord& b) {
        if (a.call_date != b.call_date) return a.call_date < b.call_date;
        return a.call_time < b.call_time;
      });
    }
    if (hold && !hold->blocked) {
      // The deny-all open ends before the journal writes by name; nulling s keeps the final close
      // off a closed stream.
      close_data_file(s);
      s = nullptr;
      Journal j;
      j.steps.push_back(
          {JournalOp::write_over, name, 0, std::string(reinterpret_cast<const char*>(buf.get()), bytes)});
      journal_run(j, *hold);
    } else {
      rewrite_in_place(s, buf.get(), bytes, old.get(), old ? bytes : 0);
    }
  }
  buf.reset();
  close_data_file(s);
  con_out("Done.\n");
}

}  // namespace tarvex
