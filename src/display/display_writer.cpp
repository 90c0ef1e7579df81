#include "display/display_writer.h"

namespace tarvex {

DisplayWriter display = {{}, {}, nullptr, 255, false};

int dw_begin(Stream*) { return 0; }
void dw_putc(uint8_t) {}
void dw_write(const char*, size_t) {}
void dw_repeat(uint8_t, int) {}
void dw_printf(const char*, ...) {}
void dw_colour(uint8_t) {}
void dw_newline() {}
void dw_pack_line() {}
void dw_end() {}

}  // namespace tarvex
