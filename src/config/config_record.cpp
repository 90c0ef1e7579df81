/*
 * Maps privilege levels to letters and copies text into fixed-size fields, cutting what does not
 * fit.
 */
#include "config/config_record.h"

#include <cstring>

namespace tarvex {

const char privilege_letters[] = "THDLNWPFECAHSH";

char privilege_letter(int level) {
  if (level < -2 || level > 11) return '?';
  // Level -2 lands on index 0 and level 11 on index 13, the last letter.
  return privilege_letters[level + 2];
}

void set_text_field(char* field, size_t size, const char* text) {
  // With size 0 there is no room for the terminator, and size - 1 would wrap round.
  if (size == 0) return;
  size_t n = std::strlen(text);
  if (n > size - 1) n = size - 1;
  std::memcpy(field, text, n);
  field[n] = '\0';
}

}  // namespace tarvex
