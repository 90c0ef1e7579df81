// Code page 437 as a DOS screen shows it: every byte a glyph, the control
// bytes included, mapped to Unicode and to UTF-8 for today's terminals.
#pragma once

#include <cstdint>
#include <string>

namespace tarvex {

char32_t cp437_to_unicode(uint8_t byte);
void append_utf8(std::string& out, char32_t code);
inline void append_cp437(std::string& out, uint8_t byte) { append_utf8(out, cp437_to_unicode(byte)); }

}  // namespace tarvex
