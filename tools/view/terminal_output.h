// A display view as terminal text: ANSI colours with the glyphs in UTF-8,
// or plain text.
#pragma once

#include <string>

#include "display/display_reader.h"

namespace tarvex {

std::string terminal_text(const DisplayView& view, bool colour);

}  // namespace tarvex
