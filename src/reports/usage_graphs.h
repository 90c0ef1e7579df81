// Letters u and o: bar graphs of line usage per clock hour.
#pragma once

#include <cstdint>

#include "config/config_record.h"

namespace tarvex {

struct UsageTables;

void write_usage_graphs(const ConfigRecord& config, const ColourTable& colours, UsageTables& usage,
                        const char* dir, bool per_node, bool plus);

// Graph 1..3 of node `node` (0 the whole system) into its own file.
void write_usage_graph(const ConfigRecord& config, const ColourTable& colours, UsageTables& usage,
                       const char* dir, int graph, int node, bool plus);

// The row count to draw for `usagelines`: 16 when it is outside 5..50 (the
// run stores that correction in the state file).
int usage_graph_rows(int16_t usagelines);

constexpr int usage_graph_max_rows = 50;

enum class UsageCell : uint8_t { space, bar, peak };

struct UsageGraphRow {
  int64_t label;  // percent of the possible minutes; may exceed three digits
  bool average_mark;
  UsageCell cells[24];
};

// The bars of one graph, worked out before any byte is drawn.  row[0] is
// the top row.
struct UsageGraphShape {
  int32_t maximum;
  int32_t average;
  int rows;
  UsageGraphRow row[usage_graph_max_rows];
};

struct DisplayWriter;

// The bar rows of `shape`, a line each.
void draw_usage_bars(const ColourTable& colours, DisplayWriter& w, const UsageGraphShape& shape);

// Works out a graph from its 24 hourly totals over `possible` minutes.
// With `peaks` (the "+" option) the scale also covers them and every peak
// drawn as a mark is cleared, so it is marked once.  `possible` must be at
// least 1 and `rows` within 1..usage_graph_max_rows.
void shape_usage_graph(int32_t possible, const int32_t totals[24], int32_t* peaks, int rows,
                       UsageGraphShape* shape);

}  // namespace tarvex
