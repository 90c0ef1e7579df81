#include "run/run_sequence.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

// The compiler pads a one-digit day with a blank.
TEST(BuildDate, DayAlwaysHasTwoDigits) {
  EXPECT_EQ(build_date("Jun  5 2026"), "Jun 05 2026");
  EXPECT_EQ(build_date("Dec 22 2026"), "Dec 22 2026");
  EXPECT_EQ(build_date("Jan  1 2027"), "Jan 01 2027");
}

}  // namespace
}  // namespace tarvex
