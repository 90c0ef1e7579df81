/*
 * Opens, closes and overwrites the program's data files and turns failures into log lines.
 * stream_open_error() speaks of the latest open, so log_if_link must run before another one.
 */
#include "io/data_file.h"

#include <string>

#include "io/shared_file.h"
#include "log/log_writer.h"
#include "platform/platform.h"

namespace tarvex {

Stream* open_data_file(const char* path, const char* mode, Share share) {
  // The caller's mode goes first: "rb" is opened as "rbnp", where "n" refuses a link and "p" keeps
  // others out.
  const std::string own = std::string(mode) + "np";
  Stream* s = stream_open(path, own.c_str(), share);
  if (!s) log_if_link(path);
  return log_if_narrowed(s);
}

Stream* log_if_narrowed(Stream* s) {
  if (stream_narrowed(s)) log_full(&run_log, " Made [%s] private to its owner and group.", stream_path(s));
  return s;
}

void log_if_link(const char* path) {
  if (stream_open_error() == OpenError::link)
    log_full(&run_log, "!Not opening [%s]: it is a link, which the program's own files never are.", path);
  // A permission is no sharing conflict: its reason is said at once.
  if (stream_open_error() == OpenError::denied) report_denied("open", path, platform.error_text());
}

bool close_data_file(Stream* s) {
  if (!s) return true;
  // The path and both failure flags are taken before stream_close, as the log lines after it still
  // need them.
  const std::string path = stream_path(s);
  const bool read_failed = stream_read_failed(s);
  const bool write_failed = stream_write_failed(s);
  const bool closed = stream_close(s);
  if (read_failed) log_full(&run_log, "!Error reading [%s].", path.c_str());
  if (write_failed) log_full(&run_log, "!Error writing [%s].", path.c_str());
  if (!closed) log_full(&run_log, "!Error closing [%s].", path.c_str());
  return closed && !read_failed && !write_failed;
}

bool rewrite_in_place(Stream* s, const void* data, size_t len, const void* old, size_t old_len) {
  if (stream_seek(s, 0) && stream_write(s, data, len)) return true;
  // The result stays false even when the old bytes are back: it tells only whether `data` was
  // written.
  if (old_len > 0 && stream_seek(s, 0)) stream_write(s, old, old_len);
  return false;
}

}  // namespace tarvex
