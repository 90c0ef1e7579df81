#include "platform/stream.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace tarvex {

struct Stream {
  int fd;
  int64_t pos;        // logical position
  int64_t buf_start;  // file offset of buf[0]
  size_t buf_len;     // valid bytes in buf
  bool append;
  bool read_failed;   // a read (or the seek before it) failed
  bool write_failed;  // a write fell short (or the seek before it failed)
  std::string path;
  unsigned char buf[64 * 1024];
};

Stream* stream_open(const char* path, const char* mode, Share share) {
  if (!path || !mode) return nullptr;
  unsigned flags = 0;
  const bool plus = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r': flags = open_read | (plus ? open_write : 0u); break;
    case 'w': flags = open_write | open_create | open_truncate | (plus ? open_read : 0u); break;
    case 'a': flags = open_append | open_create | (plus ? open_read : 0u); break;
    default: return nullptr;
  }
  if (std::strchr(mode, 'x')) flags = (flags & ~open_truncate) | open_new;
  int fd = platform.open_file(path, flags, share);
  if (fd < 0) return nullptr;
  Stream* s = new (std::nothrow) Stream;
  if (!s) {
    platform.close_file(fd);
    return nullptr;
  }
  s->fd = fd;
  s->pos = 0;
  s->buf_start = 0;
  s->buf_len = 0;
  s->append = mode[0] == 'a';
  s->read_failed = false;
  s->write_failed = false;
  s->path = path;
  return s;
}

OpenError stream_open_error() { return platform.open_error(); }

size_t stream_read(Stream* s, void* out, size_t n) {
  if (!s) return 0;
  unsigned char* dst = static_cast<unsigned char*>(out);
  size_t done = 0;
  while (done < n) {
    if (s->pos >= s->buf_start && s->pos < s->buf_start + static_cast<int64_t>(s->buf_len)) {
      size_t off = static_cast<size_t>(s->pos - s->buf_start);
      size_t take = s->buf_len - off;
      if (take > n - done) take = n - done;
      std::memcpy(dst + done, s->buf + off, take);
      done += take;
      s->pos += static_cast<int64_t>(take);
      continue;
    }
    // Large reads bypass the buffer.
    if (n - done >= sizeof s->buf) {
      int64_t r =
          platform.seek_file(s->fd, s->pos) < 0 ? -1 : platform.read_file(s->fd, dst + done, n - done);
      if (r < 0) s->read_failed = true;
      if (r <= 0) break;
      done += static_cast<size_t>(r);
      s->pos += r;
      continue;
    }
    // Refills start on a 4 KiB boundary, so a record read just after one
    // that crossed the buffer's end is found in the new buffer.
    const int64_t from = s->pos - s->pos % 4096;
    int64_t r = platform.seek_file(s->fd, from) < 0 ? -1 : platform.read_file(s->fd, s->buf, sizeof s->buf);
    if (r < 0) s->read_failed = true;
    s->buf_start = from;
    if (r <= s->pos - from) {
      s->buf_len = 0;
      break;
    }
    s->buf_len = static_cast<size_t>(r);
  }
  return done;
}

bool stream_write(Stream* s, const void* data, size_t n) {
  if (!s) return false;
  s->buf_len = 0;  // whatever was buffered may be stale now
  if (!s->append && platform.seek_file(s->fd, s->pos) < 0) {
    s->write_failed = true;
    return false;
  }
  int64_t w = n ? platform.write_file(s->fd, data, n) : 0;
  if (w > 0) s->pos += w;
  if (s->append) s->pos = platform.file_size(s->fd);
  if (w != static_cast<int64_t>(n)) s->write_failed = true;
  return w == static_cast<int64_t>(n);
}

bool stream_seek(Stream* s, int64_t pos) {
  if (!s || pos < 0) return false;
  s->pos = pos;
  return true;
}

int64_t stream_tell(const Stream* s) { return s ? s->pos : -1; }

int64_t stream_size(Stream* s) { return s ? platform.file_size(s->fd) : -1; }

bool stream_mtime(Stream* s, FileTime* out) { return s && platform.file_mtime(s->fd, out); }

bool stream_read_failed(const Stream* s) { return s && s->read_failed; }
bool stream_write_failed(const Stream* s) { return s && s->write_failed; }
const char* stream_path(const Stream* s) { return s ? s->path.c_str() : ""; }

bool stream_close(Stream* s) {
  if (!s) return true;
  bool ok = platform.close_file(s->fd) == 0;
  delete s;
  return ok;
}

}  // namespace tarvex
