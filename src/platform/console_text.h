// Console output in the character set of what shows it: code page 437 bytes
// as they are to a pipe or file, translated for a UTF-8 terminal or a Windows
// console of another code page.
#pragma once

#include <cstdint>

namespace tarvex {

// Writes `n` code page 437 bytes to stream 1 (standard output) or 2
// (standard error).  Bytes below 0x80 are ASCII and go out unchanged, so
// line ends, carriage returns and backspaces keep working.
void console_put(int stream, const void* bytes, uint64_t n);

}  // namespace tarvex
