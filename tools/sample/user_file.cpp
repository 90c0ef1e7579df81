/*
 * Reads and writes fixed-stride user records, opening and closing the file in every call. The
 * writers stamp reclen_div20 into their own copy of the record and pad it with zeros;
 * user_file_shape gets the stride back from record 0, and the record functions need that stride to
 * find record n at n * stride.
 */
#include "sample/user_file.h"

#include <cstring>

#include "platform/stream.h"

namespace tarvex {

namespace {

std::vector<uint8_t> padded(const UserRecord& u, size_t size) {
  std::vector<uint8_t> block(size < sizeof u ? sizeof u : size, 0);
  std::memcpy(block.data(), &u, sizeof u);
  return block;
}

}  // namespace

bool write_user_file(const std::string& path, std::vector<UserRecord> records, size_t stride) {
  Stream* s = stream_open(path.c_str(), "wb", Share::deny_all);
  if (!s) return false;
  bool ok = true;
  for (UserRecord& u : records) {
    // 460 / 20 = 23. The stride must be a multiple of 20 and at most 5100, or the byte cannot hold
    // it.
    u.reclen_div20 = static_cast<uint8_t>(stride / 20);
    std::vector<uint8_t> block = padded(u, stride);
    // After a failed write the remaining records are skipped, but the file is still closed.
    ok = ok && stream_write(s, block.data(), block.size());
  }
  return stream_close(s) && ok;
}

bool user_file_shape(const std::string& path, size_t* stride, size_t* count) {
  Stream* s = stream_open(path.c_str(), "rb", Share::deny_none);
  if (!s) return false;
  // A file too short to hold one record has no shape, and the outputs are left untouched.
  UserRecord first;
  bool ok = stream_read(s, &first, sizeof first) == sizeof first;
  int64_t size = stream_size(s);
  stream_close(s);
  if (!ok || size < 0) return false;
  *stride = first.reclen_div20 ? first.reclen_div20 * 20u : 180u;
  *count = static_cast<size_t>(size) / *stride;
  return true;
}

bool read_user_record(const std::string& path, size_t stride, size_t n, UserRecord* out) {
  Stream* s = stream_open(path.c_str(), "rb", Share::deny_none);
  if (!s) return false;
  bool ok =
      stream_seek(s, static_cast<int64_t>(n * stride)) && stream_read(s, out, sizeof *out) == sizeof *out;
  stream_close(s);
  return ok;
}

bool write_user_record(const std::string& path, size_t stride, size_t n, UserRecord record) {
  // r+b keeps the other records; wb would empty the file.
  Stream* s = stream_open(path.c_str(), "r+b", Share::deny_all);
  if (!s) return false;
  record.reclen_div20 = static_cast<uint8_t>(stride / 20);
  std::vector<uint8_t> block = padded(record, stride);
  bool ok = stream_seek(s, static_cast<int64_t>(n * stride)) && stream_write(s, block.data(), block.size());
  return stream_close(s) && ok;
}

bool write_last_user(const std::string& path, UserRecord record, size_t size) {
  Stream* s = stream_open(path.c_str(), "wb", Share::deny_all);
  if (!s) return false;
  record.reclen_div20 = static_cast<uint8_t>(size / 20);
  std::vector<uint8_t> block = padded(record, size);
  bool ok = stream_write(s, block.data(), block.size());
  return stream_close(s) && ok;
}

}  // namespace tarvex
