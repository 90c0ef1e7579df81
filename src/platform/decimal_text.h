// Numbers in decimal, as "%lld" prints them, without printf: the callers
// list writes a million of them, the user scan's counter tens of
// thousands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarvex {

// "00" to "99".
inline constexpr auto digit_pairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// Writes `v` at `out` (room for 20 bytes) and returns its length: written
// from its end, two digits a step.  The magnitude is taken unsigned, as the
// most negative number has no positive counterpart.
inline size_t decimal_text(char* out, int64_t v) {
  uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  if (v < 0) *out++ = '-';
  size_t len = 1;
  for (uint64_t ten = 10; len < 20 && m >= ten; ten *= 10) ++len;
  char* at = out + len;
  for (; m >= 100; m /= 100) {
    at -= 2;
    std::memcpy(at, &digit_pairs[2 * (m % 100)], 2);
  }
  if (m >= 10)
    std::memcpy(at - 2, &digit_pairs[2 * m], 2);
  else
    at[-1] = static_cast<char>('0' + m);
  return len + (v < 0 ? 1 : 0);
}

}  // namespace tarvex
