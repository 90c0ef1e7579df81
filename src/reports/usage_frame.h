// The box shared by the usage graphs and the node usage report: 72 columns
// wide, three columns in from the left, with a shadow on the right and below.
#pragma once

#include "config/config_record.h"

namespace tarvex {

struct DisplayWriter;

constexpr int usage_box_width = 70;  // bars inside the box

// The three-column margin in attribute 3, then the border colour.
void usage_margin(const ColourTable& colours, DisplayWriter& w);
// The closing bar, the two shadow columns and the line end.
void usage_line_end(const ColourTable& colours, DisplayWriter& w);

void usage_box_top(const ColourTable& colours, DisplayWriter& w);
// " %-*s " with the BBS name, the subtitle, " %22s " with the title.
void usage_title_line(const ConfigRecord& config, const ColourTable& colours, DisplayWriter& w,
                      int name_width, const char* subtitle, const char* title);
void usage_box_rule(const ColourTable& colours, DisplayWriter& w);
// The bottom line of the box and the shadow line under it.
void usage_box_bottom(const ColourTable& colours, DisplayWriter& w);

}  // namespace tarvex
