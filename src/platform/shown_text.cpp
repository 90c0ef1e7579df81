/*
 * Filters text byte by byte in place; the string form runs the same loop over its own copy.
 */
#include "platform/shown_text.h"

namespace tarvex {

void make_shown(char* text, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (is_control_byte(static_cast<unsigned char>(text[i]))) text[i] = shown_substitute;
}

std::string shown_text(std::string text) {
  make_shown(text.data(), text.size());
  return text;
}

}  // namespace tarvex
