#include "reports/usage_frame.h"

#include "config/config_record.h"
#include "display/display_writer.h"

namespace tarvex {

void usage_margin() {
  dw_colour(3);
  dw_write("   ");
  dw_colour(colour_attr(colour::usageborder));
}

void usage_line_end() {
  dw_colour(colour_attr(colour::usageborder));
  dw_write("\xB3");
  dw_colour(colour_attr(colour::usageshadow));
  dw_write("\xB0\xB0");
  dw_newline();
}

void usage_box_top() {
  usage_margin();
  dw_write("\xDA\x19\xC4\x46\xBF");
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
  dw_write("\xC3\x19\xC4\x46\xB4");
  dw_colour(colour_attr(colour::usageshadow));
  dw_write("\xB0\xB0");
  dw_newline();
}

void usage_box_bottom() {
  usage_margin();
  dw_write("\xC0\x19\xC4\x46\xD9");
  dw_colour(colour_attr(colour::usageshadow));
  dw_write("\xB0\xB0");
  dw_newline();

  dw_colour(colour_attr(colour::resetcolour));
  dw_repeat(' ', 6);
  dw_colour(colour_attr(colour::usageshadow));
  dw_repeat(0xB0, 71);
  dw_newline();
}

}  // namespace tarvex
