/*
 * Runs the clock check twice under a fake clock and compares the whole log, once at a level that
 * keeps its line and once at one that drops it.
 */
#include "run/clock_sync.h"

#include <gtest/gtest.h>

#include <string>

#include "log/log_writer.h"
#include "test_support.h"

namespace tarvex {
namespace {

class ClockSyncTest : public test::InTempDir {
 protected:
  void TearDown() override {
    log_close(&run_log);
    test::InTempDir::TearDown();
  }
  std::string run_at_level(int16_t level) {
    EXPECT_NE(log_open(&run_log, "run.log", "TVX ", 0, level, "!+?*$-#: "), nullptr);
    clock_sync();
    // The second call shows that each check starts a line of its own.
    clock_sync();
    log_end(&run_log, "Tarvex", 0);
    log_close(&run_log);
    return test::read_file("run.log");
  }
};

TEST_F(ClockSyncTest, LogsBothClocksOnOneDetailLine) {
  test::set_fake_clock(1995, 6, 5, 9, 41, 7);
  // Both readings are 34867 seconds, hence Diff 0; %2u pads the hour with a blank.
  const std::string line = "  05 Jun 09:41:07 TVX  Diff 0 DOS:  9:41:07 CMOS:  9:41:07\r\n";
  EXPECT_EQ(test::show_bytes(run_at_level(8)),
            test::show_bytes(line + line + "+ 05 Jun 09:41:07 TVX  End, Tarvex (0)\r\n\r\n"));
}

TEST_F(ClockSyncTest, DetailLineIsLeftOutAtTheDefaultLevel) {
  test::set_fake_clock(1995, 6, 5, 23, 59, 59);
  EXPECT_EQ(run_at_level(5), "+ 05 Jun 23:59:59 TVX  End, Tarvex (0)\r\n\r\n");
}

}  // namespace
}  // namespace tarvex
