// Console output, on unless `platform.console_on` is cleared (/x).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/printf_format.h"

namespace tarvex {

// Print to standard output / standard error, only while `platform.console_on`.
void con_out(const char* fmt, ...) TARVEX_PRINTF(1, 2);
void con_err(const char* fmt, ...) TARVEX_PRINTF(1, 2);
// `n` bytes as they are to standard output, only while `platform.console_on`: for
// progress counters updated too often to be formatted each time.  They go
// out at most every 50 ms, together, and before any other console output.
void con_write(const char* bytes, size_t n);
// Pushes out progress bytes con_write still holds.
void con_flush();

}  // namespace tarvex
