#include "reports/information.h"

#include "config/config_record.h"
#include "display/display_writer.h"
#include "display/report_file.h"
#include "io/console.h"

namespace tarvex {

namespace {

constexpr const char* info_file = "tx_info.bbs";
constexpr const char* info_title = "Information";
constexpr const char* package_name = "-* Tarvex *-";
constexpr const char* package_version = "Version 1.08";
// Each at most 36 characters: they fill the right half of the box.
constexpr const char* subtitle = "Caller and line usage bulletins";
constexpr const char* credit = "For multi-line Maximus systems";

constexpr const char* blank_line = "\xB3                                                                \xB3";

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
void line_start() {
  dw_colour(3);
  dw_write("     ");
  dw_colour(colour_attr(colour::repborder));
}

void line_end_shadow() {
  dw_colour(colour_attr(colour::repshadow));
  dw_write("\xB0\xB0");
  dw_newline();
}

void name_line(const char* left, const char* right) {
  line_start();
  dw_write("\xB3");
  dw_colour(colour_attr(colour::repbbs));
  dw_printf(" %-25s ", left);
  dw_colour(colour_attr(colour::repbbs));
  dw_printf("%36s ", right);
  dw_colour(colour_attr(colour::repborder));
  dw_write("\xB3");
  line_end_shadow();
}

}  // namespace

void write_information(const char* dir) {
  Stream* s = open_report(dir, info_file, info_title);
  if (!s) {
    con_out("\n");
    return;
  }
  report_begin(s, config.repflags);

  line_start();
  dw_write("\xDA\x19\xC4\x40\xBF");
  dw_newline();

  name_line(package_name, subtitle);
  name_line(package_version, credit);

  line_start();
  dw_printf("\xC3%c\xC4%c\xB4", 0x19, 0x40);
  line_end_shadow();

  for (const char* text : text_lines) {
    line_start();
    dw_write(text);
    line_end_shadow();
  }

  line_start();
  dw_printf("\xC0%c\xC4%c\xD9", 0x19, 0x40);
  line_end_shadow();

  dw_colour(3);
  dw_write("        ");
  dw_colour(colour_attr(colour::repshadow));
  dw_write("\x19\xB0\x41");
  dw_newline();

  report_end(s, config.repflags);
}

}  // namespace tarvex
