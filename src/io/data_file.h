// The end of the use of a data file, and rewriting one in place, with the
// log told what could not be done: a read or write that failed part way
// must neither pass for the end of a file nor for success.
#pragma once

#include <cstddef>

#include "platform/stream.h"

namespace tarvex {

// Opens one of the program's own data files (callers, usage, state file)
// as stream_open does, private to the owner and the group (they hold
// callers' records), but never through a symbolic link: on a sound board
// they are never links, and one planted there could make a run write, or
// show in a bulletin, a file of the system's.  A link is logged as
// "!Not opening [%s]: it is a link, which the program's own files never are."
Stream* open_data_file(const char* path, const char* mode, Share share);
// The log line for a link that open_data_file refused, and the reason of
// a refused permission (report_denied).
void log_if_link(const char* path);
// Logs " Made [%s] private to its owner and group." when opening `s` (with
// a "p" mode) took others' rights away.  Returns `s`.
Stream* log_if_narrowed(Stream* s);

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
