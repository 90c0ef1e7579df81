/*
 * Runs node_usage_bar over a table of sums, days and nodes and compares both results, including
 * empty divisors and minutes beyond the possible range.
 */
#include "reports/node_usage.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

TEST(NodeUsageBar, PercentAndLength) {
  struct Case {
    const char* name;
    int32_t minutes;
    int days;
    int nodes;
    int64_t want_percent;
    int want_length;
  };
  // A peak sum of 210 over 7 days is half of 7 * 60 = 420 minutes: 50%, 26 of 52. Three nodes
  // share 1260 minutes, which gives 16% and 8.
  const Case cases[] = {
      // 30 minutes in two hours on each of 7 days: sum 420, average 17, peak 210
      {"average of a week", 17, 7, 1, 4, 2},
      {"peak of a week", 210, 7, 1, 50, 26},
      {"system average of three nodes", 17, 7, 3, 1, 0},
      {"system peak of three nodes", 210, 7, 3, 16, 8},
      {"always online reads 100% with a full bar", 420, 7, 1, 100, 52},
      {"a bar above 52 is cut to 52", 1000, 7, 1, 238, 52},
      {"a single day", 30, 1, 1, 50, 26},
      {"no day read", 210, 0, 1, 0, 0},
      {"no node", 210, 7, 0, 0, 0},
      {"negative minutes from a damaged file draw no bar", -600, 1, 1, -999, 0},
  };
  for (const Case& c : cases) {
    // Names the failing case, as all share the two checks below.
    SCOPED_TRACE(c.name);
    NodeUsageBar b = node_usage_bar(c.minutes, c.days, c.nodes);
    EXPECT_EQ(b.percent, c.want_percent);
    EXPECT_EQ(b.length, c.want_length);
  }
}

}  // namespace
}  // namespace tarvex
