/*
 * Draws the pieces of the boxed reports into the display writer, one call for each bar, title or
 * shadow part. The colour set last stays in force when a call returns, so frame_bar takes the
 * colour its caller chose.
 */
#include "display/report_frame.h"

#include "config/config_record.h"
#include "display/display_writer.h"

namespace tarvex {

void frame_bar(DisplayWriter& w, uint8_t left, int width, uint8_t right) {
  dw_putc(w, left);
  dw_repeat(w, box::horizontal, width);
  dw_putc(w, right);
}

void frame_bar(DisplayWriter& w, uint8_t left, int left_width, uint8_t joint, int right_width,
               uint8_t right) {
  dw_putc(w, left);
  dw_repeat(w, box::horizontal, left_width);
  dw_putc(w, joint);
  dw_repeat(w, box::horizontal, right_width);
  dw_putc(w, right);
}

void frame_head(const ColourTable& colours, DisplayWriter& w, const char* bbs_name, const char* title) {
  dw_colour(w, colour_attr(colours, colour::repborder));
  frame_bar(w, box::down_right, report_box_width, box::down_left);
  dw_newline(w);
  dw_putc(w, box::vertical);
  dw_colour(w, colour_attr(colours, colour::repbbs));
  // The padding makes 1 + 36 + 1 columns here and 36 + 1 for the title, together the 75 of
  // report_box_width, which puts the right side under its corner. A longer text is not cut and
  // pushes that side out.
  dw_printf(w, " %-36s ", bbs_name);
  dw_colour(w, colour_attr(colours, colour::reptitle));
  dw_printf(w, "%36s ", title);
  dw_colour(w, colour_attr(colours, colour::repborder));
  dw_putc(w, box::vertical);
  dw_newline(w);
}

void frame_shadow_end(DisplayWriter& w, uint8_t shadow) {
  dw_colour(w, shadow);
  dw_putc(w, box::shade);
  dw_putc(w, box::shade);
  dw_newline(w);
}

void frame_shadow_below(DisplayWriter& w, uint8_t margin, int indent, uint8_t shadow, int width) {
  dw_colour(w, margin);
  dw_repeat(w, ' ', indent);
  dw_colour(w, shadow);
  dw_repeat(w, box::shade, width);
  dw_newline(w);
}

}  // namespace tarvex
