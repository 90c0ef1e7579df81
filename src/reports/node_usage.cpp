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

void line_start() {
  usage_margin();
  dw_write("\xB3");
}

// One bar row: `label` is the 9-column name field, `bars` the colour of
// the figure and the bar.
void usage_row(const char* label, int bars, uint8_t fill, NodeUsageBar b) {
  line_start();
  dw_colour(colour_attr(colour::usagelabsides));
  dw_write(label);
  dw_colour(colour_attr(bars));
  dw_printf(" %3lld%% ", static_cast<long long>(b.percent));
  dw_colour(colour_attr(colour::usageaxis));
  dw_write("\xB3");
  dw_colour(colour_attr(bars));
  dw_repeat(fill, b.length);
  dw_repeat(' ', node_usage_full_bar + 1 - b.length);
  dw_colour(colour_attr(colour::usagelabsides));
  dw_write(" ");
  usage_line_end();
}

void row_pair(const char* average_label, const char* peak_label, int row, int days, int nodes) {
  int64_t sum = 0;
  int32_t peak = 0;
  for (int h = 0; h < 24; ++h) {
    sum += UsageTotals[row][h];
    if (UsageTotals[row][h] > peak) peak = UsageTotals[row][h];
  }
  usage_row(average_label, colour::usageevenbars, 0xDC,
            node_usage_bar(static_cast<int32_t>(sum / 24), days, nodes));
  usage_row(peak_label, colour::usageoddbars, 0xDF, node_usage_bar(peak, days, nodes));
}

}  // namespace

NodeUsageBar node_usage_bar(int32_t minutes, int days, int nodes) {
  if (days < 1 || nodes < 1) return {0, 0};
  int64_t v = minutes;
  int64_t percent = ((v * 100 + 50) / 60) / days / nodes;
  int64_t length = ((v * 52 + 26) / 60) / days / nodes;
  if (length > node_usage_full_bar) length = node_usage_full_bar;
  if (length < 0) length = 0;
  return {percent, static_cast<int>(length)};
}

void write_node_usage(const char* dir, int report) {
  const ReportEntry& entry = report_table[report];
  ReportFile file(dir, entry.file, entry.title, config.repflags, config.timeout);
  if (!file.ok()) return;
  int days = load_usage(7);
  int nodes = usage_node_count();

  char subtitle[64];
  std::snprintf(subtitle, sizeof subtitle, "(Last %2d Days)", days);
  usage_box_top();
  usage_title_line(30, subtitle, entry.title);
  usage_box_rule();

  line_start();
  dw_colour(colour_attr(colour::usagesubtitle));
  dw_repeat(' ', 29);
  dw_colour(colour_attr(colour::usageevenbars));
  dw_write("\xDB\xDB\xDB");
  dw_colour(colour_attr(colour::usagesubtitle));
  dw_write(" = Average Usage    ");
  dw_colour(colour_attr(colour::usageoddbars));
  dw_write("\xDB\xDB\xDB");
  dw_colour(colour_attr(colour::usagesubtitle));
  dw_write(" = Peak Usage  ");
  usage_line_end();

  line_start();
  dw_colour(colour_attr(colour::usagesubtitle));
  dw_repeat(' ', 70);
  usage_line_end();

  for (int n = 1; n <= nodes; ++n) {
    char label[24];
    std::snprintf(label, sizeof label, " Node%3d ", n);
    row_pair(label, "         ", n, days, 1);
  }
  row_pair(" System  ", " Overall ", 0, days, nodes);

  line_start();
  dw_colour(colour_attr(colour::usagelabsides));
  dw_repeat(' ', 15);
  dw_colour(colour_attr(colour::usageaxis));
  dw_putc(box::up_right);
  dw_repeat(box::horizontal, 52);
  dw_colour(colour_attr(colour::usagelabsides));
  dw_write("  ");
  usage_line_end();

  line_start();
  dw_colour(colour_attr(colour::usagelabsides));
  dw_repeat(' ', 15);
  dw_colour(colour_attr(colour::usagelabbottom));
  dw_write(" 0%                                              100%  ");
  usage_line_end();

  usage_box_bottom();
}

}  // namespace tarvex
