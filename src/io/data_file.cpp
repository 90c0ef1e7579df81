#include "io/data_file.h"

#include <string>

#include "log/log_writer.h"

namespace tarvex {

bool close_data_file(Stream* s) {
  if (!s) return true;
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
  if (old_len > 0 && stream_seek(s, 0)) stream_write(s, old, old_len);
  return false;
}

}  // namespace tarvex
