#include "reports/node_usage.h"

#include <cstdio>

#include "config/config_record.h"
#include "display/display_writer.h"
#include "display/report_file.h"
#include "recording/usage_file.h"
#include "run/console.h"

namespace tarvex {

namespace {

void line_start() {
  dw_colour(3);
  dw_write("   ");
  dw_colour(colour_attr(colour::usageborder));
  dw_write("\xB3");
}

void line_end() {
  dw_colour(colour_attr(colour::usageborder));
  dw_write("\xB3");
  dw_colour(colour_attr(colour::usageshadow));
  dw_write("\xB0\xB0");
  dw_newline();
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
  line_end();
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
  Stream* s = open_report(dir, entry.file, entry.title);
  if (!s) {
    con_out("\n");
    return;
  }
  int days = load_usage(7);
  int nodes = usage_node_count();

  report_begin(s, config.repflags);
  dw_colour(3);
  dw_write("   ");
  dw_colour(colour_attr(colour::usageborder));
  dw_write("\xDA\x19\xC4\x46\xBF");
  dw_newline();

  line_start();
  dw_colour(colour_attr(colour::usagebbs));
  dw_printf(" %-30s ", config.bbsname);
  dw_colour(colour_attr(colour::usagesubtitle));
  dw_printf("(Last %2d Days)", days);
  dw_colour(colour_attr(colour::usagetitle));
  dw_printf(" %22s ", entry.title);
  dw_colour(colour_attr(colour::usageborder));
  dw_write("\xB3");
  dw_newline();

  dw_colour(3);
  dw_write("   ");
  dw_colour(colour_attr(colour::usageborder));
  dw_write("\xC3\x19\xC4\x46\xB4");
  dw_colour(colour_attr(colour::usageshadow));
  dw_write("\xB0\xB0");
  dw_newline();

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
  line_end();

  line_start();
  dw_colour(colour_attr(colour::usagesubtitle));
  dw_repeat(' ', 70);
  line_end();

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
  dw_putc(0xC0);
  dw_repeat(0xC4, 52);
  dw_colour(colour_attr(colour::usagelabsides));
  dw_write("  ");
  line_end();

  line_start();
  dw_colour(colour_attr(colour::usagelabsides));
  dw_repeat(' ', 15);
  dw_colour(colour_attr(colour::usagelabbottom));
  dw_write(" 0%                                              100%  ");
  line_end();

  dw_colour(3);
  dw_write("   ");
  dw_colour(colour_attr(colour::usageborder));
  dw_write("\xC0\x19\xC4\x46\xD9");
  dw_colour(colour_attr(colour::usageshadow));
  dw_write("\xB0\xB0");
  dw_newline();

  dw_colour(colour_attr(colour::resetcolour));
  dw_repeat(' ', 6);
  dw_colour(colour_attr(colour::usageshadow));
  dw_repeat(0xB0, 71);
  dw_newline();
  report_end(s, config.repflags);
}

}  // namespace tarvex
