#include "reports/usage_graphs.h"

#include <cstdio>

#include "config/config_record.h"
#include "display/display_writer.h"
#include "display/report_file.h"
#include "display/report_frame.h"
#include "io/console.h"
#include "log/log_writer.h"
#include "recording/usage_file.h"
#include "reports/usage_frame.h"

namespace tarvex {

namespace {

// ReportTable rows 7..9 hold the system graphs 1..3.

int graph_period(const ConfigRecord& config, int graph) {
  switch (graph) {
    case 1: return config.usagedays1;
    case 2: return config.usagedays2;
    case 3: return config.usagedays3;
  }
  return 0;
}

const char* graph_title(const ConfigRecord& config, int graph) {
  switch (graph) {
    case 1: return config.usagetitle1;
    case 2: return config.usagetitle2;
  }
  return config.usagetitle3;
}

void draw_bar_row(const ColourTable& colours, DisplayWriter& w, const UsageGraphRow& row) {
  usage_margin(colours, w);
  dw_write(w, "\xB3");
  dw_colour(w, colour_attr(colours, colour::usagelabsides));
  dw_putc(w, ' ');
  dw_decimal(w, row.label, 3);  // " %3d", in every row of every graph
  dw_putc(w, '%');
  if (row.average_mark) {
    dw_colour(w, colour_attr(colours, colour::usageavgind));
    dw_write(w, "<* ");
  } else {
    dw_colour(w, colour_attr(colours, colour::usageaxis));
    dw_write(w, " \xB3 ");
  }
  dw_colour(w, colour_attr(colours, colour::usageevenbars));
  for (int h = 0; h < 24; ++h) {
    bool even = h % 2 == 0;
    switch (row.cells[h]) {
      case UsageCell::bar:
        dw_colour(w, colour_attr(colours, even ? colour::usageevenbars : colour::usageoddbars));
        dw_write(w, even ? "\xDB\xDB" : "\xDE\xDB\xDD");
        break;
      case UsageCell::peak:
        dw_colour(w, colour_attr(colours, even ? colour::usageevenbars : colour::usageoddbars));
        dw_write(w, even ? "\xC4\xC4" : " \xC4 ");
        break;
      case UsageCell::space: dw_write(w, even ? "  " : "   "); break;
    }
    if (h == 11) dw_putc(w, ' ');
  }
  dw_putc(w, ' ');
  usage_line_end(colours, w);
}

void draw_usage_graph(const ConfigRecord& config, const ColourTable& colours, DisplayWriter& w,
                      const UsageGraphShape& shape, int days, int node, const char* title) {
  char subtitle[64];
  if (node)
    std::snprintf(subtitle, sizeof subtitle, "(%2d Days/Node%3d)", days, node);
  else
    std::snprintf(subtitle, sizeof subtitle, "(Last %2d Days)", days);
  usage_box_top(colours, w);
  usage_title_line(config, colours, w, node ? 27 : 30, subtitle, title);
  usage_box_rule(colours, w);

  for (int i = 0; i < shape.rows; ++i) draw_bar_row(colours, w, shape.row[i]);

  // The attribute-3 code at the start of these two lines is text: the
  // writer's remembered colour stays what it was.
  dw_write(w, "\x16\x01\x03   ");
  dw_colour(w, colour_attr(colours, colour::usageborder));
  dw_write(w, "\xB3      ");
  dw_colour(w, colour_attr(colours, colour::usageaxis));
  frame_bar(w, box::up_right, 62, ' ');
  usage_line_end(colours, w);

  dw_write(w, "\x16\x01\x03   ");
  dw_colour(w, colour_attr(colours, colour::usageborder));
  dw_write(w, "\xB3");
  dw_colour(w, colour_attr(colours, colour::usagelabbottom));
  dw_write(w, config.usagehrs);
  usage_line_end(colours, w);
  usage_box_bottom(colours, w);
}

}  // namespace

int usage_graph_rows(int16_t usagelines) { return usagelines < 5 || usagelines > 50 ? 16 : usagelines; }

void shape_usage_graph(int32_t possible, const int32_t totals[24], int32_t* peaks, int rows,
                       UsageGraphShape* shape) {
  int32_t maximum = 0;
  int64_t sum = 0;
  for (int h = 0; h < 24; ++h) {
    if (totals[h] > maximum) maximum = totals[h];
    if (peaks && peaks[h] > maximum) maximum = peaks[h];
    sum += totals[h];
  }
  // The tallest column must exceed the top row's threshold to reach it.
  if (maximum > 1) --maximum;
  int64_t average = sum / 24;
  shape->maximum = maximum;
  shape->average = static_cast<int32_t>(average);
  shape->rows = rows;

  for (int i = 0; i < rows; ++i) {
    int r = rows - i;
    UsageGraphRow& row = shape->row[i];
    auto threshold = static_cast<int64_t>((static_cast<double>(r) / rows) * maximum);
    row.label = static_cast<int64_t>((static_cast<double>(maximum) / possible) * ((r + 0.4) / rows) * 100);
    row.average_mark = threshold < average;
    if (row.average_mark) average = 0;
    for (int h = 0; h < 24; ++h) {
      if (threshold < totals[h]) {
        row.cells[h] = UsageCell::bar;
      } else if (peaks && threshold < peaks[h]) {
        row.cells[h] = UsageCell::peak;
        peaks[h] = 0;
      } else {
        row.cells[h] = UsageCell::space;
      }
    }
  }
}

void write_usage_graph(const ConfigRecord& config, const ColourTable& colours, UsageTables& usage,
                       const char* dir, int graph, int node, bool plus) {
  int period = graph_period(config, graph);
  if (period == 0) return;
  int rows = usage_graph_rows(config.usagelines);

  int days = load_usage(config, usage, period);
  int64_t possible = static_cast<int64_t>(days) * 60;
  if (node == 0) possible *= usage_node_count(config, usage);
  if (possible < 1) return;

  char name[32];
  const ReportEntry& entry = report_table[report_row::usage1 + graph - 1];
  const char* file = entry.file;
  if (node) {
    std::snprintf(name, sizeof name, "tx_%02Xu%d.bbs", static_cast<unsigned>(node), graph);
    file = name;
  }
  ReportFile report(dir, file, entry.title, config.repflags, config.timeout, colours);
  if (!report.ok()) return;
  DisplayWriter& w = report.writer;

  UsageGraphShape shape{};
  shape_usage_graph(static_cast<int32_t>(possible), usage.totals[node], plus ? usage.peaks[node] : nullptr,
                    rows, &shape);
  draw_usage_graph(config, colours, w, shape, days, node, graph_title(config, graph));
}

void write_usage_graphs(const ConfigRecord& config, const ColourTable& colours, UsageTables& usage,
                        const char* dir, bool per_node, bool plus) {
  if (!per_node) {
    con_out("\xFE * System\n");
    log_full(&run_log, "-* System");
    for (int g = 1; g <= 3; ++g) write_usage_graph(config, colours, usage, dir, g, 0, plus);
    return;
  }
  int nodes = usage_node_count(config, usage);
  for (int n = 1; n <= nodes; ++n) {
    con_out("\xFE * Node %d\n", n);
    log_full(&run_log, "-* Node %d", n);
    for (int g = 1; g <= 3; ++g) write_usage_graph(config, colours, usage, dir, g, n, plus);
  }
}

}  // namespace tarvex
