// The end of the use of a data file, and rewriting one in place, with the
// log told what could not be done: a read or write that failed part way
// must neither pass for the end of a file nor for success.
#pragma once

#include <cstddef>

#include "platform/stream.h"

namespace tarvex {

// Closes `s`.  For every kind of call on it that failed, logs one of
// "!Error reading [%s].", "!Error writing [%s].", "!Error closing [%s]."
// with the path it was opened with.  True when every call succeeded.
// nullptr is ignored (true).
bool close_data_file(Stream* s);

// Writes `len` bytes of `data` over the file from its start, in one write.
// When that fails, writes `old` (the `old_len` bytes the file held before)
// back the same way, so that a write that stopped half way does not leave
// a mix of both in place of the records it was moving.  True when `data`
// was written whole.
bool rewrite_in_place(Stream* s, const void* data, size_t len, const void* old, size_t old_len);

}  // namespace tarvex
