// Random sequences of writer operations: the packed file must decode back
// to exactly the bytes and colour changes that were asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/display_writer.h"
#include "fuzz_support.h"
#include "platform/stream.h"

namespace {

// Text bytes as themselves, colour changes as 256 + attribute.
using Events = std::vector<int>;

// Expands a packed file into events: 0x16 0x01 a is a colour change, 0x19 r n is the byte r
// repeated n times, and other bytes stand for themselves. So 0x19 0xB0 0x05 gives five events of
// 0xB0. A run cut short aborts, which the fuzzer reports as a crash.
Events decode(const std::string& f) {
  Events ev;
  for (size_t i = 0; i < f.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(f[i]);
    // A 0x16 that opens no whole colour code falls through as plain text. Requested text holds no
    // 0x16, so the final comparison then fails.
    if (c == 0x16 && i + 2 < f.size() && static_cast<unsigned char>(f[i + 1]) == 0x01) {
      unsigned char a = static_cast<unsigned char>(f[i + 2]);
      i += 2;
      // Attribute 0x10 must be followed by 0x90, which is part of the code and makes no event of
      // its own.
      if (a == 0x10) {
        if (i + 1 >= f.size() || static_cast<unsigned char>(f[i + 1]) != 0x90) std::abort();
        ++i;
      }
      ev.push_back(256 + a);
    } else if (c == 0x19) {
      if (i + 2 >= f.size()) std::abort();
      unsigned char r = static_cast<unsigned char>(f[i + 1]);
      unsigned char n = static_cast<unsigned char>(f[i + 2]);
      if (n < 4) std::abort();  // short runs are written out literally
      for (int k = 0; k < n; ++k) ev.push_back(r);
      i += 2;
    } else {
      ev.push_back(c);
    }
  }
  return ev;
}

// Replaces the two bytes that open codes in the file; written as text, they could not be told from
// real codes by decode.
unsigned char text_byte(unsigned char b) { return (b == 0x16 || b == 0x19) ? 'x' : b; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvex;
  ConfigRecord config;
  ColourTable colours;
  fuzz::begin_input(config, colours);
  Stream* s = stream_open("out.bbs", "wb", Share::deny_all);
  DisplayWriter w;
  if (!s || !dw_begin(w, s)) return 0;
  Events want;
  // Stands for the colour in force before the first change, so a first request for 255 is expected
  // to write nothing.
  int cur = 255;
  size_t i = 0;
  // Reads past the end give 0, so an operation cut short by the end of the input still runs.
  auto next = [&]() -> unsigned char { return i < size ? data[i++] : 0; };
  while (i < size) {
    switch (next() % 6) {
      case 0: {
        unsigned char b = text_byte(next());
        dw_putc(w, b);
        want.push_back(b);
        break;
      }
      case 1: {
        std::string t;
        for (int k = next() % 16; k > 0; --k) {
          unsigned char b = text_byte(next());
          // A zero byte would end the C string passed to dw_write early.
          if (b) t.push_back(static_cast<char>(b));
        }
        dw_write(w, t.c_str());
        for (unsigned char b : t) want.push_back(b);
        break;
      }
      case 2: {
        unsigned char b = text_byte(next());
        // Ranges from 0, which must write nothing, to 765, more than the 255 a single run code can
        // count.
        int count = next() * 3;
        dw_repeat(w, b, count);
        for (int k = 0; k < count; ++k) want.push_back(b);
        break;
      }
      case 3: {
        unsigned char a = next();
        dw_colour(w, a);
        if (a != cur) want.push_back(256 + a);
        cur = a;
        break;
      }
      case 4:
        dw_newline(w);
        want.push_back('\r');
        want.push_back('\n');
        break;
      default: {
        int v = next() * 1000 - 50000;
        dw_printf(w, "%d", v);
        for (char c : std::to_string(v)) want.push_back(static_cast<unsigned char>(c));
        break;
      }
    }
  }
  dw_end(w);
  stream_close(s);
  std::FILE* f = std::fopen("out.bbs", "rb");
  std::string got;
  char buf[4096];
  size_t n;
  while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) got.append(buf, n);
  if (f) std::fclose(f);
  // If the file cannot be opened, got stays empty and any expected event leads to the abort.
  if (decode(got) != want) std::abort();
  return 0;
}
