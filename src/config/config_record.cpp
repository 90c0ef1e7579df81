#include "config/config_record.h"

#include <cstring>

namespace tarvex {

ColourTable colours = {};
ConfigRecord config = {};

const char privilege_letters[] = "THDLNWPFECAHSH";

char privilege_letter(int level) {
  if (level < -2 || level > 11) return '?';
  return privilege_letters[level + 2];
}

bool matches_at_or_above(const PrivKeys& pk, int16_t priv, uint32_t keys) {
  if ((keys & pk.keys) != pk.keys) return false;
  return pk.level == no_level || priv >= pk.level;
}

bool matches_below(const PrivKeys& pk, int16_t priv, uint32_t keys) {
  if ((keys & pk.keys) != pk.keys) return false;
  return pk.level == no_level || priv < pk.level;
}

void set_text_field(char* field, size_t size, const char* text) {
  if (size == 0) return;
  size_t n = std::strlen(text);
  if (n > size - 1) n = size - 1;
  std::memcpy(field, text, n);
  field[n] = '\0';
}

}  // namespace tarvex
