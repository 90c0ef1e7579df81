#include "display/line_packer.h"

#include <bit>
#include <cstring>

namespace tarvex {

LinePacker lp_begin(DisplayWriter& w, size_t max) { return {dw_room(w, max + 2), w.cur_colour, 0, 0}; }

void lp_end(DisplayWriter& w, LinePacker& p) {
  if (p.run > 0) lp_flush(p);
  w.out_buf.used = static_cast<size_t>(p.o - w.out_buf.bytes.get());
  w.cur_colour = p.colour;
}

bool lp_has_run4_long(const uint8_t* s, size_t lo, size_t hi) {
  if (std::endian::native != std::endian::little) {
    for (size_t i = lo; i + 4 <= hi; ++i)
      if (s[i] == s[i + 1] && s[i] == s[i + 2] && s[i] == s[i + 3]) return true;
    return false;
  }
  // Each read tells the runs at its first 5 bytes; the last read ends at
  // s[hi - 1], never beyond.
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  for (size_t j = lo;; j += 5) {
    if (j + 8 > hi) j = hi - 8;
    uint64_t v;
    std::memcpy(&v, s + j, 8);
    const uint64_t x = v ^ (v >> 8);                       // byte b zero: s[j+b] == s[j+b+1]
    const uint64_t z = ~(((x & low7) + low7) | x | low7);  // 0x80 in those bytes
    if (z & (z >> 8) & (z >> 16) & 0x8080808080ull) return true;
    if (j + 8 >= hi) return false;
  }
}

}  // namespace tarvex
