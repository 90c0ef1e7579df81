// The display-file writer: builds one Maximus display file line by line,
// packs each finished line with AVATAR repeat codes into a block of fixed
// size and hands the block to the file each time it fills, so that memory
// stays the same however long the file.
//
// Encoding: 0x16 0x01 a sets attribute a (a = 0x10 is written 0x10 0x90);
// 0x19 c n repeats byte c n times (4..255); lines end in CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/printf_format.h"
#include "platform/stream.h"

namespace tarvex {

// Packed bytes not yet written.  Kept below the size from which the
// allocator maps memory of its own, so that a report costs no system calls
// for its buffer.
constexpr size_t dw_block_size = 64 * 1024;

struct PackedBlock {
  std::unique_ptr<uint8_t[]> bytes;
  size_t used = 0;
  size_t capacity = 0;
  size_t size() const { return used; }
  bool empty() const { return used == 0; }
  void clear() { used = 0; }
  const uint8_t* data() const { return bytes.get(); }
};

struct DisplayWriter {
  PackedBlock out_buf;            // packed lines not yet handed to the file
  std::vector<uint8_t> line_buf;  // the current line, unpacked
  Stream* file = nullptr;         // owned by the caller
  uint8_t cur_colour = 255;       // last attribute coded; 255 none yet
  bool open = false;              // between a successful dw_begin and dw_end
};

// Starts a file on `s`.  Returns 1, or 0 when `s` is null; all other dw_
// calls do nothing while no file is begun.  The line buffer grows as a
// line needs, and a line longer than a block gets a block of its size: no
// line or file size is too large.  A write that fails is remembered by
// the stream (stream_write_failed); nothing more is written after it.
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
// Writes the code that sets `attr` at `at` unless `*cur` is `attr`
// already, as dw_colour does, for a line put together in a buffer of its
// own; returns the end of what it wrote (at most 4 bytes).
inline uint8_t* dw_colour_code(uint8_t* at, uint8_t* cur, uint8_t attr) {
  if (attr == *cur) return at;
  *cur = attr;
  at[0] = 0x16;
  at[1] = 0x01;
  at[2] = attr;
  if (attr != 0x10) return at + 3;
  at[3] = 0x90;
  return at + 4;
}
// Appends CR LF and packs the line.
void dw_newline(DisplayWriter& w);
// Appends the `n` bytes of `bytes`, a line up to and with its CR LF, and
// packs the line: what dw_write and dw_newline would do, without the copy
// into the line buffer.  Colour codes in it come from dw_colour_code with
// &w.cur_colour.
void dw_line(DisplayWriter& w, const uint8_t* bytes, size_t n);
// Room for `n` more bytes at the end of the block, which is first handed
// to the file when too full to take them (a line packer writes there).
uint8_t* dw_room(DisplayWriter& w, size_t n);
// Packs the `n` bytes of `line` into `out` (room for `n`) as dw_pack_line
// packs them, for lines a report keeps packed to put in again; returns the
// packed size.
size_t dw_pack(const uint8_t* line, size_t n, uint8_t* out);
// Takes `n` bytes packed before (lines up to and with their CR LF) into the
// block, `colour` then in force: lines that come out the same many times,
// packed once.  The line buffer must be empty.
void dw_packed(DisplayWriter& w, const uint8_t* bytes, size_t n, uint8_t colour);

// Packs the current line onto out_buf and empties it, first handing a
// block too full to take the line to the file.  Colour codes stay whole;
// runs of 4 or more equal bytes become 0x19 c n, n at most 255.
void dw_pack_line(DisplayWriter& w);
// Packs a pending unterminated line, writes what is left of the file and
// frees the buffers; does not close the stream.
void dw_end(DisplayWriter& w);

}  // namespace tarvex
