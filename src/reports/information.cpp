/*
 * Writes a fixed help page to a report file: a framed box with the program name and version on
 * top, the explanation of report symbols below, and a shadow to the right and underneath. The rows
 * are emitted strictly from top to bottom through one DisplayWriter, so the order of the calls is
 * the layout of the page.
 */
#include "reports/information.h"

#include "config/config_record.h"
#include "display/display_writer.h"
#include "display/report_file.h"
#include "display/report_frame.h"
#include "io/console.h"

namespace tarvex {

namespace {

constexpr const char* info_file = "tx_info.bbs";
constexpr const char* info_title = "Information";
constexpr int box_width = 64;  // bars inside the box
constexpr const char* package_name = "-* Tarvex *-";
// The macro has to be a string literal, as the two are joined at compile time. With more than 17
// characters of version the text outgrows the %-25s field in name_line and pushes the right border
// out.
constexpr const char* package_version = "Version " TARVEX_VERSION;
// Each at most 36 characters: they fill the right half of the box.
constexpr const char* subtitle = "Caller and line usage bulletins";
constexpr const char* credit = "For multi-line Maximus systems";

constexpr const char* blank_line = "\xB3                                                                \xB3";

// Each entry holds 64 columns between its own two borders, so a change of box_width means retyping
// these rows.
const char* const text_lines[11] = {
    "\xB3 Key Information:-                                              \xB3",
    blank_line,
    "\xB3 Callers Reports   Highlighted user names on these reports      \xB3",
    "\xB3                   indicate this user is new to the system.     \xB3",
    blank_line,
    "\xB3 Usage Reports     The <* symbol on the vertical axis of        \xB3",
    "\xB3                   these reports indicates the overall average. \xB3",
    blank_line,
    "\xB3 Top User Reports  A + symbol before a name in these reports    \xB3",
    "\xB3                   indicates the user is an old user who does   \xB3",
    "\xB3                   not call the system anymore.                 \xB3",
};

// Every line of the box starts in attribute 3 with the indent and the
// border colour.
void line_start(const ColourTable& colours, DisplayWriter& w) {
  dw_colour(w, 3);
  dw_write(w, "     ");
  dw_colour(w, colour_attr(colours, colour::repborder));
}

void line_end_shadow(const ColourTable& colours, DisplayWriter& w) {
  frame_shadow_end(w, colour_attr(colours, colour::repshadow));
}

// The fields fill the box exactly: 1 + 25 + 1 columns on the left and 36 + 1 on the right make 64.
void name_line(const ColourTable& colours, DisplayWriter& w, const char* left, const char* right) {
  line_start(colours, w);
  dw_write(w, "\xB3");
  dw_colour(w, colour_attr(colours, colour::repbbs));
  dw_printf(w, " %-25s ", left);
  dw_colour(w, colour_attr(colours, colour::repbbs));
  dw_printf(w, "%36s ", right);
  dw_colour(w, colour_attr(colours, colour::repborder));
  dw_write(w, "\xB3");
  line_end_shadow(colours, w);
}

}  // namespace

void write_information(const ConfigRecord& config, const ColourTable& colours, const char* dir) {
  ReportFile report(dir, info_file, info_title, config.repflags, config.timeout, colours);
  if (!report.ok()) return;
  DisplayWriter& w = report.writer;

  // The top edge ends in a plain newline, so the side shadow begins one row lower.
  line_start(colours, w);
  frame_bar(w, box::down_right, box_width, box::down_left);
  dw_newline(w);

  name_line(colours, w, package_name, subtitle);
  name_line(colours, w, package_version, credit);

  line_start(colours, w);
  frame_bar(w, box::tee_right, box_width, box::tee_left);
  line_end_shadow(colours, w);

  for (const char* text : text_lines) {
    line_start(colours, w);
    dw_write(w, text);
    line_end_shadow(colours, w);
  }

  line_start(colours, w);
  frame_bar(w, box::up_right, box_width, box::up_left);
  line_end_shadow(colours, w);
  // Starting at column 8, 65 cells of shade end level with the side shadow: 5 indent + 66 box + 2
  // shade = 73.
  frame_shadow_below(w, 3, 8, colour_attr(colours, colour::repshadow), box_width + 1);
}

}  // namespace tarvex
