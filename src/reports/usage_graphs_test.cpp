#include "reports/usage_graphs.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/config_record.h"

namespace tarvex {
namespace {

// A column of a graph, top row first: '#' bar, '+' peak mark, ' ' nothing.
std::string column(const UsageGraphShape& s, int hour) {
  std::string c;
  for (int i = 0; i < s.rows; ++i) {
    switch (s.row[i].cells[hour]) {
      case UsageCell::bar: c += '#'; break;
      case UsageCell::peak: c += '+'; break;
      case UsageCell::space: c += ' '; break;
    }
  }
  return c;
}

struct ShapeCase {
  const char* name;
  int32_t possible;
  int rows;
  std::map<int, int32_t> totals;  // hours not named are 0, unless `fill`
  int32_t fill;
  std::map<int, int32_t> peaks;  // empty: no "+" option
  int32_t want_maximum;
  int want_mark_row;  // index from the top; -1 none
  int64_t want_top_label;
  int64_t want_bottom_label;
  std::map<int, std::string> want_columns;
  std::map<int, int32_t> want_peaks_after;
};

TEST(UsageGraphShape, BarsMarksAndLabels) {
  const ShapeCase cases[] = {
      {"all totals 0", 60, 5, {}, 0, {}, 0, -1, 0, 0, {{0, "     "}, {13, "     "}}, {}},
      {"a single total of 1 stays the maximum",
       60,
       5,
       {{7, 1}},
       0,
       {},
       1,
       -1,
       1,
       0,
       {{7, " ####"}, {6, "     "}},
       {}},
      // thresholds 49 39 29 19 9
      {"an hour equal to the maximum fills every row",
       60,
       5,
       {{3, 50}, {4, 20}},
       0,
       {},
       49,
       -1,
       88,
       22,
       {{3, "#####"}, {4, "   ##"}},
       {}},
      // thresholds 240 192 144 96 48; average 2380 / 24 = 99
      {"average mark on the highest row below it",
       6000,
       5,
       {{0, 241}},
       93,
       {},
       240,
       3,
       4,
       1,
       {{0, "#####"}, {1, "    #"}},
       {}},
      {"average above every threshold marks the top row", 600, 5, {}, 10, {}, 9, 0, 1, 0, {{5, "#####"}}, {}},
      {"16 rows with the maximum equal to possible",
       60,
       16,
       {{0, 61}},
       0,
       {},
       60,
       -1,
       102,
       8,
       {{0, "################"}},
       {}},
      {"a peak above the bar is marked once, on its highest row",
       300,
       5,
       {{2, 10}, {3, 30}},
       0,
       {{2, 50}, {3, 30}},
       49,
       -1,
       17,
       4,
       {{2, "+   #"}, {3, "  ###"}},
       {{2, 0}, {3, 30}}},
      {"peaks set the scale", 100, 5, {{0, 10}}, 0, {{0, 61}}, 60, -1, 64, 16, {{0, "+    "}}, {{0, 0}}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t totals[24];
    int32_t peaks[24] = {};
    for (int h = 0; h < 24; ++h) totals[h] = c.fill;
    for (auto [h, v] : c.totals) totals[h] = v;
    for (auto [h, v] : c.peaks) peaks[h] = v;
    UsageGraphShape s;
    shape_usage_graph(c.possible, totals, c.peaks.empty() ? nullptr : peaks, c.rows, &s);
    EXPECT_EQ(s.maximum, c.want_maximum);
    EXPECT_EQ(s.rows, c.rows);
    int marks = 0;
    for (int i = 0; i < s.rows; ++i) {
      if (s.row[i].average_mark) {
        ++marks;
        EXPECT_EQ(i, c.want_mark_row);
      }
    }
    EXPECT_EQ(marks, c.want_mark_row < 0 ? 0 : 1);
    EXPECT_EQ(s.row[0].label, c.want_top_label);
    EXPECT_EQ(s.row[s.rows - 1].label, c.want_bottom_label);
    for (const auto& [h, want] : c.want_columns) EXPECT_EQ(column(s, h), want) << "hour " << h;
    for (auto [h, v] : c.want_peaks_after) EXPECT_EQ(peaks[h], v) << "hour " << h;
  }
}

TEST(UsageGraphShape, AllLabelsOfAnEmptyGraphAreZero) {
  int32_t totals[24] = {};
  UsageGraphShape s;
  shape_usage_graph(5400, totals, nullptr, 18, &s);
  for (int i = 0; i < 18; ++i) EXPECT_EQ(s.row[i].label, 0) << "row " << i;
}

// The run stores the corrected setting (UsageRun.UsageLinesOutOfRangeBecome16AndAreSaved).
TEST(UsageGraphRows, OutOfRangeBecomes16) {
  const std::pair<int16_t, int> cases[] = {{4, 16}, {51, 16}, {5, 5}, {50, 50}, {-3, 16}};
  for (auto [setting, want] : cases) EXPECT_EQ(usage_graph_rows(setting), want) << setting;
}

}  // namespace
}  // namespace tarvex
