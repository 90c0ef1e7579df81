// The marks that --all puts before each row: who sees the row.
#pragma once

#include <string>
#include <vector>

#include "display/display_reader.h"

namespace tarvex {

// One mark per row of a screen ("[< sysop]"), "" for rows everybody sees.
std::vector<std::string> row_marks(const Screen& screen);
// The widest mark of the view, 0 when no row has one.
size_t mark_width(const DisplayView& view);

}  // namespace tarvex
