/*
 * Pins the day-number arithmetic, the splitting of seconds, stamp differences and the printed form
 * of a stamp. The pure conversions need no set-up, while the StampTest cases replace the
 * platform's clock or console hooks. Printed text gathers in one shared string, which has to be
 * cleared before each stamp is checked.
 */
#include "calendar/calendar.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace tarvex {
namespace {

struct DateCase {
  int year, month, day;
  DayNumber number;
};

// Known day numbers, including the number skipped at every New Year of a
// year divisible by four and 29 February sharing 1 March's number.
TEST(DayNumber, MatchesKnownDates) {
  const DateCase cases[] = {
      {1995, 1, 1, 728674},   {1995, 3, 1, 728733}, {2000, 1, 1, 730501},
      {1991, 12, 31, 727577}, {1992, 1, 1, 727579}, {1992, 3, 1, 727638},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(day_number(c.year, c.month, c.day), c.number) << c.year << "-" << c.month << "-" << c.day;
    uint16_t y;
    uint8_t m, d;
    day_to_date(c.number, &y, &m, &d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
  }
  // Stands apart from the table because it does not convert back: 727080 + 498 + 31 + 29 is
  // 727638, which day_to_date reads as 1 March.
  EXPECT_EQ(day_number(1992, 2, 29), 727638);
}

TEST(DayNumber, DayToDateInvertsEveryOtherDate) {
  // The range takes in 2100, which the day numbers treat as a leap year.
  for (int y = 1980; y <= 2110; ++y) {
    for (int m = 1; m <= 12; ++m) {
      // February stops at 28 because the 29th has no number of its own.
      static const int len[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      for (int d = 1; d <= len[m]; ++d) {
        uint16_t yy;
        uint8_t mm, dd;
        day_to_date(day_number(y, m, d), &yy, &mm, &dd);
        // ASSERT stops at the first wrong date instead of reporting thousands.
        ASSERT_EQ(yy, y);
        ASSERT_EQ(mm, m);
        ASSERT_EQ(dd, d);
      }
    }
  }
}

TEST(SecsToHms, SplitsSeconds) {
  uint8_t h, m, s;
  secs_to_hms(86399, &h, &m, &s);
  EXPECT_EQ(h, 23);
  EXPECT_EQ(m, 59);
  EXPECT_EQ(s, 59);
  secs_to_hms(0, &h, &m, &s);
  EXPECT_EQ(h + m + s, 0);
}

TEST(StampElapsed, CountsAcrossDaysAndBackwards) {
  DayTime a{727577, 86000};
  DayTime b{727579, 100};  // New Year 1992: one number skipped
  // The dates are neighbours but their numbers differ by 2, so the result is 86900 seconds, not
  // 500.
  EXPECT_EQ(stamp_elapsed(a, &b), 2 * 86400 + 100 - 86000);
  EXPECT_EQ(stamp_elapsed(b, &a), -(2 * 86400 + 100 - 86000));
}

class StampTest : public test::InTempDir {};

TEST_F(StampTest, NowReadsTheClock) {
  test::set_fake_clock(1995, 3, 1, 13, 30, 15);
  DayTime t;
  stamp_now(&t);
  EXPECT_EQ(t.day, 728733);
  EXPECT_EQ(t.secs, 13 * 3600 + 30 * 60 + 15);
  // With no second stamp the current clock is read, and counting from midnight of the same day
  // gives the seconds of the day.
  EXPECT_EQ(stamp_elapsed(DayTime{728733, 0}), t.secs);
}

// Global because the console hook is a plain function with no argument to carry a destination.
std::string printed;
void capture(int stream, const void* buf, uint64_t n) {
  if (stream == 1) printed.append(static_cast<const char*>(buf), n);
}

TEST_F(StampTest, PrintShowsDayFirstOrNone) {
  platform.console_write = capture;
  // Bytes as they are, even when the tests run on a terminal.
  platform.console_text = [](int) { return ConsoleText::bytes; };
  // 730501 is 1 January 2000; adding 364, not 365, reaches 31 December because 29 February shares
  // a number.
  const struct {
    DayTime t;
    const char* text;
  } cases[] = {
      {{728733, 13 * 3600 + 30 * 60 + 15}, "Date  1/ 3/1995 Time 13:30:15"},
      {{730501 + 364, 86399}, "Date 31/12/2000 Time 23:59:59"},
      {{728733, 0}, "None"},  // midnight
      {{0, 500}, "None"},
  };
  for (const auto& c : cases) {
    printed.clear();
    stamp_print(c.t);
    EXPECT_EQ(printed, c.text);
  }
}

}  // namespace
}  // namespace tarvex
