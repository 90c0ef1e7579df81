#include "reports/usage_graphs.h"

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>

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

// A bar row packed as it is built, as the writer would pack it.  Only
// blanks and the label's digits ever run to 4 or more there (a bar, a peak
// or the shade repeats a byte twice at most, and a colour code ends any
// run): blanks are counted and go out together, the digits run by run, the
// rest as it stands.  No byte of a row starts a code but the codes.
struct BarBytes {
  uint8_t bytes[320];  // 24 cells of a code and 3 bytes each, and the rest
  size_t size = 0;
  size_t blanks = 0;   // not yet written
  uint8_t colour = 0;  // in force after them
};

void bar_flush(BarBytes& b) {
  if (b.blanks == 0) return;
  b.size += dw_run_code(' ', b.blanks, b.bytes + b.size);
  b.blanks = 0;
}

void bar_byte(BarBytes& b, uint8_t c) {
  bar_flush(b);
  b.bytes[b.size++] = c;
}

void bar_colour(BarBytes& b, uint8_t attr) {
  if (attr == b.colour) return;
  bar_flush(b);
  b.colour = attr;
  b.size += dw_colour_code(attr, b.bytes + b.size);
}

// From the start of the line to the label's "%": what usage_margin, the
// side and " %3d%" write.  `colour` is the attribute in force before it.
void build_label(const ColourTable& colours, int64_t label, uint8_t colour, BarBytes* b) {
  b->size = 0;
  b->blanks = 0;
  b->colour = colour;
  bar_colour(*b, 3);
  b->blanks += 3;
  bar_colour(*b, colour_attr(colours, colour::usageborder));
  bar_byte(*b, box::vertical);
  bar_colour(*b, colour_attr(colours, colour::usagelabsides));
  char text[24];
  const char* end = std::to_chars(text, text + sizeof text, label).ptr;
  const auto len = static_cast<size_t>(end - text);
  b->blanks += len < 3 ? 4 - len : 1;  // " %3d"
  bar_flush(*b);
  for (const char* p = text; p < end;) {
    const char* q = p;
    while (q < end && *q == *p) ++q;
    b->size += dw_run_code(static_cast<uint8_t>(*p), static_cast<size_t>(q - p), b->bytes + b->size);
    p = q;
  }
  bar_byte(*b, '%');
}

// From the mark to the line end: what follows the label, and what
// usage_line_end writes.  `colour` is the attribute in force before it.
void build_bars(const ColourTable& colours, const UsageGraphRow& row, uint8_t colour, BarBytes* b) {
  b->size = 0;
  b->blanks = 0;
  b->colour = colour;
  if (row.average_mark) {
    bar_colour(*b, colour_attr(colours, colour::usageavgind));
    bar_byte(*b, '<');
    bar_byte(*b, '*');
  } else {
    bar_colour(*b, colour_attr(colours, colour::usageaxis));
    ++b->blanks;
    bar_byte(*b, box::vertical);
  }
  ++b->blanks;
  const uint8_t bars[2] = {colour_attr(colours, colour::usageevenbars),
                           colour_attr(colours, colour::usageoddbars)};
  bar_colour(*b, bars[0]);
  for (int h = 0; h < 24; ++h) {
    const int odd = h % 2;
    switch (row.cells[h]) {
      case UsageCell::bar:  // "\xDB\xDB" even, "\xDE\xDB\xDD" odd
        bar_colour(*b, bars[odd]);
        if (odd) bar_byte(*b, 0xDE);
        bar_byte(*b, 0xDB);
        bar_byte(*b, odd ? 0xDD : 0xDB);
        break;
      case UsageCell::peak:  // "\xC4\xC4" even, " \xC4 " odd
        bar_colour(*b, bars[odd]);
        b->blanks += static_cast<size_t>(odd);
        bar_byte(*b, box::horizontal);
        if (odd)
          ++b->blanks;
        else
          bar_byte(*b, box::horizontal);
        break;
      case UsageCell::space: b->blanks += static_cast<size_t>(2 + odd); break;
    }
    if (h == 11) ++b->blanks;
  }
  ++b->blanks;
  bar_colour(*b, colour_attr(colours, colour::usageborder));
  bar_byte(*b, box::vertical);
  bar_colour(*b, colour_attr(colours, colour::usageshadow));
  bar_byte(*b, box::shade);
  bar_byte(*b, box::shade);
  bar_byte(*b, '\r');
  bar_byte(*b, '\n');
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
// and cells.  The label's "%" ends any run and starts no code, so each
// part packs alone as it would in the line, and a row like the one above
// copies the rest packed.
void draw_usage_bars(const ColourTable& colours, DisplayWriter& w, const UsageGraphShape& shape) {
  const uint8_t sides = colour_attr(colours, colour::usagelabsides);
  const UsageGraphRow* above = nullptr;
  BarBytes label, bars;
  for (int i = 0; i < shape.rows; ++i) {
    const UsageGraphRow& row = shape.row[i];
    build_label(colours, row.label, w.cur_colour, &label);
    dw_put_packed(w, label.bytes, label.size, sides);
    if (!above || !same_bars(*above, row)) build_bars(colours, row, sides, &bars);
    dw_put_packed(w, bars.bytes, bars.size, bars.colour);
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
