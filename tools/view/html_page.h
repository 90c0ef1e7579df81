// A display view as a standalone HTML page that looks like the DOS screen
// the caller sees: 80 columns of 25 lines or more, the VGA palette, a
// monospace font with the box-drawing and shade characters, lines set
// without gaps so that box lines join.
#pragma once

#include <string>

#include "display/display_reader.h"

namespace tarvex {

// `title` names the file shown; `seen_as` says for whom ("normal", "every variant").
std::string html_page(const DisplayView& view, const std::string& title, const std::string& seen_as);

}  // namespace tarvex
