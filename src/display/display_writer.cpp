#include "display/display_writer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/decimal_text.h"

namespace tarvex {

namespace {

constexpr uint8_t avt_attr = 0x16;    // 0x16 0x01 a
constexpr uint8_t avt_repeat = 0x19;  // 0x19 c n
constexpr int max_run = 255;

// Length of the colour code starting at line[i] of the n bytes of `line`,
// 0 when none starts there.
size_t code_length(const uint8_t* line, size_t n, size_t i) {
  if (line[i] != avt_attr || i + 1 >= n || line[i + 1] != 0x01) return 0;
  if (i + 2 >= n) return 2;  // cut short at the end of the line: copied as it is
  if (line[i + 2] == 0x10 && i + 3 < n && line[i + 3] == 0x90) return 4;
  return 3;
}

// The packed line is never longer than the line: a run of 4 or more
// becomes 3 bytes, a run of 256 or more one code per 255, and codes are
// copied as they stand.  So `n` bytes free at `o` take it.
// Bars and frames change colour every few bytes: most bytes start no run
// of 4, which one 4-byte comparison tells, and go out one by one.
uint8_t* pack(const uint8_t* in, size_t n, uint8_t* o) {
  size_t i = 0;
  while (i < n) {
    const uint8_t c = in[i];
    if (c != avt_attr) {
      uint32_t four = 0;
      if (i + 4 <= n) std::memcpy(&four, in + i, 4);
      if (four != c * 0x01010101u) {
        *o++ = c;  // a run of 3 or fewer from here: it goes out as it is
        ++i;
        continue;
      }
    } else if (size_t k = code_length(in, n, i)) {
      // Two to four bytes: copied one by one, not through a copy call.
      for (size_t b = 0; b < k; ++b) o[b] = in[i + b];
      o += k;
      i += k;
      continue;
    }
    size_t j = i + 1;
    // Only a run of the code byte itself can run into a code.
    if (c == avt_attr)
      while (j < n && in[j] == c && code_length(in, n, j) == 0) ++j;
    else
      while (j < n && in[j] == c) ++j;
    size_t run = j - i;
    for (; run > static_cast<size_t>(max_run); run -= max_run) {
      *o++ = avt_repeat;
      *o++ = c;
      *o++ = static_cast<uint8_t>(max_run);
    }
    if (run >= 4) {
      *o++ = avt_repeat;
      *o++ = c;
      *o++ = static_cast<uint8_t>(run);
    } else {
      for (; run > 0; --run) *o++ = c;
    }
    i = j;
  }
  return o;
}

// Hands the block to the file unless a write failed before.
void write_block(DisplayWriter& w) {
  PackedBlock& b = w.out_buf;
  if (b.used > 0 && !stream_write_failed(w.file)) stream_write(w.file, b.bytes.get(), b.used);
  b.used = 0;
}

// Room for `n` more bytes in the block: the full part goes to the file
// first, and a line longer than the block gets a block of its own size.
uint8_t* room_for(DisplayWriter& w, size_t n) {
  PackedBlock& b = w.out_buf;
  if (b.capacity - b.used < n) {
    write_block(w);
    if (b.capacity < n) {
      b.bytes = std::make_unique_for_overwrite<uint8_t[]>(n);
      b.capacity = n;
    }
  }
  return b.bytes.get() + b.used;
}

void pack_into_block(DisplayWriter& w, const uint8_t* in, size_t n) {
  uint8_t* o = room_for(w, n);
  w.out_buf.used += static_cast<size_t>(pack(in, n, o) - o);
}

}  // namespace

int dw_begin(DisplayWriter& w, Stream* s) {
  w.out_buf.clear();
  w.line_buf.clear();
  w.file = nullptr;
  w.cur_colour = 255;
  w.open = false;
  if (!s) return 0;
  // Left as it comes: every byte of it is written before it is read.
  if (w.out_buf.capacity < dw_block_size) {
    w.out_buf.bytes = std::make_unique_for_overwrite<uint8_t[]>(dw_block_size);
    w.out_buf.capacity = dw_block_size;
  }
  // Enough for the usual line, so it is not built in a few reallocations
  // each time; the buffer still grows as a line needs.
  w.line_buf.reserve(256);
  w.file = s;
  w.open = true;
  return 1;
}

void dw_repeat(DisplayWriter& w, uint8_t c, int count) {
  if (!w.open || count <= 0) return;
  w.line_buf.insert(w.line_buf.end(), static_cast<size_t>(count), c);
}

void dw_decimal(DisplayWriter& w, int64_t v, int width) {
  if (!w.open) return;
  char text[20];
  const size_t len = decimal_text(text, v);
  if (width > 0 && static_cast<size_t>(width) > len)
    w.line_buf.insert(w.line_buf.end(), static_cast<size_t>(width) - len, ' ');
  w.line_buf.insert(w.line_buf.end(), text, text + len);
}

void dw_printf(DisplayWriter& w, const char* fmt, ...) {
  if (!w.open) return;
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n > 0 && static_cast<size_t>(n) < sizeof small) {
    dw_write(w, small, static_cast<size_t>(n));
  } else if (n > 0) {
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    dw_write(w, big.data(), static_cast<size_t>(n));
  }
  va_end(ap);
}

void dw_newline(DisplayWriter& w) {
  if (!w.open) return;
  w.line_buf.push_back('\r');
  w.line_buf.push_back('\n');
  dw_pack_line(w);
}

void dw_line(DisplayWriter& w, const uint8_t* bytes, size_t n) {
  if (!w.open) return;
  if (!w.line_buf.empty()) {
    w.line_buf.insert(w.line_buf.end(), bytes, bytes + n);
    dw_pack_line(w);
    return;
  }
  pack_into_block(w, bytes, n);
}

uint8_t* dw_room(DisplayWriter& w, size_t n) { return room_for(w, n); }

size_t dw_pack(const uint8_t* line, size_t n, uint8_t* out) {
  return static_cast<size_t>(pack(line, n, out) - out);
}

void dw_packed(DisplayWriter& w, const uint8_t* bytes, size_t n, uint8_t colour) {
  if (!w.open) return;
  uint8_t* o = room_for(w, n);
  if (n > 0) std::memcpy(o, bytes, n);
  w.out_buf.used += n;
  w.cur_colour = colour;
}

void dw_pack_line(DisplayWriter& w) {
  if (!w.open) return;
  pack_into_block(w, w.line_buf.data(), w.line_buf.size());
  // The line is gone once packed, so it can never be packed twice.
  w.line_buf.clear();
}

void dw_end(DisplayWriter& w) {
  if (!w.open) return;
  dw_pack_line(w);
  write_block(w);
  w.out_buf = PackedBlock();
  std::vector<uint8_t>().swap(w.line_buf);
  w.file = nullptr;
  w.open = false;
}

}  // namespace tarvex
