#include "reports/usage_frame.h"

#include "config/config_record.h"
#include "display/display_writer.h"
#include "display/report_frame.h"

namespace tarvex {

void usage_margin(DisplayWriter& w) {
  dw_colour(w, 3);
  dw_write(w, "   ");
  dw_colour(w, colour_attr(colour::usageborder));
}

void usage_line_end(DisplayWriter& w) {
  dw_colour(w, colour_attr(colour::usageborder));
  dw_putc(w, box::vertical);
  frame_shadow_end(w, colour_attr(colour::usageshadow));
}

void usage_box_top(DisplayWriter& w) {
  usage_margin(w);
  frame_bar(w, box::down_right, usage_box_width, box::down_left);
  dw_newline(w);
}

void usage_title_line(DisplayWriter& w, int name_width, const char* subtitle, const char* title) {
  usage_margin(w);
  dw_write(w, "\xB3");
  dw_colour(w, colour_attr(colour::usagebbs));
  dw_printf(w, " %-*s ", name_width, config.bbsname);
  dw_colour(w, colour_attr(colour::usagesubtitle));
  dw_write(w, subtitle);
  dw_colour(w, colour_attr(colour::usagetitle));
  dw_printf(w, " %22s ", title);
  dw_colour(w, colour_attr(colour::usageborder));
  dw_write(w, "\xB3");
  dw_newline(w);
}

void usage_box_rule(DisplayWriter& w) {
  usage_margin(w);
  frame_bar(w, box::tee_right, usage_box_width, box::tee_left);
  frame_shadow_end(w, colour_attr(colour::usageshadow));
}

void usage_box_bottom(DisplayWriter& w) {
  usage_margin(w);
  frame_bar(w, box::up_right, usage_box_width, box::up_left);
  frame_shadow_end(w, colour_attr(colour::usageshadow));
  frame_shadow_below(w, colour_attr(colour::resetcolour), 6, colour_attr(colour::usageshadow),
                     usage_box_width + 1);
}

}  // namespace tarvex
