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
  bool trim_at_close;   // "w" without "+": cut off what lies past written_end
  int64_t written_end;  // end of the furthest write
  int64_t opened_end;   // a trimmed stream's file size at the open, -1 unknown
  int64_t fd_at;        // the descriptor's own position, -1 when not known
  bool read_failed;     // a read (or the seek before it) failed
  bool write_failed;    // a write fell short (or the seek before it failed)
  bool narrowed;        // the open took away others' rights on the file
  std::string path;
  unsigned char buf[64 * 1024];
};

void (*stream_not_regular)(const char* path) = nullptr;

namespace {

// What a trimmed stream leaves past its writes, to be cut off.
bool trim_needed(Stream* s) {
  if (!s->trim_at_close) return false;
  if (s->opened_end >= 0) return s->opened_end > s->written_end;
  return platform.file_size(s->fd) != s->written_end;
}

// Seeks only where the descriptor is not already; every seek is a system
// call, and reports are written and usage files read straight from 0.
bool seek_to(Stream* s, int64_t at) {
  if (s->fd_at == at) return true;
  s->fd_at = platform.seek_file(s->fd, at) < 0 ? -1 : at;
  return s->fd_at == at;
}

Stream* stream_on(int fd, const char* path, bool append, bool trim) {
  Stream* s = new (std::nothrow) Stream;
  if (!s) {
    platform.close_file(fd);
    return nullptr;
  }
  s->fd = fd;
  s->pos = 0;
  s->buf_start = 0;
  s->buf_len = 0;
  s->append = append;
  s->trim_at_close = trim;
  s->written_end = 0;
  s->opened_end = -1;
  s->fd_at = append ? -1 : 0;
  s->read_failed = false;
  s->write_failed = false;
  s->narrowed = false;
  s->path = path;
  return s;
}

}  // namespace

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
  if (std::strchr(mode, 'n')) flags |= open_no_link;
  if (std::strchr(mode, 'p')) flags |= open_private;
  // A write-only stream is emptied at its close instead, of whatever its
  // writes did not cover.  The bytes are the same; but a file emptied and
  // then written again is pushed to the disk at the close by ext4
  // (auto_da_alloc) and its freed blocks discarded, at about ten times the
  // cost of writing over the old bytes, and reports are rewritten this way
  // after every call.  The stream cannot read, so nothing sees the old
  // bytes meanwhile; the sharing mode keeps every other open out.
  const bool trim = mode[0] == 'w' && !plus && (flags & open_truncate);
  if (trim) flags &= ~open_truncate;
  int fd = platform.open_file(path, flags, share);
  if (fd < 0) {
    if (stream_not_regular && platform.open_error() == OpenError::not_regular) stream_not_regular(path);
    return nullptr;
  }
  Stream* s = stream_on(fd, path, mode[0] == 'a', trim);
  if (s && (flags & open_private)) s->narrowed = platform.open_narrowed();
  // Nobody else writes the file meanwhile, so its end stays the old one
  // or the furthest write: only an old end past the writes needs a cut.
  if (s && trim) s->opened_end = platform.file_size(fd);
  return s;
}

Stream* stream_create_temp(const char* target, const char* like, std::string* name) {
  name->assign(std::strlen(target) + 64, '\0');
  const int fd = platform.create_temp(target, like, name->data(), name->size());
  name->resize(std::strlen(name->c_str()));
  return fd < 0 ? nullptr : stream_on(fd, name->c_str(), false, false);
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
      if (!seek_to(s, s->pos)) {
        s->read_failed = true;
        break;
      }
      int64_t r = platform.read_file(s->fd, dst + done, n - done);
      s->fd_at = r >= 0 ? s->pos + r : -1;
      if (r < 0) s->read_failed = true;
      if (r <= 0) break;
      done += static_cast<size_t>(r);
      s->pos += r;
      continue;
    }
    // Refills start on a 4 KiB boundary, so a record read just after one
    // that crossed the buffer's end is found in the new buffer; reading on
    // from where the descriptor stands (past the end of a file read whole,
    // say) needs no seek and reads no byte twice.
    const int64_t from = s->fd_at == s->pos ? s->pos : s->pos - s->pos % 4096;
    if (!seek_to(s, from)) {
      s->read_failed = true;
      break;
    }
    int64_t r = platform.read_file(s->fd, s->buf, sizeof s->buf);
    s->fd_at = r >= 0 ? from + r : -1;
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

