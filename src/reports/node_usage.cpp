/*
 * Draws a bar chart of node usage, with an average row and a peak row for each node and a last
 * pair for the whole system. After the tables are loaded, row_pair reduces 24 hourly totals to two
 * figures, node_usage_bar scales them and usage_row prints them. The rows drawn here have to fill
 * 70 columns between the borders, or the right edge goes ragged.
 */
#include "reports/node_usage.h"

#include <cstdio>

#include "config/config_record.h"
#include "display/display_writer.h"
#include "display/report_file.h"
#include "display/report_frame.h"
#include "io/console.h"
#include "recording/usage_file.h"
#include "reports/usage_frame.h"

namespace tarvex {

namespace {

void line_start(const ColourTable& colours, DisplayWriter& w) {
  usage_margin(colours, w);
  dw_write(w, "\xB3");
}

// One bar row: `label` is the 9-column name field, `bars` the colour of
// the figure and the bar.
void usage_row(const ColourTable& colours, DisplayWriter& w, const char* label, int bars, uint8_t fill,
               NodeUsageBar b) {
  line_start(colours, w);
  dw_colour(w, colour_attr(colours, colour::usagelabsides));
  dw_write(w, label);
  dw_colour(w, colour_attr(colours, bars));
  dw_putc(w, ' ');
  dw_decimal(w, b.percent, 3);  // " %3d% ", two rows a node
  dw_write(w, "% ");
  dw_colour(w, colour_attr(colours, colour::usageaxis));
  dw_write(w, "\xB3");
  dw_colour(w, colour_attr(colours, bars));
  dw_repeat(w, fill, b.length);
  // Bar and blanks together take a constant width, and a full bar still leaves one blank. This
  // relies on node_usage_bar capping the length, which keeps the count from going below 1.
  dw_repeat(w, ' ', node_usage_full_bar + 1 - b.length);
  dw_colour(w, colour_attr(colours, colour::usagelabsides));
  dw_write(w, " ");
  usage_line_end(colours, w);
}

void row_pair(const ColourTable& colours, DisplayWriter& w, const UsageTables& usage,
              const char* average_label, const char* peak_label, int row, int days, int nodes) {
  // 64 bits, since 24 values of 32 bits could overflow a 32-bit sum.
  int64_t sum = 0;
  int32_t peak = 0;
  for (int h = 0; h < 24; ++h) {
    sum += usage.totals[row][h];
    if (usage.totals[row][h] > peak) peak = usage.totals[row][h];
  }
  // Lower half blocks for the average and upper ones for the peak underneath make the two bars
  // touch where the rows meet.
  usage_row(colours, w, average_label, colour::usageevenbars, 0xDC,
            node_usage_bar(static_cast<int32_t>(sum / 24), days, nodes));
  usage_row(colours, w, peak_label, colour::usageoddbars, 0xDF, node_usage_bar(peak, days, nodes));
}

}  // namespace

// Sixty minutes per day and node count as 100 percent, or 52 cells. For 90 minutes over 2 days on
// 1 node, 9050 / 60 = 150 and 150 / 2 = 75 percent; 4706 / 60 = 78 and 78 / 2 = 39 cells. Only the
// length is capped, so the figure can exceed 100.
NodeUsageBar node_usage_bar(int32_t minutes, int days, int nodes) {
  if (days < 1 || nodes < 1) return {0, 0};
  int64_t v = minutes;
  int64_t percent = ((v * 100 + 50) / 60) / days / nodes;
  int64_t length = ((v * 52 + 26) / 60) / days / nodes;
  if (length > node_usage_full_bar) length = node_usage_full_bar;
  if (length < 0) length = 0;
  return {percent, static_cast<int>(length)};
}

void write_node_usage(const ConfigRecord& config, const ColourTable& colours, UsageTables& usage,
                      const char* dir, int report) {
  const ReportEntry& entry = report_table[report];
  ReportFile file(dir, entry.file, entry.title, config.repflags, config.timeout, colours);
  if (!file.ok()) return;
  DisplayWriter& w = file.writer;
  // The count returned, not the 7 asked for, appears in the subtitle and divides the totals; at
  // zero, node_usage_bar gives empty bars.
  int days = load_usage(config, usage, 7);
  int nodes = usage_node_count(config, usage);

  char subtitle[64];
  std::snprintf(subtitle, sizeof subtitle, "(Last %2d Days)", days);
  usage_box_top(colours, w);
  usage_title_line(config, colours, w, 30, subtitle, entry.title);
  usage_box_rule(colours, w);

  line_start(colours, w);
  dw_colour(w, colour_attr(colours, colour::usagesubtitle));
  dw_repeat(w, ' ', 29);
  dw_colour(w, colour_attr(colours, colour::usageevenbars));
  dw_write(w, "\xDB\xDB\xDB");
  dw_colour(w, colour_attr(colours, colour::usagesubtitle));
  dw_write(w, " = Average Usage    ");
  dw_colour(w, colour_attr(colours, colour::usageoddbars));
  dw_write(w, "\xDB\xDB\xDB");
  dw_colour(w, colour_attr(colours, colour::usagesubtitle));
  dw_write(w, " = Peak Usage  ");
  usage_line_end(colours, w);

  line_start(colours, w);
  dw_colour(w, colour_attr(colours, colour::usagesubtitle));
  dw_repeat(w, ' ', 70);
  usage_line_end(colours, w);

  for (int n = 1; n <= nodes; ++n) {
    char label[24];
    // Nine columns up to node 999, like the other labels; a fourth digit would shift the rest of
    // the row.
    std::snprintf(label, sizeof label, " Node%3d ", n);
    row_pair(colours, w, usage, label, "         ", n, days, 1);
  }
  // Row 0 is also divided by the node count: 90 minutes in one day on 2 nodes show as 75 percent.
  row_pair(colours, w, usage, " System  ", " Overall ", 0, days, nodes);

  line_start(colours, w);
  dw_colour(w, colour_attr(colours, colour::usagelabsides));
  // 9 columns of label and 6 of figure, so that the corner falls under the vertical axis.
  dw_repeat(w, ' ', 15);
  dw_colour(w, colour_attr(colours, colour::usageaxis));
  dw_putc(w, box::up_right);
  dw_repeat(w, box::horizontal, 52);
  dw_colour(w, colour_attr(colours, colour::usagelabsides));
  dw_write(w, "  ");
  usage_line_end(colours, w);

  line_start(colours, w);
  dw_colour(w, colour_attr(colours, colour::usagelabsides));
  dw_repeat(w, ' ', 15);
  dw_colour(w, colour_attr(colours, colour::usagelabbottom));
  dw_write(w, " 0%                                              100%  ");
  usage_line_end(colours, w);

  usage_box_bottom(colours, w);
}

}  // namespace tarvex
