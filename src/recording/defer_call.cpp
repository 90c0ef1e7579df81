/*
 * Hands the call to keep_caller, which writes it to the spool, and adds a log line only when that
 * fails.
 */
#include "recording/defer_call.h"

#include "log/log_writer.h"
#include "platform/shown_text.h"
#include "recording/call_spool.h"

namespace tarvex {

void defer_call(const CallerRecord& rec, uint16_t task, uint32_t baud, bool record_usage) {
  if (!keep_caller(rec, task, baud, record_usage))
    log_full(&run_log, "!Call of %s not recorded.",
             shown_text(field_text(rec.name, sizeof rec.name)).c_str());
}

}  // namespace tarvex
