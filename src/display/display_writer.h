// The display-file writer: builds one Maximus display file in memory, line
// by line, packs each finished line with AVATAR repeat codes and writes the
// whole file with a single write.
//
// Encoding: 0x16 0x01 a sets attribute a (a = 0x10 is written 0x10 0x90);
// 0x19 c n repeats byte c n times (4..255); lines end in CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/printf_format.h"
#include "platform/stream.h"

namespace tarvex {

struct DisplayWriter {
  std::vector<uint8_t> out_buf;   // the packed file so far
  std::vector<uint8_t> line_buf;  // the current line, unpacked
  Stream* file = nullptr;         // owned by the caller
  uint8_t cur_colour = 255;       // last attribute coded; 255 none yet
  bool open = false;              // between a successful dw_begin and dw_end
};

// Starts a file on `s`.  Returns 1, or 0 when `s` is null; all other dw_
// calls do nothing while no file is begun.  The buffers grow as
// the file needs: no line or file size is too large.
int dw_begin(DisplayWriter& w, Stream* s);

// The three calls every report makes for nearly every byte are inline: a
// graph of 255 nodes is some 700000 of them.
inline void dw_putc(DisplayWriter& w, uint8_t c) {
  if (w.open) w.line_buf.push_back(c);
}

// Appends the first min(strlen(s), max) bytes of s.
inline void dw_write(DisplayWriter& w, const char* s, size_t max = 1000) {
  if (!w.open || !s) return;
  size_t n = 0;
  while (n < max && s[n] != '\0') ++n;
  const auto* p = reinterpret_cast<const uint8_t*>(s);
  w.line_buf.insert(w.line_buf.end(), p, p + n);
}

void dw_repeat(DisplayWriter& w, uint8_t c, int count);
// printf into the line; no length limit.
void dw_printf(DisplayWriter& w, const char* fmt, ...) TARVEX_PRINTF(2, 3);
// Appends `v` in decimal, right-aligned in `width` columns, as printf's
// "%*lld" does: for numbers put in many times over, without a format.
void dw_decimal(DisplayWriter& w, int64_t v, int width);
// Appends a colour code unless `attr` is already in force.  A bare
// attribute 0x10 would be misread; bit 7 set in a second byte marks it.
inline void dw_colour(DisplayWriter& w, uint8_t attr) {
  if (!w.open || attr == w.cur_colour) return;
  w.cur_colour = attr;
  std::vector<uint8_t>& line = w.line_buf;
  const size_t at = line.size();
  line.resize(at + (attr == 0x10 ? 4 : 3));
  uint8_t* code = line.data() + at;
  code[0] = 0x16;
  code[1] = 0x01;
  code[2] = attr;
  if (attr == 0x10) code[3] = 0x90;
}
// For a report that packs a part of a line itself, the bytes the packer
// writes: the code for `attr` at `out` (room for 4 bytes), and `n` equal
// bytes `c` as a run of them is packed (room for n, or 3 for each 255).
// Each returns the bytes written; inline, as a bar row is a few dozen.
inline size_t dw_colour_code(uint8_t attr, uint8_t* out) {
  out[0] = 0x16;
  out[1] = 0x01;
  out[2] = attr;
  if (attr != 0x10) return 3;
  out[3] = 0x90;
  return 4;
}
inline size_t dw_run_code(uint8_t c, size_t n, uint8_t* out) {
  uint8_t* o = out;
  for (; n > 255; n -= 255) {
    *o++ = 0x19;
    *o++ = c;
    *o++ = 255;
  }
  if (n >= 4) {
    *o++ = 0x19;
    *o++ = c;
    *o++ = static_cast<uint8_t>(n);
  } else {
    for (; n > 0; --n) *o++ = c;
  }
  return static_cast<size_t>(o - out);
}
// Packs the line so far, then appends `n` bytes packed before (from a point
// where the line had been packed) to the file; `attr` is the attribute they
// leave in force.
void dw_put_packed(DisplayWriter& w, const uint8_t* p, size_t n, uint8_t attr);
// Appends CR LF and packs the line.
void dw_newline(DisplayWriter& w);
// Packs the current line onto out_buf and empties it.  Colour codes stay
// whole; runs of 4 or more equal bytes become 0x19 c n, n at most 255.
void dw_pack_line(DisplayWriter& w);
// Packs a pending unterminated line, writes the file in one write and
// frees the buffers; does not close the stream.
void dw_end(DisplayWriter& w);

}  // namespace tarvex
