// A display view as a listing of its cells, for programs that compare what
// a caller saw with what the file says: one line per written row,
// "SCREEN ROW CELLS", CELLS being three hex bytes a cell (CP437 character,
// attribute, flags), screens and rows counted from 0.
#pragma once

#include <string>

#include "display/display_reader.h"

namespace tarvex {

std::string cell_listing(const DisplayView& view);

}  // namespace tarvex
