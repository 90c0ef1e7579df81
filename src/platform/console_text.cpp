/*
 * Asks the platform what the stream shows and sends the bytes on unchanged, as UTF-8 or as UTF-16,
 * in one write per call.
 */
#include "platform/console_text.h"

#include <string>

#include "platform/cp437.h"
#include "platform/platform.h"

namespace tarvex {

void console_put(int stream, const void* bytes, uint64_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  switch (platform.console_text(stream)) {
    case ConsoleText::bytes: platform.console_write(stream, bytes, n); return;
    case ConsoleText::utf8: {
      std::string out;
      out.reserve(n + n / 2);
      for (uint64_t i = 0; i < n; ++i) {
        // ASCII must bypass the table, which has glyphs for control bytes too: 0x01 would come out
        // as a face.
        if (p[i] < 0x80)
          out += static_cast<char>(p[i]);
        else
          append_cp437(out, p[i]);
      }
      platform.console_write(stream, out.data(), out.size());
      return;
    }
    case ConsoleText::utf16: {
      std::u16string out;
      out.reserve(n);
      // One byte gives one UTF-16 unit, so n is the exact length.
      for (uint64_t i = 0; i < n; ++i)
        out += p[i] < 0x80 ? static_cast<char16_t>(p[i]) : static_cast<char16_t>(cp437_to_unicode(p[i]));
      platform.console_write_utf16(stream, out.data(), out.size());
      return;
    }
  }
}

}  // namespace tarvex
