// Reads a display file the way the BBS shows it to a caller: AVATAR colour
// and repeat codes, line ends, clear-screen, the More and Press-ENTER
// prompts and the privilege codes that show a line only to some callers.
// The result is a list of 80-column screens of coloured cells, for the
// viewer and for tests that look at a report as a caller sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvex {

constexpr int screen_width = 80;

// The texts the BBS shows for the two prompt bytes.
extern const char press_enter_text[];  // 0x01
extern const char more_prompt_text[];  // 0x04

enum CellFlag : uint8_t {
  cell_unknown = 0x01,  // a byte the BBS would not take as a code, shown as its glyph
  cell_prompt = 0x02,   // part of a prompt's text
};

struct Cell {
  uint8_t ch = ' ';     // CP437
  uint8_t attr = 0x07;  // foreground bits 0-3, background 4-6, blink 7
  uint8_t flags = 0;
};

// Privilege levels -2 (twit) .. 11 (hidden) as bits level + 2.
using LevelSet = uint16_t;
constexpr LevelSet every_level = 0x3FFF;
constexpr LevelSet level_bit(int level) { return static_cast<LevelSet>(1u << (level + 2)); }

struct ScreenRow {
  std::vector<Cell> cells;  // at most screen_width; unwritten columns are left out at the end
  // With show_all: the levels that see the conditional text on this row.
  LevelSet seen_by = every_level;
};

struct Screen {
  std::vector<ScreenRow> rows;
};

struct DisplayView {
  std::vector<Screen> screens;  // at least one
  bool more_off = false;        // 0x0B: the BBS does not pause by itself
  size_t unknown_bytes = 0;     // bytes shown because they are no code
};

struct ReadOptions {
  int level = 2;          // the caller's privilege level; normal by default
  bool show_all = false;  // show every variant, rows marked with who sees them
};

DisplayView read_display(const uint8_t* bytes, size_t size, const ReadOptions& options);

// The level a privilege letter of a display file stands for, -3 for none.
// H stands for hidden, as the BBS reads it.
int level_of_letter(uint8_t letter);
// Level names as the control file spells them (any case); false if unknown.
bool level_by_name(const std::string& name, int* level);
// "" for the unnamed levels -1 and 9.
const char* level_name(int level);
// Who sees a row, for the marks of show_all: "" for everybody, else e.g.
// "< sysop", ">= sysop", "= normal", "!= normal", "nobody" or a list.
std::string describe_levels(LevelSet set);

}  // namespace tarvex
