#include "view/terminal_output.h"

#include <cstdio>

#include "platform/cp437.h"
#include "view/row_marks.h"

namespace tarvex {

namespace {

// DOS colour numbers (blue is 1, red 4) to ANSI ones (red is 1, blue 4).
const int ansi_of_dos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string sgr(uint8_t attr, uint8_t flags) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  char buf[40];
  std::snprintf(buf, sizeof buf, "\x1B[0;%d;%d%s%sm", (fg & 8 ? 90 : 30) + ansi_of_dos[fg & 7],
                40 + ansi_of_dos[bg], attr & 0x80 ? ";5" : "", flags & cell_unknown ? ";4" : "");
  return buf;
}

void put_row(std::string& out, const ScreenRow& row, bool colour) {
  if (!colour) {
    size_t end = row.cells.size();
    while (end > 0 && row.cells[end - 1].ch == ' ') --end;  // trailing blanks say nothing in plain text
    for (size_t k = 0; k < end; ++k) append_cp437(out, row.cells[k].ch);
    return;
  }
  // The row is drawn the full screen width so that the screen's black shows
  // on any terminal background.
  std::string last;
  for (int k = 0; k < screen_width; ++k) {
    Cell c = static_cast<size_t>(k) < row.cells.size() ? row.cells[static_cast<size_t>(k)] : Cell{};
    std::string code = sgr(c.attr, c.flags & cell_unknown);
    if (code != last) out += code;
    last = code;
    append_cp437(out, c.ch);
  }
  out += "\x1B[0m";
}

}  // namespace

std::string terminal_text(const DisplayView& view, bool colour) {
  std::string out;
  size_t width = mark_width(view);
  for (size_t s = 0; s < view.screens.size(); ++s) {
    const Screen& screen = view.screens[s];
    if (s > 0) {
      char line[64];
      std::snprintf(line, sizeof line, "-------- screen %zu --------", s + 1);
      out += colour ? std::string("\x1B[0;90m") + line + "\x1B[0m\n" : std::string(line) + "\n";
    }
    std::vector<std::string> marks = row_marks(screen);
    for (size_t r = 0; r < screen.rows.size(); ++r) {
      if (width > 0) {
        std::string mark = marks[r] + std::string(width - marks[r].size() + 1, ' ');
        out += colour && !marks[r].empty() ? "\x1B[0;90m" + mark + "\x1B[0m" : mark;
      }
      put_row(out, screen.rows[r], colour);
      out += '\n';
    }
  }
  return out;
}

}  // namespace tarvex
