// Files as the program uses them: opened with a stdio-like mode text and a
// DOS sharing mode, read through a buffer, written straight through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace tarvex {

struct Stream;

// `mode` is one of "rb", "r+b", "wb", "w+b", "ab" ("b" may be left out:
// every file is binary; the log writes its own CR LF).  An "x" in a "w"
// mode creates the file only when it does not exist yet; an "n" refuses a
// symbolic link (OpenError::link) instead of following it; a "p" marks one
// of the program's own data files (Platform's open_private).  Returns
// nullptr when the file cannot be opened or sharing refuses the open.
Stream* stream_open(const char* path, const char* mode, Share share);
// A new file beside `target`, written from its start: see
// Platform::create_temp.  `name` gets its path, or the one that failed.
Stream* stream_create_temp(const char* target, const char* like, std::string* name);
// Why the last stream_open that returned nullptr failed.
OpenError stream_open_error();
// Called with the path each time stream_open refuses a file for not being
// a regular one, so that the refusal is named wherever the open was made;
// the run points it at the log.  nullptr: nothing is said.
extern void (*stream_not_regular)(const char* path);
// Bytes read, fewer at the end of the file; 0 at the end or on error.
size_t stream_read(Stream* s, void* buf, size_t n);
// The next `n` bytes (n at most stream_view_max) in place, without a copy:
// a pointer into the stream's buffer, good until the next call on the
// stream, with `*got` set to how many there are (fewer at the end of the
// file, 0 at the end or on error).  The position moves past them.
constexpr size_t stream_view_max = 60 * 1024;
const unsigned char* stream_view(Stream* s, size_t n, size_t* got);
// `size` bytes of the file from `offset` (a multiple of map_granularity)
// mapped for reading, or nullptr when the platform or the file refuses.
// The view ignores the stream's position and buffer; stream_unmap ends it.
const unsigned char* stream_map(Stream* s, int64_t offset, uint64_t size);
void stream_unmap(const unsigned char* view, uint64_t size);
// True when all n bytes were written.
bool stream_write(Stream* s, const void* buf, size_t n);
bool stream_seek(Stream* s, int64_t pos);
// Cuts (or extends) the file to `size`.  A failure counts as a failed write.
bool stream_truncate(Stream* s, int64_t size);
// Pushes everything written so far down to the disk, the end a "w" stream
// is to be cut at included.  A failure counts as a failed write.
bool stream_sync(Stream* s);
int64_t stream_tell(const Stream* s);
int64_t stream_size(Stream* s);
bool stream_mtime(Stream* s, FileTime* out);
// True once a read on the stream (or a write) has failed, as opposed to
// reaching the end of the file.
bool stream_read_failed(const Stream* s);
bool stream_write_failed(const Stream* s);
// True when a "p" open took away others' rights on the file.
bool stream_narrowed(const Stream* s);
// The path the stream was opened with, for messages.
const char* stream_path(const Stream* s);
// Closes and frees; true when the close succeeded.  nullptr is ignored.
bool stream_close(Stream* s);

}  // namespace tarvex
