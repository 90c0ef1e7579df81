/*
 * Spells the word lists out as strings in number order, so that a word's place in the table is the
 * number keyword_index returns.
 */
#include "config/keyword_table.h"

#include <cstring>

namespace tarvex {

#define TARVEX_KW_STRING(w) #w,
const char* const keyword_table[keyword_count] = {
    TARVEX_COLOUR_ELEMENTS(TARVEX_KW_STRING) TARVEX_COLOUR_NAMES(TARVEX_KW_STRING)
        TARVEX_COLOUR_WORDS(TARVEX_KW_STRING) TARVEX_PRIVILEGE_NAMES(TARVEX_KW_STRING)
            TARVEX_OPTION_KEYWORDS(TARVEX_KW_STRING) "#include",
    TARVEX_COLUMN_NAMES(TARVEX_KW_STRING)};
#undef TARVEX_KW_STRING

int keyword_index(char* token) {
  for (char* p = token; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  for (int i = 0; i < keyword_count; ++i)
    if (std::strcmp(token, keyword_table[i]) == 0) return i;
  return -1;
}

// Relies on the colour names being consecutive; an unknown word gives -1, which is below
// kw::black.
bool is_colour(char* token) {
  int n = keyword_index(token);
  return n >= kw::black && n <= kw::white;
}

}  // namespace tarvex
