/*
 * Runs the waiting and retrying opens on a faked clock and console, so that long waits take no
 * real time and the output can be compared byte by byte. The code under test sleeps through
 * platform.sleep_ms, which moves fake_ms; fake_local_time turns that into the time of day the
 * pauses measure, and on_sleep lets a test release a file in the middle of a wait. A second stream
 * opened deny-all plays the other task. The fakes share globals, which SetUp resets before each
 * test.
 */
#include "io/shared_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "io/console.h"
#include "log/log_writer.h"
#include "test_support.h"

namespace tarvex {
namespace {

// A clock that moves only when the program sleeps, so that waits of many
// seconds take no time and end at a known moment.
int64_t fake_ms;  // since 00:00:00 on 5 June 1995
int sleeps;       // sleep_ms calls
uint32_t last_sleep_ms;
std::string console;
std::function<void()> on_sleep;  // runs after every sleep

void fake_local_time(LocalTime* out) {
  const int64_t secs = fake_ms / 1000;
  *out = {};
  out->year = 95;
  out->mon = 6;
  out->mday = static_cast<int16_t>(5 + secs / 86400);
  out->hour = static_cast<int16_t>(secs % 86400 / 3600);
  out->min = static_cast<int16_t>(secs % 3600 / 60);
  out->sec = static_cast<int16_t>(secs % 60);
}

void fake_sleep(uint32_t ms) {
  fake_ms += ms;
  last_sleep_ms = ms;
  if (++sleeps > 100000) {
    // A pause that never ends would hang the test run.
    std::fprintf(stderr, "the pause did not end\n");
    std::_Exit(1);
  }
  // The clock has already moved when the hook runs, so a hook that tests fake_ms sees the time
  // after this sleep.
  if (on_sleep) on_sleep();
}

void fake_console(int stream, const void* buf, uint64_t n) {
  if (stream == 1) console.append(static_cast<const char*>(buf), n);
}

class SharedFileTest : public test::InTempDir {
 protected:
  void SetUp() override {
    test::InTempDir::SetUp();
    fake_ms = 0;
    sleeps = 0;
    last_sleep_ms = 0;
    console.clear();
    on_sleep = nullptr;
    platform.local_time = fake_local_time;
    platform.sleep_ms = fake_sleep;
    platform.console_write = fake_console;
    // Bytes as they are, even when the tests run on a terminal.
    platform.console_text = [](int) { return ConsoleText::bytes; };
    ASSERT_TRUE(test::write_file("shared.dat", "data"));
  }
  void TearDown() override {
    // A hook may hold references to locals of the test body, which are gone by now, so no later
    // sleep may call it.
    on_sleep = nullptr;
    test::InTempDir::TearDown();
  }
  void at(int h, int m, int s) { fake_ms = (h * 3600 + m * 60 + s) * 1000LL; }
  // Closing comes first because a line still open is kept in memory and would be missing from the
  // file.
  std::string log_text() {
    log_close(&run_log);
    return test::read_file("run.log");
  }
};

TEST_F(SharedFileTest, PauseRunsAcrossMidnight) {
  struct Case {
    int mode;
    int seconds;
    uint32_t slice_ms;  // what one sleep_slice gives away
  };
  const Case cases[] = {{0, 2, 1000}, {0, 10, 1000}, {1, 2, 50}, {2, 10, 50}};
  for (const auto& c : cases) {
    platform.slice_mode = c.mode;
    // One second before midnight: the count starts at 86399 and after two seconds reads 1, which
    // timed_pause takes as 86401, a difference of 2.
    at(23, 59, 59);
    const int64_t start = fake_ms;
    sleeps = 0;
    timed_pause(c.seconds);
    EXPECT_EQ(fake_ms - start, c.seconds * 1000) << "mode " << c.mode;
    EXPECT_EQ(last_sleep_ms, c.slice_ms);
    LocalTime t;
    fake_local_time(&t);
    EXPECT_EQ(t.mday, 6);
  }
}

TEST_F(SharedFileTest, SleepSliceNeverSpins) {
  const struct {
    int mode;
    uint32_t ms;
  } cases[] = {{0, 1000}, {1, 50}, {2, 50}};
  for (const auto& c : cases) {
    platform.slice_mode = c.mode;
    sleep_slice();
    EXPECT_EQ(last_sleep_ms, c.ms) << "mode " << c.mode;
  }
}

TEST_F(SharedFileTest, OpenWithRetryGivesUpAfterTheTimeout) {
  struct Case {
    int16_t timeout;
    bool quiet;
    const char* console;
    int64_t waited_ms;
  };
  // Each round waits 10 seconds, so 3 tries take 30000 ms. The twelve backspaces after "( 1)" are
  // four for the count and eight for "Waiting "; the padded "Timeout" covers all twelve columns.
  // With 0 or -1 the loop is not entered.
  const Case cases[] = {
      {3, false, "Waiting ( 3)\b\b\b\b( 2)\b\b\b\b( 1)\b\b\b\b\b\b\b\b\b\b\b\bTimeout     ", 30000},
      {0, false, "Waiting \b\b\b\b\b\b\b\bTimeout     ", 0},
      {-1, false, "Waiting \b\b\b\b\b\b\b\bTimeout     ", 0},
      {2, true, "", 20000},
  };
  Stream* holder = stream_open("shared.dat", "r+b", Share::deny_all);
  ASSERT_NE(holder, nullptr);
  for (const auto& c : cases) {
    console.clear();
    fake_ms = 0;
    platform.console_on = !c.quiet;
    ASSERT_NE(log_open(&run_log, "run.log", "TVX ", 0, 5, "!+?*$-#: "), nullptr);
    // log_line leaves this line open, so the "? Timeout" of the failed open lands at its end; the
    // "?" is its level and is not printed there.
    log_line(&run_log, "-Writing report");
    EXPECT_EQ(open_with_retry("shared.dat", "rb", Share::deny_none, c.timeout), nullptr);
    EXPECT_EQ(test::show_bytes(console), test::show_bytes(c.console)) << "timeout " << c.timeout;
    EXPECT_EQ(fake_ms, c.waited_ms);
    const std::string log = log_text();
    EXPECT_NE(log.find("TVX  Writing report Timeout"), std::string::npos) << log;
    // The log is opened for appending: a file left over would let the next case find this case's
    // text.
    std::remove("run.log");
  }
  stream_close(holder);
}

// Waiting helps only against another copy's hold: a missing directory
// is reported at once, as with a timeout of 0, not after minutes.
TEST_F(SharedFileTest, OpenWithRetryDoesNotWaitForAMissingDirectory) {
  EXPECT_EQ(open_with_retry("no-such-dir/report.bbs", "wb", Share::deny_all, 10), nullptr);
  EXPECT_EQ(fake_ms, 0);
  EXPECT_EQ(test::show_bytes(console),
            test::show_bytes("Failed: " + std::string(platform.error_text()) + ". "));
}

TEST_F(SharedFileTest, OpenWithRetryTakesTheFileWhenItIsReleased) {
  Stream* holder = stream_open("shared.dat", "r+b", Share::deny_all);
  ASSERT_NE(holder, nullptr);
  on_sleep = [&] {
    // The first retry, at 10000 ms, still meets the holder; the one at 20000 ms is the first after
    // the release. Clearing `holder` keeps later sleeps from closing it twice.
    if (fake_ms >= 15000 && holder) {
      stream_close(holder);
      holder = nullptr;
    }
  };
  Stream* s = open_with_retry("shared.dat", "rb", Share::deny_none, 10);
  ASSERT_NE(s, nullptr);
  stream_close(s);
  EXPECT_EQ(test::show_bytes(console), test::show_bytes("Waiting (10)\b\b\b\b( 9)\b\b\b\b\b\b\b\b\b\b\b\b"));
  EXPECT_EQ(fake_ms, 20000);
}

TEST_F(SharedFileTest, StateFileWaitCountsDownAndTimesOut) {
  struct Case {
    int32_t count;
    bool read_only;  // the access test fails although nobody holds the file
    const char* console;
  };
  // One round as wait_for_state_file prints it: the count before it is lowered, a dash that "\b!"
  // turns into "!", and "\b \b" to wipe that.
  const std::string round2 = "\r! Waiting for another task ( 2) -\b!\b \b";
  const std::string round1 = "\r! Waiting for another task ( 1) -\b!\b \b";
  // nullptr stands for both rounds and the line end, joined in the loop. A count of 0 or less
  // still makes the first try.
  const Case cases[] = {
      {2, false, nullptr},
      {0, false, "\n"},
      {-5, false, "\n"},
  };
  ASSERT_TRUE(test::write_file("tarvex.cfg", "cfg"));
  for (const auto& c : cases) {
    console.clear();
    Stream* holder = nullptr;
    if (c.read_only)
      platform.path_writable = [](const char*) { return false; };
    else
      holder = stream_open("tarvex.cfg", "r+b", Share::deny_all);
    ASSERT_NE(log_open(&run_log, "run.log", "TVX ", 0, 5, "!+?*$-#: "), nullptr);
    EXPECT_EQ(wait_for_state_file("tarvex.cfg", c.count), nullptr);
    const std::string want = c.console ? std::string(c.console) : round2 + round1 + "\n";
    EXPECT_EQ(test::show_bytes(console), test::show_bytes(want)) << "count " << c.count;
    const std::string log = log_text();
    // The time between the date and "TVX" depends on the waits so far, so the two parts are looked
    // for separately.
    EXPECT_NE(log.find("! 05 Jun "), std::string::npos);
    EXPECT_NE(log.find(" TVX  Timeout waiting for another task.\r\n"), std::string::npos) << log;
    stream_close(holder);
    platform.path_writable = saved_platform_.path_writable;
    std::remove("run.log");
  }
}

// A state file this user may not write is not held by another task:
// said at once, with the path and the reason, and not waited for.
TEST_F(SharedFileTest, StateFileThatCannotBeWrittenIsNotWaitedFor) {
  ASSERT_TRUE(test::write_file("tarvex.cfg", "cfg"));
  platform.path_writable = [](const char*) { return false; };
  ASSERT_NE(log_open(&run_log, "run.log", "TVX ", 0, 5, "!+?*$-#: "), nullptr);
  EXPECT_EQ(wait_for_state_file("tarvex.cfg", 60), nullptr);
  EXPECT_EQ(fake_ms, 0);
  EXPECT_EQ(test::show_bytes(console), "\\x0A");
  const std::string log = log_text();
  char here[4096];
  ASSERT_TRUE(platform.current_directory(here, sizeof here));
  EXPECT_NE(log.find(" TVX  Cannot write [" + std::string(here) + "/tarvex.cfg]: "), std::string::npos)
      << log;
  EXPECT_EQ(log.find("Timeout"), std::string::npos) << log;
}

TEST_F(SharedFileTest, StateFileWaitEndsWhenTheHolderLetsGo) {
  ASSERT_TRUE(test::write_file("tarvex.cfg", "cfg"));
  Stream* holder = stream_open("tarvex.cfg", "r+b", Share::deny_all);
  ASSERT_NE(holder, nullptr);
  on_sleep = [&] {
    // With one-second sleeps a round takes 3 seconds, one from sleep_slice and two from
    // timed_pause: the try at 3000 ms fails, the one at 6000 ms succeeds.
    if (fake_ms >= 4000 && holder) {
      stream_close(holder);
      holder = nullptr;
    }
  };
  Stream* s = wait_for_state_file("tarvex.cfg", 60);
  ASSERT_NE(s, nullptr);
  // Taken deny-all: nobody else gets in now.
  EXPECT_EQ(stream_open("tarvex.cfg", "rb", Share::deny_none), nullptr);
  stream_close(s);
  EXPECT_EQ(test::show_bytes(console), test::show_bytes("\r! Waiting for another task (60) -\b!\b \b"
                                                        "\r! Waiting for another task (59) -\b!\b \b\n"));
}

}  // namespace
}  // namespace tarvex
