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

// The parts of the page that the web site's pages share with it: a row of
// screen_width cells as spans of the classes "fN bN" (foreground,
// background), "k" (blinking) and "u" (no display code); text with <, >,
// & and " escaped; colour k of the VGA palette as "#rrggbb".
void html_row(std::string& out, const ScreenRow* row);
void html_escape(std::string& out, const std::string& text);
const char* html_colour(int k);

}  // namespace tarvex
