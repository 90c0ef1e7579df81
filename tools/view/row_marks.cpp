/*
 * Builds one bracketed label per row from its seen_by, and measures the longest in bytes so that
 * callers can pad to it.
 */
#include "view/row_marks.h"

namespace tarvex {

std::vector<std::string> row_marks(const Screen& screen) {
  std::vector<std::string> marks;
  for (const ScreenRow& row : screen.rows) {
    std::string who = describe_levels(row.seen_by);
    // Empty entries are still pushed, since terminal_text indexes marks by row; a bare "[]" would
    // make the width 2 and open a column.
    marks.push_back(who.empty() ? who : "[" + who + "]");
  }
  return marks;
}

size_t mark_width(const DisplayView& view) {
  size_t width = 0;
  for (const Screen& s : view.screens) {
    for (const std::string& m : row_marks(s)) width = m.size() > width ? m.size() : width;
  }
  return width;
}

}  // namespace tarvex
