#include "reports/usage_graphs.h"

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "config/config_record.h"
#include "display/display_writer.h"
#include "display/line_packer.h"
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

// The longest bar row unpacked: the margin and a label of 20 digits, the
// 24 cells with a colour code each, the line end; with room to spare.
constexpr size_t bar_row_max = 320;

// From the start of the line to the label's "%": what usage_margin, the
// side and " %3d%" write.
void put_label(const ColourTable& colours, LinePacker& p, int64_t label) {
  lp_colour(p, 3);
  lp_repeat(p, ' ', 3);
  lp_colour(p, colour_attr(colours, colour::usageborder));
  lp_repeat(p, box::vertical, 1);
  lp_colour(p, colour_attr(colours, colour::usagelabsides));
  char text[24];
  const char* end = std::to_chars(text, text + sizeof text, label).ptr;
  const auto len = static_cast<size_t>(end - text);
  lp_repeat(p, ' ', len < 3 ? 4 - len : 1);  // " %3d"
  lp_write(p, reinterpret_cast<const uint8_t*>(text), len);
  lp_repeat(p, '%', 1);
}

// From the mark to the line end: what follows the label, and what
// usage_line_end writes.
void put_bars(const ColourTable& colours, LinePacker& p, const UsageGraphRow& row) {
  if (row.average_mark) {
    lp_colour(p, colour_attr(colours, colour::usageavgind));
    lp_write(p, reinterpret_cast<const uint8_t*>("<* "), 3);
  } else {
    lp_colour(p, colour_attr(colours, colour::usageaxis));
    lp_write(p, reinterpret_cast<const uint8_t*>(" \xB3 "), 3);
  }
  const uint8_t bars[2] = {colour_attr(colours, colour::usageevenbars),
                           colour_attr(colours, colour::usageoddbars)};
  static constexpr uint8_t bar[2][3] = {{0xDB, 0xDB}, {0xDE, 0xDB, 0xDD}};
  static constexpr uint8_t peak[2][3] = {{0xC4, 0xC4}, {' ', 0xC4, ' '}};
  lp_colour(p, bars[0]);
  for (int h = 0; h < 24; ++h) {
    const int odd = h % 2;
    switch (row.cells[h]) {
      case UsageCell::bar:
        lp_colour(p, bars[odd]);
        lp_write(p, bar[odd], static_cast<size_t>(2 + odd));
        break;
      case UsageCell::peak:
        lp_colour(p, bars[odd]);
        lp_write(p, peak[odd], static_cast<size_t>(2 + odd));
        break;
      case UsageCell::space: lp_repeat(p, ' ', static_cast<size_t>(2 + odd)); break;
    }
    if (h == 11) lp_repeat(p, ' ', 1);
  }
  lp_repeat(p, ' ', 1);
  lp_colour(p, colour_attr(colours, colour::usageborder));
  lp_repeat(p, box::vertical, 1);
  lp_colour(p, colour_attr(colours, colour::usageshadow));
  lp_repeat(p, box::shade, 2);
  lp_write(p, reinterpret_cast<const uint8_t*>("\r\n"), 2);
}

bool same_bars(const UsageGraphRow& a, const UsageGraphRow& b) {
  return a.average_mark == b.average_mark && std::memcmp(a.cells, b.cells, sizeof a.cells) == 0;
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

  draw_usage_bars(colours, w, shape);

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

// A bar row's label leaves the side colour in force, whatever the colour
// before it: the rest of the row is the same for rows with the same mark
// and cells.  The label's "%" ends any run and starts no code, so the rest
// packs alone as it would in the line, and a row like the one above
// copies it packed.
void draw_usage_bars(const ColourTable& colours, DisplayWriter& w, const UsageGraphShape& shape) {
  if (!w.open) return;
  const UsageGraphRow* above = nullptr;
  uint8_t rest[bar_row_max];
  size_t rest_size = 0;
  uint8_t rest_colour = 0;
  for (int i = 0; i < shape.rows; ++i) {
    const UsageGraphRow& row = shape.row[i];
    LinePacker p = lp_begin(w, bar_row_max);
    put_label(colours, p, row.label);
    lp_flush(p);
    if (above && same_bars(*above, row)) {
      std::memcpy(p.o, rest, rest_size);
      p.o += rest_size;
      p.colour = rest_colour;
    } else {
      uint8_t* const from = p.o;
      put_bars(colours, p, row);
      lp_flush(p);
      rest_size = static_cast<size_t>(p.o - from);
      std::memcpy(rest, from, rest_size);
      rest_colour = p.colour;
    }
    lp_end(w, p);
    above = &row;
  }
}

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
