/*
 * Writes the System Stats page from the totals the caller passes and the dates, baselines and
 * new-user count in the configuration. write_totals goes from top to bottom: title, heading with
 * the start date, three rows counted from their baselines, new users, and a last row whose value
 * columns are joined. write_row prints a total and its three averages through format_number, and
 * write_rule draws the lines between rows. Lowered baselines are stored back into the caller's
 * configuration, but not when the file cannot be opened.
 */
#include "reports/totals_page.h"

#include "calendar/calendar.h"
#include "config/config_record.h"
#include "display/display_writer.h"
#include "display/report_file.h"
#include "display/report_frame.h"
#include "io/console.h"
#include "records/user_record.h"

namespace tarvex {

namespace {

constexpr double seconds_per_day = 86400.0;

// One kind of line: its ends, the fill of each column and the characters where columns meet.
struct RuleShape {
  uint8_t left, right;
  uint8_t fill[5];
  uint8_t junction[4];         // between the columns
  uint8_t merged_junction[2];  // the last two, when the value columns are joined
};

// Columns 15, 14, 14, 14, 14 wide.  "Merged" lines border (or, kind 1,
// cross) the Users row, whose last three columns are one.
constexpr RuleShape rule_shapes[5] = {
    {0xC3, 0xB4, {0xC4, 0xC4, 0xC4, 0xC4, 0xC4}, {0xC2, 0xC2, 0xC2, 0xC2}, {0xC4, 0xC4}},
    {0xB3, 0xB3, {0x20, 0x20, 0x20, 0x20, 0x20}, {0xB3, 0xB3, 0xB3, 0xB3}, {0x20, 0x20}},
    {0xC0, 0xD9, {0xC4, 0xC4, 0xC4, 0xC4, 0xC4}, {0xC1, 0xC1, 0xC1, 0xC1}, {0xC4, 0xC4}},
    {0xC3, 0xB4, {0xC4, 0xC4, 0xC4, 0xC4, 0xC4}, {0xC5, 0xC5, 0xC5, 0xC5}, {0xC1, 0xC1}},
    {0xB3, 0xB4, {0x20, 0x20, 0xC4, 0xC4, 0xC4}, {0xB3, 0xC3, 0xC5, 0xC5}, {0xC1, 0xC1}},
};

void border_bar(const ColourTable& colours, DisplayWriter& w) {
  dw_colour(w, colour_attr(colours, colour::repborder));
  dw_putc(w, 0xB3);
}

void row_end(const ColourTable& colours, DisplayWriter& w) {
  border_bar(colours, w);
  frame_shadow_end(w, colour_attr(colours, colour::repshadow));
}

// Dividing the days by 7 or 30 gives the period in weeks or months. 100 calls in 2.5 days print as
// 40.0, 280.0 and 1,200.0, so an average can exceed the total while the period is short.
void write_row(const ColourTable& colours, DisplayWriter& w, uint32_t total, double days) {
  format_number(colours, w, total, false, true, true);
  format_number(colours, w, average_tenths(total, days), true, true, true);
  format_number(colours, w, average_tenths(total, days / 7.0), true, true, true);
  format_number(colours, w, average_tenths(total, days / 30.0), true, true, true);
  row_end(colours, w);
}

}  // namespace

// Compared as unsigned, 0xFFFFFFFF is above every smaller total and comes down to it, so counting
// starts at 0. 500 against a total of 100 becomes 100; 20 against 50 stays.
int32_t lowered_baseline(int32_t base, uint32_t total) {
  return static_cast<uint32_t>(base) > total ? static_cast<int32_t>(total) : base;
}

double stats_elapsed_days(const ConfigRecord& config) {
  const DayTime& last = config.last_run;
  const DayTime& since = config.stats_since;
  // The seconds may be negative and then take back part of a day: from day 1000 at 80000 to day
  // 1003 at 1000 is 3 - 79000/86400. The 64-bit differences cannot overflow.
  double days = static_cast<double>(static_cast<int64_t>(last.day) - since.day) +
                static_cast<double>(static_cast<int64_t>(last.secs) - since.secs) / seconds_per_day;
  return days < 1.0 ? 1.0 : days;
}

uint32_t average_tenths(uint32_t total, double days) {
  double tenths = static_cast<double>(total) / days * 10.0;
  // Tested before the conversion, which is undefined for a value that does not fit; written with
  // "not less" so that NaN is caught as well.
  if (!(tenths < 4294967296.0)) return UINT32_MAX;
  return static_cast<uint32_t>(tenths);
}

void format_number(const ColourTable& colours, DisplayWriter& w, uint32_t x, bool decimal, bool border,
                   bool wide) {
  if (border) {
    border_bar(colours, w);
    dw_colour(w, colour_attr(colours, colour::repdata));
  }
  // Splits x into groups of three digits. With decimal the last digit is the tenth: 4294967295
  // gives 429, 496, 729 and 5, printed as 429,496,729.5.
  long g = 0, m, k, u, d = 0;
  if (decimal) {
    m = x / 10000000;
    k = (x % 10000000) / 10000;
    u = (x % 10000) / 10;
    d = x % 10;
  } else {
    g = x / 1000000000;
    m = (x % 1000000000) / 1000000;
    k = (x % 1000000) / 1000;
    u = x % 1000;
  }
  // Set once a group has been printed; later groups then keep their zeros, as in 1,000,005, while
  // groups before it become blanks of the same width.
  bool started = false;
  // The two characters for billions exist in the wide whole-number form. The narrow form is 2
  // shorter, and the decimal form uses those 2 for the point and the tenth.
  if (wide && !decimal) {
    if (g != 0) {
      dw_printf(w, "%1ld,", g);
      started = true;
    } else {
      dw_write(w, "  ");
    }
  }
  for (long group : {m, k}) {
    if (group != 0 || started) {
      dw_printf(w, started ? "%03ld," : "%3ld,", group);
      started = true;
    } else {
      dw_write(w, "    ");
    }
  }
  // The units are printed even when zero, so an empty total shows as 0 or 0.0.
  if (decimal)
    dw_printf(w, started ? "%03ld.%ld " : "%3ld.%ld ", u, d);
  else
    dw_printf(w, started ? "%03ld " : "%3ld ", u);
}

void write_rule(const ColourTable& colours, DisplayWriter& w, int kind, bool merged) {
  if (kind < 0 || kind > 4) return;
  const RuleShape& r = rule_shapes[kind];
  // Kind 1 is a blank line between rows and switches colours per column as a data row does.
  const bool spaces = kind == 1;
  dw_colour(w, colour_attr(colours, colour::repborder));
  dw_putc(w, r.left);
  for (int c = 0; c < 5; ++c) {
    if (spaces) dw_colour(w, colour_attr(colours, c == 0 ? colour::repsubtitle : colour::repdata));
    dw_repeat(w, r.fill[c], c == 0 ? 15 : 14);
    if (spaces) dw_colour(w, colour_attr(colours, colour::repborder));
    if (c == 4)
      dw_putc(w, r.right);
    else if (merged && c >= 2)
      dw_putc(w, r.merged_junction[c - 2]);
    else
      dw_putc(w, r.junction[c]);
  }
  dw_colour(w, colour_attr(colours, colour::repshadow));
  dw_write(w, "\xB0\xB0");
  dw_newline(w);
}

void write_totals(ConfigRecord& config, const ColourTable& colours, const char* dir, uint32_t active,
                  uint32_t inactive, uint32_t calls, uint32_t down, uint32_t up) {
  const double days = stats_elapsed_days(config);
  const ReportEntry& row = report_table[report_row::system_stats];
  ReportFile report(dir, row.file, row.title, config.repflags, config.timeout, colours);
  // Leaves before the baselines are touched.
  if (!report.ok()) return;
  DisplayWriter& w = report.writer;

  frame_head(colours, w, field_text(config.bbsname, sizeof config.bbsname).c_str(), row.title);

  write_rule(colours, w, 0, false);

  uint16_t year;
  uint8_t month, day;
  day_to_date(config.stats_since.day, &year, &month, &day);
  border_bar(colours, w);
  dw_colour(w, colour_attr(colours, colour::repfromdate));
  // Fills the first column exactly: 7 characters of text and 8 of date.
  dw_printf(w, "* From %2u/%02u/%02u", static_cast<unsigned>(day), static_cast<unsigned>(month),
            static_cast<unsigned>(year % 100));
  for (const char* heading : {"    Totals    ", "   Avg/Day    ", "   Avg/Week   ", "  Avg/Month   "}) {
    border_bar(colours, w);
    dw_colour(w, colour_attr(colours, colour::repsubtitle));
    dw_write(w, heading);
  }
  row_end(colours, w);

  write_rule(colours, w, 3, false);

  // A baseline above its total (users removed) comes down to it, so no row
  // goes negative.
  config.stats_base1 = lowered_baseline(config.stats_base1, calls);
  config.stats_base2 = lowered_baseline(config.stats_base2, down);
  config.stats_base3 = lowered_baseline(config.stats_base3, up);
  // Relies on the lowering above; an unsigned difference below zero would wrap to a huge count.
  const uint32_t since[3] = {calls - static_cast<uint32_t>(config.stats_base1),
                             down - static_cast<uint32_t>(config.stats_base2),
                             up - static_cast<uint32_t>(config.stats_base3)};
  const char* labels[3] = {" Calls         ", " Downloads(Kb) ", " Uploads (Kb)  "};
  for (int r = 0; r < 3; ++r) {
    if (r > 0) write_rule(colours, w, 1, false);
    border_bar(colours, w);
    dw_colour(w, colour_attr(colours, colour::repsubtitle));
    dw_write(w, labels[r]);
    write_row(colours, w, since[r], days);
  }

  write_rule(colours, w, 1, false);
  border_bar(colours, w);
  // The star has the colour of the "* From" heading. This row has no baseline: new_users_total is
  // printed as it stands.
  dw_colour(w, colour_attr(colours, colour::repfromdate));
  dw_putc(w, '*');
  dw_colour(w, colour_attr(colours, colour::repsubtitle));
  dw_write(w, "New Users     ");
  write_row(colours, w, static_cast<uint32_t>(config.new_users_total), days);

  write_rule(colours, w, 4, true);

  border_bar(colours, w);
  dw_colour(w, colour_attr(colours, colour::repsubtitle));
  dw_write(w, " Users         ");
  format_number(colours, w, active + inactive, false, true, true);
  border_bar(colours, w);
  dw_colour(w, colour_attr(colours, colour::repdata));
  // The two texts of 9 and 11 characters and two narrow numbers of 12 fill the 44 characters of
  // three columns and their two junctions.
  dw_write(w, " Active: ");
  format_number(colours, w, active, false, false, false);
  dw_write(w, " InActive: ");
  format_number(colours, w, inactive, false, false, false);
  row_end(colours, w);

  write_rule(colours, w, 2, true);
  frame_shadow_below(w, 3, 3, colour_attr(colours, colour::repshadow), report_box_width + 1);
}

}  // namespace tarvex
