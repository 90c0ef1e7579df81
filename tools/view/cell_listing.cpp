/*
 * Appends every row of every screen to one string in order; a row without cells still gets its
 * line. Character 41, attribute 07 and flags 00 give 410700.
 */
#include "view/cell_listing.h"

#include <cstdio>

namespace tarvex {

std::string cell_listing(const DisplayView& view) {
  std::string out;
  char buf[48];
  for (size_t s = 0; s < view.screens.size(); ++s) {
    const Screen& screen = view.screens[s];
    for (size_t r = 0; r < screen.rows.size(); ++r) {
      std::snprintf(buf, sizeof buf, "%zu %zu ", s, r);
      out += buf;
      for (const Cell& c : screen.rows[r].cells) {
        std::snprintf(buf, sizeof buf, "%02X%02X%02X", c.ch, c.attr, c.flags);
        out += buf;
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace tarvex
