// Text that callers chose for themselves (name, city, alias, and anything
// else taken from a user or callers record), made safe to show to other
// callers and to write into the log.  A display file and the sysop's screen
// obey the control bytes below 0x20 and 0x7F (clear screen, AVATAR colour
// and repeat codes, BBS privilege codes, ANSI escapes, bells), so each of
// them becomes one plain '?': one character for one, so widths and columns
// stay as they were.  Bytes 0x80 to 0xFF are CP437 letters and graphics and
// stay.  The records themselves keep their bytes; only what is shown is
// filtered.  Text the sysop wrote (control file) is never passed through.
#pragma once

#include <cstddef>
#include <string>

namespace tarvex {

constexpr char shown_substitute = '?';

inline bool is_control_byte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// `text` with every control byte replaced by the substitute.
std::string shown_text(std::string text);
// The same in place, over the `n` bytes of `text`.
void make_shown(char* text, size_t n);

}  // namespace tarvex
