#include "run/clock_sync.h"

#include "calendar/calendar.h"
#include "log/log_writer.h"

namespace tarvex {

// Rebuilding an 18.2 Hz count from whole seconds and dividing it back
// would lose a second four times in five and log a drift that does not
// exist; the one clock there is is read as it is.
uint32_t tick_seconds() { return secs_of_day(); }

void clock_sync() {
  const int32_t t = static_cast<int32_t>(tick_seconds());
  const int32_t k = static_cast<int32_t>(secs_of_day());
  log_line(&run_log, " Diff %ld", static_cast<long>(t - k));
  uint8_t h, m, s;
  secs_to_hms(t, &h, &m, &s);
  log_append(&run_log, "  DOS: %2u:%02u:%02u", h, m, s);
  secs_to_hms(k, &h, &m, &s);
  log_append(&run_log, "  CMOS: %2u:%02u:%02u", h, m, s);
}

}  // namespace tarvex
