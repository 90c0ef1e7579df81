#include "recording/defer_call.h"

#include "log/log_writer.h"
#include "platform/shown_text.h"

namespace tarvex {

void defer_call(const CallerRecord& rec) {
  log_full(&run_log, "!Call of %s not recorded.", shown_text(field_text(rec.name, sizeof rec.name)).c_str());
}

}  // namespace tarvex
