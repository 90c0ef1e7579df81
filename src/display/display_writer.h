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

#include "log/log_writer.h"
#include "platform/stream.h"

namespace tarvex {

struct DisplayWriter {
  std::vector<uint8_t> out_buf;   // the packed file so far
  std::vector<uint8_t> line_buf;  // the current line, unpacked
  Stream* file;                   // owned by the caller
  uint8_t cur_colour;             // last attribute coded; 255 none yet
  bool open;                      // between a successful dw_begin and dw_end
};

extern DisplayWriter display;

// Starts a file on `s`.  Returns 1, or 0 (closing `s`) when it cannot; all
// other dw_ calls do nothing while no file is begun.  The buffers grow as
// the file needs: no line or file size is too large.
int dw_begin(Stream* s);
void dw_putc(uint8_t c);
// Appends the first min(strlen(s), max) bytes of s.
void dw_write(const char* s, size_t max = 1000);
void dw_repeat(uint8_t c, int count);
// printf into the line; no length limit.
void dw_printf(const char* fmt, ...) TARVEX_PRINTF(1, 2);
// Appends `v` in decimal, right-aligned in `width` columns, as printf's
// "%*lld" does: for numbers put in many times over, without a format.
void dw_decimal(int64_t v, int width);
// Appends a colour code unless `attr` is already in force.
void dw_colour(uint8_t attr);
// Appends CR LF and packs the line.
void dw_newline();
// Packs the current line onto out_buf and empties it.  Colour codes stay
// whole; runs of 4 or more equal bytes become 0x19 c n, n at most 255.
void dw_pack_line();
// Packs a pending unterminated line, writes the file in one write and
// frees the buffers; does not close the stream.
void dw_end();

}  // namespace tarvex
