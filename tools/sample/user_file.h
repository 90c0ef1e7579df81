// User files and last-user files as the BBS keeps them: records of a fixed
// stride (460 bytes in the 3.x layout), each starting with the 240 bytes
// that this program reads and padded with zeros to the stride.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "records/user_record.h"

namespace tarvex {

constexpr size_t max3_record_size = 460;  // reclen_div20 23

// Every record gets reclen_div20 = stride / 20.  False if the file cannot be written.
bool write_user_file(const std::string& path, std::vector<UserRecord> records, size_t stride);
// The stride of an existing file from its record 0, and its record count.
bool user_file_shape(const std::string& path, size_t* stride, size_t* count);
bool read_user_record(const std::string& path, size_t stride, size_t n, UserRecord* out);
// Writes record n, appending it when n is the record count.
bool write_user_record(const std::string& path, size_t stride, size_t n, UserRecord record);
// A last-user file: one record of `size` bytes.
bool write_last_user(const std::string& path, UserRecord record, size_t size);

}  // namespace tarvex