namespace {

// Fills the buffer so that it holds the bytes from s->pos on.  Moving on
// through the file, the bytes still ahead are kept and the rest read on
// from where the last read ended, so a scan reads every byte once, without
// a seek.  Anywhere else the refill starts on the 4 KiB boundary below.
// Either way the buffer then holds a whole view unless the file ends
// first.  Apart from the fast path of stream_view, which a scan of a
// million records calls a million times.
[[gnu::noinline]] void refill_for_view(Stream* s) {
  const int64_t end = s->buf_start + static_cast<int64_t>(s->buf_len);
  size_t keep = 0;
  int64_t from = s->pos - s->pos % 4096;
  if (s->buf_len > 0 && s->pos >= s->buf_start && s->pos <= end) {
    keep = static_cast<size_t>(end - s->pos);
    std::memmove(s->buf, s->buf + (s->pos - s->buf_start), keep);
    from = s->pos;
  }
  const int64_t at = from + static_cast<int64_t>(keep);
  s->buf_start = from;
  s->buf_len = keep;
  if (!seek_to(s, at)) {
    s->read_failed = true;
    return;
  }
  const int64_t r = platform.read_file(s->fd, s->buf + keep, sizeof s->buf - keep);
  if (r < 0) s->read_failed = true;
  s->fd_at = r >= 0 ? at + r : -1;
  if (r > 0) s->buf_len += static_cast<size_t>(r);
}

}  // namespace

const unsigned char* stream_view(Stream* s, size_t n, size_t* got) {
  *got = 0;
  if (!s || n > stream_view_max) return nullptr;
  if (s->pos < s->buf_start ||
      s->pos + static_cast<int64_t>(n) > s->buf_start + static_cast<int64_t>(s->buf_len)) [[unlikely]] {
    refill_for_view(s);
    if (s->pos >= s->buf_start + static_cast<int64_t>(s->buf_len)) return nullptr;
  }
  const size_t off = static_cast<size_t>(s->pos - s->buf_start);
  const size_t have = s->buf_len - off;
  *got = have < n ? have : n;
  s->pos += static_cast<int64_t>(*got);
  return s->buf + off;
}

const unsigned char* stream_map(Stream* s, int64_t offset, uint64_t size) {
  if (!s || !platform.map_file) return nullptr;
  return static_cast<const unsigned char*>(platform.map_file(s->fd, offset, size));
}

void stream_unmap(const unsigned char* view, uint64_t size) {
  if (view) platform.unmap_file(view, size);
}

bool stream_write(Stream* s, const void* data, size_t n) {
  if (!s) return false;
  s->buf_len = 0;  // whatever was buffered may be stale now
  if (!s->append && !seek_to(s, s->pos)) {
    s->write_failed = true;
    return false;
  }
  // A write past the written part leaves a gap that must read as zeros, as
  // in an emptied file, not as the old bytes.
  if (s->trim_at_close && s->pos > s->written_end) {
    if (platform.truncate_file(s->fd, s->written_end) != 0) {
      s->write_failed = true;
      return false;
    }
    s->trim_at_close = false;
  }
  int64_t w = n ? platform.write_file(s->fd, data, n) : 0;
  if (w > 0) {
    s->pos += w;
    if (s->pos > s->written_end) s->written_end = s->pos;
  }
  // An appending stream's writes go to the end wherever that is now; its
  // position is not asked for after each one.
  s->fd_at = w >= 0 && !s->append ? s->pos : -1;
  if (w != static_cast<int64_t>(n)) s->write_failed = true;
  return w == static_cast<int64_t>(n);
}

bool stream_seek(Stream* s, int64_t pos) {
  if (!s || pos < 0) return false;
  s->pos = pos;
  return true;
}

bool stream_truncate(Stream* s, int64_t size) {
  if (!s) return false;
  s->buf_len = 0;
  if (platform.truncate_file(s->fd, size) != 0) {
    s->write_failed = true;
    return false;
  }
  if (s->written_end > size) s->written_end = size;
  s->trim_at_close = false;
  return true;
}

bool stream_sync(Stream* s) {
  if (!s) return false;
  if (trim_needed(s) && platform.truncate_file(s->fd, s->written_end) != 0) {
    s->write_failed = true;
    return false;
  }
  s->trim_at_close = false;
  if (platform.sync_file(s->fd) != 0) {
    s->write_failed = true;
    return false;
  }
  return true;
}

int64_t stream_tell(const Stream* s) { return s ? s->pos : -1; }

int64_t stream_size(Stream* s) {
  if (!s) return -1;
  return s->trim_at_close ? s->written_end : platform.file_size(s->fd);
}

bool stream_mtime(Stream* s, FileTime* out) { return s && platform.file_mtime(s->fd, out); }

bool stream_read_failed(const Stream* s) { return s && s->read_failed; }
bool stream_write_failed(const Stream* s) { return s && s->write_failed; }
bool stream_narrowed(const Stream* s) { return s && s->narrowed; }

const char* stream_path(const Stream* s) { return s ? s->path.c_str() : ""; }

bool stream_close(Stream* s) {
  if (!s) return true;
  bool ok = true;
  if (trim_needed(s)) ok = platform.truncate_file(s->fd, s->written_end) == 0;
  ok = platform.close_file(s->fd) == 0 && ok;
  delete s;
  return ok;
}

}  // namespace tarvex
