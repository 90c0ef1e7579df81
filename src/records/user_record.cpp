/*
 * Copies fixed-size character fields into strings.
 */
#include "records/user_record.h"

#include <cstring>

namespace tarvex {

std::string field_text(const char* field, size_t field_size, size_t max_chars) {
  // Both limits are tested first, so field[field_size] is never read.
  size_t n = 0;
  while (n < field_size && n < max_chars && field[n] != '\0') ++n;
  return std::string(field, n);
}

}  // namespace tarvex
