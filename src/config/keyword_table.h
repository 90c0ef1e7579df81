// The words of the control file: every keyword, colour name, privilege name
// and column name, numbered by position.  The numbers are fixed: colour
// keywords index the ColourTable, privilege names give the level, column
// names give the column code.
#pragma once

#include "config/control_words.h"

namespace tarvex {

namespace kw {
#define TARVEX_KW_NAME(w) w,
#define TARVEX_KW_ELEMENT(w) element_##w,
#define TARVEX_KW_COLUMN(w) column_##w,
enum : int {
  TARVEX_COLOUR_ELEMENTS(TARVEX_KW_ELEMENT) TARVEX_COLOUR_NAMES(TARVEX_KW_NAME)
      TARVEX_COLOUR_WORDS(TARVEX_KW_NAME) TARVEX_PRIVILEGE_NAMES(TARVEX_KW_NAME)
          TARVEX_OPTION_KEYWORDS(TARVEX_KW_NAME) include,
  TARVEX_COLUMN_NAMES(TARVEX_KW_COLUMN) count,

  first_colour_element = element_callno,
  last_heading_element = element_calldrops,  // these carry a column heading
  last_colour_element = element_repfromdate,
  first_column = column_no,
  last_column = column_drops,
};
#undef TARVEX_KW_NAME
#undef TARVEX_KW_ELEMENT
#undef TARVEX_KW_COLUMN
// What the state file rests on: the colour elements are ColourTable
// indexes, and the colour names, privilege names and column names count
// from their first.  A word added elsewhere moves only numbers that are
// not stored.
static_assert(first_colour_element == 0 && last_heading_element == 20 && last_colour_element == 55);
static_assert(white - black == 15 && hidden - twit == 13 && last_column - first_column == 20);
}  // namespace kw

constexpr int keyword_count = kw::count;
extern const char* const keyword_table[keyword_count];

// A privilege name's level is its number less this: "normal" is level 2.
constexpr int privilege_base = kw::normal - 2;
// A column name's code is its number less this: "no" is column 1.
constexpr int column_base = kw::first_column - 1;
static_assert(kw::twit - privilege_base == -2 && kw::hidden - privilege_base == 11);

// The column codes `columns` holds: 1 "no" to 21 "drops".
namespace column {
#define TARVEX_COLUMN_CODE(w) w = kw::column_##w - column_base,
enum : int { TARVEX_COLUMN_NAMES(TARVEX_COLUMN_CODE) };
#undef TARVEX_COLUMN_CODE
constexpr int count = drops;
static_assert(no == 1 && s == 15 && baudo == 16 && count == 21);
}  // namespace column

// Lowercases `token` in place (ASCII letters only: the file is code page
// 437) and returns its number, or -1 when it is no word of the table.
int keyword_index(char* token);

// Whether `token` is a colour name (lowercasing it in place).
bool is_colour(char* token);

}  // namespace tarvex
