/*
 * Tests the usage graphs in two stages, working out and drawing. The shape tests feed hourly
 * totals and peaks to shape_usage_graph and check scale, labels, average mark and cells. The
 * drawing tests send the same shapes through draw_usage_bars, which copies the packed bytes of a
 * repeated row, and through a plain cell-by-cell drawing, and require both files to match byte for
 * byte under several colour tables. Their shapes come from rows written as text or from a fixed
 * random sequence. The last test checks the bounds of the row count.
 */
#include "reports/usage_graphs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "display/display_writer.h"
#include "platform/stream.h"
#include "reports/usage_frame.h"
#include "test_support.h"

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

// One graph with its expected results. The maps of wanted columns and peaks name only the hours to
// compare; a case says nothing about the others.
struct ShapeCase {
  const char* name;
  int32_t possible;
  int rows;
  std::map<int, int32_t> totals;  // hours not named are 0, unless `fill`
  int32_t fill;
  std::map<int, int32_t> peaks;  // empty: no "+" option
  // The scale after shape_usage_graph has taken 1 off a maximum above 1: a highest value of 50
  // gives 49, while 1 stays 1.
  int32_t want_maximum;
  // One index is enough, because the average is zeroed once it is marked and no later threshold is
  // below 0.
  int want_mark_row;  // index from the top; -1 none
  int64_t want_top_label;
  int64_t want_bottom_label;
  std::map<int, std::string> want_columns;
  std::map<int, int32_t> want_peaks_after;
};

TEST(UsageGraphShape, BarsMarksAndLabels) {
  // Peaks traced for the case with thresholds 49 39 29 19 9: hour 2 has total 10 and peak 50, so
  // the top row gets the mark (49 < 50), the peak is cleared, and only the bottom row gets a bar
  // (9 < 10), giving "+   #". Hour 3 has total and peak both 30; the bar is tested first, so its
  // peak is never drawn and keeps its value.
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
    // The fill goes in first so that the hours named in the case override it.
    for (int h = 0; h < 24; ++h) totals[h] = c.fill;
    for (auto [h, v] : c.totals) totals[h] = v;
    for (auto [h, v] : c.peaks) peaks[h] = v;
    UsageGraphShape s;
    // An empty map becomes a null pointer, not 24 zeros, because null is what turns peaks off. The
    // array is rebuilt for each case since the call clears the peaks it marks.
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
    // The check inside the loop passes when no row is marked at all, so the count is needed to
    // catch a missing mark.
    EXPECT_EQ(marks, c.want_mark_row < 0 ? 0 : 1);
    EXPECT_EQ(s.row[0].label, c.want_top_label);
    EXPECT_EQ(s.row[s.rows - 1].label, c.want_bottom_label);
    for (const auto& [h, want] : c.want_columns) EXPECT_EQ(column(s, h), want) << "hour " << h;
    for (auto [h, v] : c.want_peaks_after) EXPECT_EQ(peaks[h], v) << "hour " << h;
  }
}

// With a maximum of 0 every label is 0 times something; `possible` still has to be nonzero, as it
// is the divisor.
TEST(UsageGraphShape, AllLabelsOfAnEmptyGraphAreZero) {
  int32_t totals[24] = {};
  UsageGraphShape s;
  shape_usage_graph(5400, totals, nullptr, 18, &s);
  for (int i = 0; i < 18; ++i) EXPECT_EQ(s.row[i].label, 0) << "row " << i;
}

// The bar rows drawn the plain way, a writer call a cell and every line
// packed whole: what the graphs must come out as.
void draw_bars_cell_by_cell(const ColourTable& colours, DisplayWriter& w, const UsageGraphShape& shape) {
  // Each row must fill the 70 columns of the box: 5 for a label of up to three digits, 3 for the
  // mark, 12 × 2 + 12 × 3 = 60 for the cells, 1 for the gap after hour 11 and 1 before the side.
  for (int i = 0; i < shape.rows; ++i) {
    const UsageGraphRow& row = shape.row[i];
    usage_margin(colours, w);
    dw_write(w, "\xB3");
    dw_colour(w, colour_attr(colours, colour::usagelabsides));
    dw_printf(w, " %3lld%%", static_cast<long long>(row.label));
    if (row.average_mark) {
      dw_colour(w, colour_attr(colours, colour::usageavgind));
      dw_write(w, "<* ");
    } else {
      dw_colour(w, colour_attr(colours, colour::usageaxis));
      dw_write(w, " \xB3 ");
    }
    // Set even if hour 0 is blank, as put_bars does. Blank cells choose no colour of their own and
    // take whatever is in force.
    dw_colour(w, colour_attr(colours, colour::usageevenbars));
    for (int h = 0; h < 24; ++h) {
      const bool even = h % 2 == 0;
      const uint8_t bars = colour_attr(colours, even ? colour::usageevenbars : colour::usageoddbars);
      switch (row.cells[h]) {
        case UsageCell::bar:
          dw_colour(w, bars);
          dw_write(w, even ? "\xDB\xDB" : "\xDE\xDB\xDD");
          break;
        case UsageCell::peak:
          dw_colour(w, bars);
          dw_write(w, even ? "\xC4\xC4" : " \xC4 ");
          break;
        case UsageCell::space: dw_write(w, even ? "  " : "   "); break;
      }
      if (h == 11) dw_putc(w, ' ');
    }
    dw_putc(w, ' ');
    usage_line_end(colours, w);
  }
}

