#pragma once

#include <cstddef>
#include <cstdint>

#include "display/display_writer.h"

namespace tarvex {

// A line packed as it is put together, for the lines a report writes many
// times over: codes and runs go straight into the block, and the padding
// is never spelt out byte by byte.  The bytes are those dw_pack (and so
// dw_pack_line) makes of the same line as long as every 0x16 in it starts a
// colour code, that is, no text put in holds a 0x16: dw_pack is the plain
// oracle the packer is tested against (display_writer_test), and the
// packer is kept for speed alone (a list of 100,000 calls takes some 14 ms
// of user time with it, 25 ms without).  The packer's state is a value of the
// caller's, so that the compiler keeps it in registers.
struct LinePacker {
  uint8_t* o;
  uint8_t colour;  // in force
  uint8_t run_byte;
  size_t run;  // of run_byte, not written yet
};

// Begins a line of at most `max` bytes unpacked (the packed line is never
// longer), with room for 2 bytes more: a block too full to take it is
// handed to the file first.  The
// line buffer must be empty and the file begun.
LinePacker lp_begin(DisplayWriter& w, size_t max);

// Writes `n` bytes `c`, or the codes for them, as dw_pack_line would:
// codes of up to 255, the last 3 or fewer bytes as they are.
inline uint8_t* lp_run_out(uint8_t* o, uint8_t c, size_t n) {
  for (; n > 255; n -= 255) {
    o[0] = 0x19;
    o[1] = c;
    o[2] = 255;
    o += 3;
  }
  if (n >= 4) {
    o[0] = 0x19;
    o[1] = c;
    o[2] = static_cast<uint8_t>(n);
    return o + 3;
  }
  for (; n > 0; --n) *o++ = c;
  return o;
}
// Most runs are of a byte or two: those are stored as three, of which
// only they count (the room of lp_begin allows for the two more).
inline void lp_flush(LinePacker& p) {
  if (p.run < 4) {
    p.o[0] = p.o[1] = p.o[2] = p.run_byte;
    p.o += p.run;
  } else {
    p.o = lp_run_out(p.o, p.run_byte, p.run);
  }
  p.run = 0;
}
inline void lp_repeat(LinePacker& p, uint8_t c, size_t n) {
  if (n == 0) return;
  if (p.run > 0 && p.run_byte != c) lp_flush(p);
  p.run_byte = c;
  p.run += n;
}
inline void lp_colour(LinePacker& p, uint8_t attr) {
  if (attr == p.colour) return;
  if (p.run > 0) lp_flush(p);
  p.o = dw_colour_code(p.o, &p.colour, attr);
}
// Whether a run of 4 equal bytes starts in s[lo] to s[hi - 4].  Texts of 8
// bytes or more are read 8 at a time, out of line.
bool lp_has_run4_long(const uint8_t* s, size_t lo, size_t hi);
inline bool lp_has_run4(const uint8_t* s, size_t lo, size_t hi) {
  if (hi - lo < 4) return false;
  if (hi - lo >= 8) return lp_has_run4_long(s, lo, hi);
  for (size_t i = lo; i + 4 <= hi; ++i)
    if (s[i] == s[i + 1] && s[i] == s[i + 2] && s[i] == s[i + 3]) return true;
  return false;
}
// The `n` bytes of `s`: the runs inside packed, the last one left pending
// since what comes next may go on with it.  Bytes that start no run of 4
// go out one by one, as dw_pack_line lets them.
inline void lp_write(LinePacker& p, const uint8_t* s, size_t n) {
  if (n == 0) return;
  size_t i = 0;
  if (p.run > 0) {
    while (i < n && s[i] == p.run_byte) ++i;
    p.run += i;
    if (i == n) return;
    lp_flush(p);
  }
  const uint8_t last = s[n - 1];
  size_t k = n - 1;
  while (k > i && s[k - 1] == last) --k;
  uint8_t* o = p.o;
  if (!lp_has_run4(s, i, k)) {  // as a rule: the bytes as they are
    for (; i < k; ++i) *o++ = s[i];
  }
  while (i < k) {
    const uint8_t c = s[i];
    if (i + 4 > k || s[i + 1] != c || s[i + 2] != c || s[i + 3] != c) {
      *o++ = c;
      ++i;
      continue;
    }
    size_t j = i + 4;
    while (j < k && s[j] == c) ++j;
    o = lp_run_out(o, c, j - i);
    i = j;
  }
  p.o = o;
  p.run_byte = last;
  p.run = n - k;
}
// Ends the line and takes it into the block.
void lp_end(DisplayWriter& w, LinePacker& p);

}  // namespace tarvex
