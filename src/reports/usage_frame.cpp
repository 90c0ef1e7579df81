#include "reports/usage_frame.h"

#include "config/config_record.h"
#include "display/display_writer.h"
#include "display/report_frame.h"

namespace tarvex {

void usage_margin() {
  dw_colour(3);
  dw_write("   ");
  dw_colour(colour_attr(colour::usageborder));
}

void usage_line_end() {
  dw_colour(colour_attr(colour::usageborder));
  dw_putc(box::vertical);
  frame_shadow_end(colour_attr(colour::usageshadow));
}

void usage_box_top() {
  usage_margin();
  frame_bar(box::down_right, usage_box_width, box::down_left);
  dw_newline();
}

void usage_title_line(int name_width, const char* subtitle, const char* title) {
  usage_margin();
  dw_write("\xB3");
  dw_colour(colour_attr(colour::usagebbs));
  dw_printf(" %-*s ", name_width, config.bbsname);
  dw_colour(colour_attr(colour::usagesubtitle));
  dw_write(subtitle);
  dw_colour(colour_attr(colour::usagetitle));
  dw_printf(" %22s ", title);
  dw_colour(colour_attr(colour::usageborder));
  dw_write("\xB3");
  dw_newline();
}

void usage_box_rule() {
  usage_margin();
  frame_bar(box::tee_right, usage_box_width, box::tee_left);
  frame_shadow_end(colour_attr(colour::usageshadow));
}

void usage_box_bottom() {
  usage_margin();
  frame_bar(box::up_right, usage_box_width, box::up_left);
  frame_shadow_end(colour_attr(colour::usageshadow));
  frame_shadow_below(colour_attr(colour::resetcolour), 6, colour_attr(colour::usageshadow),
                     usage_box_width + 1);
}

}  // namespace tarvex
