#include "run/clock_sync.h"

#include "calendar/calendar.h"
#include "log/log_writer.h"

namespace tarvex {

namespace {
constexpr double ticks_per_second = 18.2;
}

uint32_t tick_seconds() {
  // The counter a BIOS would hold, rebuilt from the clock and read back.
  const uint32_t ticks = static_cast<uint32_t>(static_cast<double>(secs_of_day()) * ticks_per_second);
  return static_cast<uint32_t>(static_cast<double>(ticks) / ticks_per_second);
}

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
