/*
 * Draws the frame lines of a usage report through a DisplayWriter. Each line of the frame starts
 * with usage_margin, which leaves the border colour in force for the side or bar that follows.
 * Callers draw top, title and rule, then their own rows closed by usage_line_end, then the bottom.
 * The shadow starts at the rule, as the top and title lines end in a plain newline.
 */
#include "reports/usage_frame.h"

#include "config/config_record.h"
#include "display/display_writer.h"
#include "display/report_frame.h"

namespace tarvex {

void usage_margin(const ColourTable& colours, DisplayWriter& w) {
  dw_colour(w, 3);
  dw_write(w, "   ");
  dw_colour(w, colour_attr(colours, colour::usageborder));
}

void usage_line_end(const ColourTable& colours, DisplayWriter& w) {
  dw_colour(w, colour_attr(colours, colour::usageborder));
  dw_putc(w, box::vertical);
  frame_shadow_end(w, colour_attr(colours, colour::usageshadow));
}

void usage_box_top(const ColourTable& colours, DisplayWriter& w) {
  usage_margin(colours, w);
  frame_bar(w, box::down_right, usage_box_width, box::down_left);
  dw_newline(w);
}

// The parts must add up to usage_box_width: name_width + 2, the subtitle, and 24 for the title.
// With 30 and "(Last 30 Days)" that is 32 + 14 + 24 = 70. The widths only pad, so longer text
// pushes the right side out.
void usage_title_line(const ConfigRecord& config, const ColourTable& colours, DisplayWriter& w,
                      int name_width, const char* subtitle, const char* title) {
  usage_margin(colours, w);
  dw_write(w, "\xB3");
  dw_colour(w, colour_attr(colours, colour::usagebbs));
  dw_printf(w, " %-*s ", name_width, config.bbsname);
  dw_colour(w, colour_attr(colours, colour::usagesubtitle));
  dw_write(w, subtitle);
  dw_colour(w, colour_attr(colours, colour::usagetitle));
  dw_printf(w, " %22s ", title);
  dw_colour(w, colour_attr(colours, colour::usageborder));
  dw_write(w, "\xB3");
  dw_newline(w);
}

void usage_box_rule(const ColourTable& colours, DisplayWriter& w) {
  usage_margin(colours, w);
  frame_bar(w, box::tee_right, usage_box_width, box::tee_left);
  frame_shadow_end(w, colour_attr(colours, colour::usageshadow));
}

void usage_box_bottom(const ColourTable& colours, DisplayWriter& w) {
  usage_margin(colours, w);
  frame_bar(w, box::up_right, usage_box_width, box::up_left);
  frame_shadow_end(w, colour_attr(colours, colour::usageshadow));
  frame_shadow_below(w, colour_attr(colours, colour::resetcolour), 6,
                     colour_attr(colours, colour::usageshadow), usage_box_width + 1);
}

}  // namespace tarvex
