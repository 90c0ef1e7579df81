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
// Progress bytes that redraw, in place, what the last progress bytes
// showed (a counter that backs up over its digits and writes new ones).
// To a file or pipe they go as con_write sends them; on a terminal only the
// newest of those held back goes out: what shows after every push, and at
// the end, is the same.
void con_progress(const char* bytes, size_t n);
// Pushes out progress bytes con_write or con_progress still holds.
void con_flush();

}  // namespace tarvex
