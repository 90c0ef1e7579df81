#include "display/display_writer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tarvex {

DisplayWriter display = {{}, {}, nullptr, 255, false};

namespace {

constexpr uint8_t avt_attr = 0x16;    // 0x16 0x01 a
constexpr uint8_t avt_repeat = 0x19;  // 0x19 c n
constexpr int max_run = 255;

// Length of the colour code starting at line[i], 0 when none starts there.
size_t code_length(const std::vector<uint8_t>& line, size_t i) {
  const size_t n = line.size();
  if (line[i] != avt_attr || i + 1 >= n || line[i + 1] != 0x01) return 0;
  if (i + 2 >= n) return 2;  // cut short at the end of the line: copied as it is
  if (line[i + 2] == 0x10 && i + 3 < n && line[i + 3] == 0x90) return 4;
  return 3;
}

void put_run(std::vector<uint8_t>& out, uint8_t c, size_t n) {
  // The count is one byte: longer runs go out as several codes.
  while (n > static_cast<size_t>(max_run)) {
    out.insert(out.end(), {avt_repeat, c, static_cast<uint8_t>(max_run)});
    n -= max_run;
  }
  if (n >= 4)
    out.insert(out.end(), {avt_repeat, c, static_cast<uint8_t>(n)});
  else
    out.insert(out.end(), n, c);
}

}  // namespace

int dw_begin(Stream* s) {
  display.out_buf.clear();
  display.line_buf.clear();
  display.file = nullptr;
  display.cur_colour = 255;
  display.open = false;
  if (!s) return 0;
  display.file = s;
  display.open = true;
  return 1;
}

void dw_putc(uint8_t c) {
  if (!display.open) return;
  display.line_buf.push_back(c);
}

void dw_write(const char* s, size_t max) {
  if (!display.open || !s) return;
  const size_t n = strnlen(s, max);
  const auto* p = reinterpret_cast<const uint8_t*>(s);
  display.line_buf.insert(display.line_buf.end(), p, p + n);
}

void dw_repeat(uint8_t c, int count) {
  if (!display.open || count <= 0) return;
  display.line_buf.insert(display.line_buf.end(), static_cast<size_t>(count), c);
}

void dw_printf(const char* fmt, ...) {
  if (!display.open) return;
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n > 0 && static_cast<size_t>(n) < sizeof small) {
    dw_write(small, static_cast<size_t>(n));
  } else if (n > 0) {
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    dw_write(big.data(), static_cast<size_t>(n));
  }
  va_end(ap);
}

void dw_colour(uint8_t attr) {
  if (!display.open || attr == display.cur_colour) return;
  display.cur_colour = attr;
  auto& line = display.line_buf;
  line.push_back(avt_attr);
  line.push_back(0x01);
  // A bare attribute 0x10 would be misread; bit 7 set in a second byte
  // marks it.
  if (attr == 0x10) {
    line.push_back(0x10);
    line.push_back(0x90);
  } else {
    line.push_back(attr);
  }
}

void dw_newline() {
  if (!display.open) return;
  display.line_buf.push_back('\r');
  display.line_buf.push_back('\n');
  dw_pack_line();
}

void dw_pack_line() {
  if (!display.open) return;
  const auto& line = display.line_buf;
  auto& out = display.out_buf;
  size_t i = 0;
  while (i < line.size()) {
    if (size_t k = code_length(line, i)) {
      out.insert(out.end(), line.begin() + static_cast<ptrdiff_t>(i),
                 line.begin() + static_cast<ptrdiff_t>(i + k));
      i += k;
      continue;
    }
    const uint8_t c = line[i];
    size_t j = i + 1;
    while (j < line.size() && line[j] == c && code_length(line, j) == 0) ++j;
    put_run(out, c, j - i);
    i = j;
  }
  // The line is gone once packed, so it can never be packed twice.
  display.line_buf.clear();
}

void dw_end() {
  if (!display.open) return;
  dw_pack_line();
  if (!display.out_buf.empty()) stream_write(display.file, display.out_buf.data(), display.out_buf.size());
  std::vector<uint8_t>().swap(display.out_buf);
  std::vector<uint8_t>().swap(display.line_buf);
  display.file = nullptr;
  display.open = false;
}

}  // namespace tarvex
