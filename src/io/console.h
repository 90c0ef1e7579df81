// Console output and the run settings every subsystem reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/printf_format.h"

namespace tarvex {

// 1 while console output is on (/x clears it).
extern int verbose;
// 0 plain sleep, 1 DESQview (/q), 2 DPMI host (/2).
extern int slice_mode;

// Print to standard output / standard error, only while `verbose` is 1.
void con_out(const char* fmt, ...) TARVEX_PRINTF(1, 2);
void con_err(const char* fmt, ...) TARVEX_PRINTF(1, 2);
// `n` bytes as they are to standard output, only while `verbose` is 1: for
// progress counters updated too often to be formatted each time.
void con_write(const char* bytes, size_t n);

}  // namespace tarvex
