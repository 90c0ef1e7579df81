#include "display/report_frame.h"

#include "config/config_record.h"
#include "display/display_writer.h"

namespace tarvex {

void frame_bar(uint8_t left, int width, uint8_t right) {
  dw_putc(left);
  dw_repeat(box::horizontal, width);
  dw_putc(right);
}

void frame_bar(uint8_t left, int left_width, uint8_t joint, int right_width, uint8_t right) {
  dw_putc(left);
  dw_repeat(box::horizontal, left_width);
  dw_putc(joint);
  dw_repeat(box::horizontal, right_width);
  dw_putc(right);
}

void frame_head(const char* bbs_name, const char* title) {
  dw_colour(colour_attr(colour::repborder));
  frame_bar(box::down_right, report_box_width, box::down_left);
  dw_newline();
  dw_putc(box::vertical);
  dw_colour(colour_attr(colour::repbbs));
  dw_printf(" %-36s ", bbs_name);
  dw_colour(colour_attr(colour::reptitle));
  dw_printf("%36s ", title);
  dw_colour(colour_attr(colour::repborder));
  dw_putc(box::vertical);
  dw_newline();
}

void frame_shadow_end(uint8_t shadow) {
  dw_colour(shadow);
  dw_putc(box::shade);
  dw_putc(box::shade);
  dw_newline();
}

void frame_shadow_below(uint8_t margin, int indent, uint8_t shadow, int width) {
  dw_colour(margin);
  dw_repeat(' ', indent);
  dw_colour(shadow);
  dw_repeat(box::shade, width);
  dw_newline();
}

}  // namespace tarvex