// Rows as text: '#' bar, '+' peak, ' ' nothing; a leading '*' marks the
// average.
UsageGraphShape shape_of(const std::vector<std::pair<int64_t, std::string>>& rows) {
  // The maximum and average stay 0, which does no harm because drawing reads only the row count
  // and the rows.
  UsageGraphShape s{};
  s.rows = static_cast<int>(rows.size());
  for (int i = 0; i < s.rows; ++i) {
    std::string cells = rows[i].second;
    UsageGraphRow& r = s.row[i];
    r.label = rows[i].first;
    r.average_mark = !cells.empty() && cells[0] == '*';
    // The star has to go before the resize, or it would take the place of hour 0 and shift the
    // other cells by one.
    if (r.average_mark) cells.erase(0, 1);
    // Pads short rows with blanks, so a case can stop at its last drawn cell.
    cells.resize(24, ' ');
    for (int h = 0; h < 24; ++h)
      r.cells[h] = cells[h] == '#' ? UsageCell::bar : cells[h] == '+' ? UsageCell::peak : UsageCell::space;
  }
  return s;
}

struct BarColours {
  const char* name;
  uint8_t border, shadow, sides, avgind, axis, even, odd;
};

// The colours as shipped, and those where codes vanish (all alike), merge
// blanks across cells (bars like the axis), take four bytes (0x10) or look
// like the bytes around them (0x20, 0xDB, 0x16, 0x19, 0).
const BarColours bar_colours[] = {
    {"as shipped", 0x09, 0x08, 0x0B, 0x8E, 0x0B, 0x0A, 0x02},
    {"all alike", 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07},
    {"even and odd bars alike", 0x09, 0x08, 0x0B, 0x8E, 0x0C, 0x0A, 0x0A},
    {"bars like the axis and the border", 0x03, 0x03, 0x0B, 0x0E, 0x0A, 0x0A, 0x03},
    {"attribute 0x10 everywhere but the odd bars", 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x02},
    {"bytes of the text as attributes", 0x20, 0x16, 0x19, 0xDB, 0x20, 0x00, 0xC4},
};

void set_bar_colours(ColourTable& t, const BarColours& c) {
  // The fixture reuses one table for all the colour sets, so every entry is reset before the seven
  // under test are filled in.
  for (uint16_t& e : t) e = 0x07;
  t[colour::usageborder] = c.border;
  t[colour::usageshadow] = c.shadow;
  t[colour::usagelabsides] = c.sides;
  t[colour::usageavgind] = c.avgind;
  t[colour::usageaxis] = c.axis;
  t[colour::usageevenbars] = c.even;
  t[colour::usageoddbars] = c.odd;
}

// Draws shapes to a file in the temporary directory and compares the two ways of drawing. Both go
// through draw, so they differ only in the bar rows.
class UsageBarsTest : public test::InTempDir {
 protected:
  // The packed bytes of `shapes` drawn one after another into one file,
  // from a line ending in the colour `before`.
  test::Bytes draw(const std::vector<UsageGraphShape>& shapes, bool cell_by_cell, uint8_t before) {
    Stream* s = stream_open("out.bbs", "wb", Share::deny_all);
    EXPECT_NE(s, nullptr);
    DisplayWriter w;
    EXPECT_EQ(dw_begin(w, s), 1);
    // Gives the writer a known remembered colour before the first row, since that decides whether
    // the row's first colour code is written.
    dw_colour(w, before);
    dw_newline(w);
    for (const UsageGraphShape& shape : shapes) {
      if (cell_by_cell)
        draw_bars_cell_by_cell(colours, w, shape);
      else
        draw_usage_bars(colours, w, shape);
      // Drawn after each graph to show that draw_usage_bars hands the right colour back to the
      // writer. A wrong one would add or drop a code here even if the bar rows matched.
      dw_colour(w, colour_attr(colours, colour::usageborder));  // as the next line starts
      dw_write(w, "\xB3");
      dw_newline(w);
    }
    // The writer is ended while its stream is still open, and the file is read only after the
    // close.
    dw_end(w);
    stream_close(s);
    return test::read_file("out.bbs");
  }

  void expect_as_cell_by_cell(const std::vector<UsageGraphShape>& shapes) {
    for (const BarColours& c : bar_colours) {
      SCOPED_TRACE(c.name);
      set_bar_colours(colours, c);
      // The shadow colour is what a finished row leaves behind, the sides colour is what the label
      // sets last, and 3 is the colour the margin asks for first.
      for (uint8_t before : {c.shadow, c.sides, static_cast<uint8_t>(0x03)}) {
        const test::Bytes want = draw(shapes, true, before);
        const test::Bytes got = draw(shapes, false, before);
        EXPECT_EQ(test::show_bytes(got), test::show_bytes(want))
            << "colour before 0x" << std::hex << int{before};
      }
    }
  }
};

