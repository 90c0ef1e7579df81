/*
 * Turns a buffer of text and control codes into the screens it would draw, as rows of cells.
 * read_display calls step until the input is used up; each step handles one code or character and
 * must move the read position on, or the loop would not end. The cursor, the attribute and the
 * level condition live in Reader between steps. A privilege code either hides the rest of a line
 * from one level or, with show_all, narrows the levels noted on the rows. The level functions
 * convert between letters, names, numbers and sets.
 */
#include "display/display_reader.h"

#include <cstring>

namespace tarvex {

const char press_enter_text[] = "Press ENTER to continue";
const char more_prompt_text[] = "More [Y,n,=]?";

namespace {

constexpr uint8_t code_prompt_enter = 0x01;
constexpr uint8_t code_prompt_more = 0x04;
constexpr uint8_t code_privilege = 0x10;
constexpr uint8_t code_lf = 0x0A;
constexpr uint8_t code_more_off = 0x0B;
constexpr uint8_t code_clear = 0x0C;
constexpr uint8_t code_cr = 0x0D;
constexpr uint8_t code_avatar = 0x16;
constexpr uint8_t code_repeat = 0x19;
constexpr uint8_t avatar_set_attr = 0x01;
// A clear screen leaves the AVATAR terminal in cyan on black.
constexpr uint8_t attr_after_clear = 0x03;
constexpr uint8_t attr_at_start = 0x07;

// Indexed by level + 2: "twit" is -2 and "hidden" 11. The blanks are levels -1 and 9, which have
// no name.
const char* const level_names[14] = {"twit",      "",       "disgrace", "limited", "normal",
                                     "worthy",    "privil", "favored",  "extra",   "clerk",
                                     "asstsysop", "",       "sysop",    "hidden"};

struct Reader {
  const uint8_t* b = nullptr;
  size_t n = 0;
  size_t i = 0;
  ReadOptions opt;
  DisplayView view;
  size_t row = 0;
  int col = 0;
  uint8_t attr = attr_at_start;
  LevelSet cond = every_level;  // who sees the rest of the current line
};

Screen& screen(Reader& r) { return r.view.screens.back(); }

void put_cell(Reader& r, uint8_t ch, uint8_t flags) {
  if (r.col >= screen_width) {  // the cursor wraps only when another character comes
    ++r.row;
    r.col = 0;
  }
  Screen& s = screen(r);
  // Rows come into being only when a cell is put, so line feeds alone leave the screen empty.
  if (s.rows.size() <= r.row) s.rows.resize(r.row + 1);
  ScreenRow& row = s.rows[r.row];
  if (row.cells.size() <= static_cast<size_t>(r.col)) row.cells.resize(static_cast<size_t>(r.col) + 1);
  row.cells[static_cast<size_t>(r.col)] = Cell{ch, r.attr, flags};
  // Narrowed, not assigned: a row written under two conditions keeps only the levels that meet
  // both.
  if (r.opt.show_all) row.seen_by &= r.cond;
  ++r.col;
}

// Moves r.i itself, so callers must not, and stops at the end of the input.
void put_unknown(Reader& r, size_t count) {
  for (size_t k = 0; k < count && r.i < r.n; ++k) {
    put_cell(r, r.b[r.i++], cell_unknown);
    ++r.view.unknown_bytes;
  }
}

void put_text(Reader& r, const char* text) {
  for (const char* p = text; *p; ++p) put_cell(r, static_cast<uint8_t>(*p), cell_prompt);
}

// Leaves cond alone: a privilege condition still covers text after a prompt, until a line feed.
void new_line(Reader& r) {
  r.col = 0;
  ++r.row;
}

// Bytes that a code at r.i takes, so that a hidden line is skipped code by
// code and a CR inside a code's argument does not end it.
size_t code_length(const Reader& r) {
  size_t left = r.n - r.i;
  uint8_t c = r.b[r.i];
  if (c == code_avatar && left >= 3 && r.b[r.i + 1] == avatar_set_attr) {
    // Limited to the bytes left, so that skip_line cannot move r.i past r.n.
    return r.b[r.i + 2] == 0x10 ? (left >= 4 ? 4 : left) : 3;
  }
  if (c == code_repeat) return left >= 3 ? 3 : left;
  return 1;
}

// Skips the rest of the line, its CR LF included, without showing or
// obeying anything in it.
void skip_line(Reader& r) {
  // Row and column stay as they are, so a line hidden from its start leaves no blank row.
  while (r.i < r.n) {
    uint8_t c = r.b[r.i];
    if (c == code_cr && r.i + 1 < r.n && r.b[r.i + 1] == code_lf) {
      r.i += 2;
      break;
    }
    if (c == code_lf) {
      ++r.i;
      break;
    }
    r.i += code_length(r);
  }
  r.cond = every_level;
}

LevelSet levels_passing(uint8_t test, int p) {
  LevelSet set = 0;
  for (int level = -2; level <= 11; ++level) {
    // With p = 2, 'B' passes -2 to 2, 'X' all but 2, and any other test 2 to 11.
    bool pass = test == 'B' ? level <= p : test == 'X' ? level != p : level >= p;
    if (pass) set |= level_bit(level);
  }
  return set;
}

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

void privilege_code(Reader& r) {
  // Bytes missing at the end of the input become 0 and -3, which the check below rejects.
  uint8_t test = r.i + 1 < r.n ? upper(r.b[r.i + 1]) : 0;
  int p = r.i + 2 < r.n ? level_of_letter(r.b[r.i + 2]) : -3;
  if ((test != 'B' && test != 'X' && test != 'L') || p == -3) {
    put_unknown(r, 1);  // the letters after it are shown as text
    return;
  }
  r.i += 3;
  LevelSet pass = levels_passing(test, p);
  if (r.opt.show_all) {
    // Conditions on one line add up: 'B' 'N' (up to 2) followed by 'L' 'W' (from 3) leaves no
    // level.
    r.cond &= pass;
  } else if (!(pass & level_bit(r.opt.level))) {
    skip_line(r);
  }
}

void step(Reader& r) {
  uint8_t c = r.b[r.i];
  size_t left = r.n - r.i;
  switch (c) {
    case code_avatar:
      if (left >= 2 && r.b[r.i + 1] == avatar_set_attr) {
        if (left >= 3 && r.b[r.i + 2] != 0x10) {
          r.attr = r.b[r.i + 2];
          r.i += 3;
          return;
        }
        if (left >= 4) {  // 0x10 itself would be a privilege code: it comes as 0x10 then the attribute
          // The top bit is dropped: a last byte of 0x90 sets attribute 0x10.
          r.attr = r.b[r.i + 3] & 0x7F;
          r.i += 4;
          return;
        }
        put_unknown(r, left);  // cut short by the end of the file
        return;
      }
      // Only the code byte is unknown; the byte after it is read afresh by the next step.
      put_unknown(r, 1);
      return;
    case code_repeat:
      if (left >= 3) {
        uint8_t ch = r.b[r.i + 1];
        uint8_t flags = ch < 0x20 ? cell_unknown : 0;
        // A count of 0 puts nothing. Repeated control characters are flagged in their cells but
        // not added to unknown_bytes.
        for (int k = 0; k < r.b[r.i + 2]; ++k) put_cell(r, ch, flags);
        r.i += 3;
        return;
      }
      put_unknown(r, left);
      return;
    case code_privilege: privilege_code(r); return;
    case code_cr:
      r.col = 0;
      ++r.i;
      return;
    case code_lf:
      // The column is kept, as only CR resets it; it is the line feed that ends a privilege
      // condition.
      ++r.row;
      ++r.i;
      r.cond = every_level;
      return;
    case code_clear:
      // A clear on a screen with no rows reuses it, so a leading or doubled clear adds no blank
      // screen.
      if (!screen(r).rows.empty()) r.view.screens.emplace_back();
      r.row = 0;
      r.col = 0;
      r.attr = attr_after_clear;
      ++r.i;
      return;
    case code_more_off:
      r.view.more_off = true;
      ++r.i;
      return;
    case code_prompt_enter:
    case code_prompt_more:
      put_text(r, c == code_prompt_enter ? press_enter_text : more_prompt_text);
      new_line(r);  // the caller answers and the text goes on below
      ++r.i;
      return;
    default:
      if (c < 0x20) {
        put_unknown(r, 1);
        return;
      }
      put_cell(r, c, 0);
      ++r.i;
      return;
  }
}

}  // namespace

DisplayView read_display(const uint8_t* bytes, size_t size, const ReadOptions& options) {
  Reader r;
  r.b = bytes;
  r.n = size;
  r.opt = options;
  // screen() takes the last screen, so one must exist before the first step; empty input returns
  // it without rows.
  r.view.screens.emplace_back();
  while (r.i < r.n) step(r);
  return r.view;
}

int level_of_letter(uint8_t letter) {
  switch (upper(letter)) {
    case 'T': return -2;
    case 'D': return 0;
    case 'L': return 1;
    case 'N': return 2;
    case 'W': return 3;
    case 'P': return 4;
    case 'F': return 5;
    case 'E': return 6;
    case 'C': return 7;
    case 'A': return 8;
    case 'S': return 10;
    case 'H': return 11;
    // -3 lies below the lowest level, so it cannot be mistaken for one.
    default: return -3;
  }
}

bool level_by_name(const std::string& name, int* level) {
  std::string lower;
  for (char ch : name) lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  for (int k = 0; k < 14; ++k) {
    // Without the blank check an empty name would match the second entry and give level -1.
    if (level_names[k][0] != '\0' && lower == level_names[k]) {
      *level = k - 2;
      return true;
    }
  }
  return false;
}

const char* level_name(int level) { return level >= -2 && level <= 11 ? level_names[level + 2] : ""; }

std::string describe_levels(LevelSet set) {
  std::vector<int> named;
  for (int level = -2; level <= 11; ++level) {
    if (level_name(level)[0] != '\0') named.push_back(level);
  }
  std::vector<bool> sees;
  size_t count = 0;
  for (int level : named) {
    sees.push_back((set & level_bit(level)) != 0);
    if (sees.back()) ++count;
  }
  if (count == named.size()) return "";
  if (count == 0) return "nobody";
  // The set is neither full nor empty here, so both searches stop inside the list.
  size_t first_in = 0;
  while (!sees[first_in]) ++first_in;
  size_t first_out = 0;
  while (sees[first_out]) ++first_out;
  // Both tests work on positions among the named levels. Levels up to 2 give "< worthy", and 2
  // upwards gives ">= normal". They come before the single-level case, so "hidden" alone reads ">=
  // hidden".
  bool prefix = first_in == 0 && count == first_out;
  bool suffix = first_in + count == named.size();
  if (prefix) return std::string("< ") + level_name(named[first_out]);
  if (suffix) return std::string(">= ") + level_name(named[first_in]);
  if (count == 1) return std::string("= ") + level_name(named[first_in]);
  if (count + 1 == named.size()) return std::string("!= ") + level_name(named[first_out]);
  std::string list;
  for (size_t k = 0; k < named.size(); ++k) {
    if (!sees[k]) continue;
    if (!list.empty()) list += ",";
    list += level_name(named[k]);
  }
  return list;
}

}  // namespace tarvex