TEST_F(UsageBarsTest, RowsComeOutAsDrawnCellByCell) {
  const std::string full(24, '#'), peaks(24, '+');
  const std::string steps = "# # # # # # # # # # # # ";  // even hours only
  const std::string odd = " # # # # # # # # # # # #";
  // Only the row directly above counts for copying. In the case that differs in its last cell, row
  // 77 copies 88, row 66 is packed afresh because of hour 23, row 55 is packed afresh too although
  // it equals 77, and row 44 copies 55.
  const std::vector<std::pair<const char*, std::vector<std::pair<int64_t, std::string>>>> cases = {
      {"an empty graph: every row a copy, labels apart", {{0, ""}, {0, ""}, {0, ""}, {0, ""}, {0, ""}}},
      {"repeated rows, one differing in its last cell",
       {{88, "  ##  ++"},
        {77, "  ##  ++"},
        {66, "  ##  ++" + std::string(15, ' ') + "#"},
        {55, "  ##  ++"},
        {44, "  ##  ++"}}},
      {"repeated rows, one differing in its first cell",
       {{9, " #######"}, {8, "########"}, {7, " #######"}, {6, " #######"}, {5, " #######"}}},
      {"a bar where the row above has a peak",
       {{4, "+ + +"}, {3, "# + +"}, {2, "# # +"}, {1, "# # #"}, {0, "# # #"}}},
      {"the mark alone tells rows apart",
       {{50, steps}, {40, "*" + steps}, {30, steps}, {20, steps}, {10, steps}}},
      {"even hours and odd hours", {{5, steps}, {4, odd}, {3, steps}, {2, odd}, {1, odd}}},
      {"full rows, peaks and blanks", {{100, peaks}, {90, full}, {80, full}, {70, ""}, {60, peaks}}},
      {"labels of four digits and more repeat their digits",
       {{1111, full}, {99999, full}, {1000, full}, {22222222, full}, {5, full}}},
      {"blanks across the middle gap", {{3, "           # #"}, {2, "          #   #"}, {1, "*           #"}}},
  };
  std::vector<UsageGraphShape> all;
  for (const auto& [name, rows] : cases) {
    SCOPED_TRACE(name);
    const UsageGraphShape shape = shape_of(rows);
    // Each shape is checked alone first, so a failure names its case before the combined run.
    expect_as_cell_by_cell({shape});
    all.push_back(shape);
  }
  // One graph after another, as a run of node graphs draws them: no row is
  // copied from the graph before.
  SCOPED_TRACE("all in one file");
  expect_as_cell_by_cell(all);
}

// Graphs of every height, from the shapes worked out of totals, where most
// rows repeat the one above in the lower part and differ in the upper.
TEST_F(UsageBarsTest, WorkedOutGraphsComeOutAsDrawnCellByCell) {
  // The constant seed gives the same shapes on every run, so a failure can be repeated.
  std::mt19937 random(20240314);
  std::vector<UsageGraphShape> shapes;
  // Covers a single row, the smallest and largest settings of 5 and 50, and the default of 16 with
  // its neighbours.
  for (int rows : {1, 5, 15, 16, 17, 50}) {
    for (int g = 0; g < 12; ++g) {
      int32_t totals[24];
      int32_t peaks[24];
      const int32_t top = 1 + static_cast<int32_t>(random() % 5000);
      for (int h = 0; h < 24; ++h) {
        // Every third graph uses just four heights: 0, a third of top, two thirds and top. Many
        // hours then end on the same row and long stretches of rows repeat. The rest take any
        // value below top.
        totals[h] = g % 3 == 0 ? static_cast<int32_t>(random() % 4) * top / 3
                               : static_cast<int32_t>(random() % static_cast<uint32_t>(top));
        // A peak is never below its total. An equal one stays hidden behind the bar, and a higher
        // one shows if some threshold falls between the two.
        peaks[h] = totals[h] + static_cast<int32_t>(random() % 2000);
      }
      UsageGraphShape s;
      // The added 1 keeps `possible` off zero. Small values give labels far above 100 percent, so
      // long labels are drawn as well.
      shape_usage_graph(1 + static_cast<int32_t>(random() % 9000), totals, g % 2 ? peaks : nullptr, rows, &s);
      shapes.push_back(s);
    }
  }
  expect_as_cell_by_cell(shapes);
}

// The run stores the corrected setting (UsageRun.UsageLinesOutOfRangeBecome16AndAreSaved).
TEST(UsageGraphRows, OutOfRangeBecomes16) {
  // Both limits and the values just outside them, plus a negative one, which the signed setting
  // can hold.
  const std::pair<int16_t, int> cases[] = {{4, 16}, {51, 16}, {5, 5}, {50, 50}, {-3, 16}};
  for (auto [setting, want] : cases) EXPECT_EQ(usage_graph_rows(setting), want) << setting;
}

}  // namespace
}  // namespace tarvex
