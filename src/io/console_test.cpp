#include "io/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tarvex {
namespace {

std::vector<std::string> writes;  // each console_write, stream 2 marked
uint64_t now_ms = 0;

class ConsoleProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = platform;
    writes.clear();
    now_ms = 1000;
    platform.console_on = true;
    platform.console_text = [](int) { return ConsoleText::bytes; };
    platform.console_write = [](int s, const void* b, uint64_t n) {
      writes.push_back((s == 2 ? "2:" : "") + std::string(static_cast<const char*>(b), n));
    };
    platform.clock_ms = [] { return now_ms; };
    platform.console_is_terminal = [](int) { return false; };
  }
  void TearDown() override {
    con_flush();
    platform = saved_;
  }
  static std::string joined() {
    std::string all;
    for (const std::string& w : writes) all += w;
    return all;
  }
  Platform saved_;
};

// A counter shown a thousand times over 100 ms goes out in two writes (at
// once and after 50 ms) and the rest just before the next line, the bytes the
// same and in order.
TEST_F(ConsoleProgress, CountersGoOutTogetherAtMostEveryFiftyMilliseconds) {
  std::string want;
  for (int i = 0; i < 1000; ++i) {
    const std::string count = "\b\b" + std::to_string(i % 100);
    con_write(count.data(), count.size());
    want += count;
    if (i % 10 == 9) ++now_ms;
  }
  EXPECT_EQ(writes.size(), 2u);
  con_out("]\n");
  EXPECT_EQ(writes.size(), 4u);  // the rest, then the line
  EXPECT_EQ(joined(), want + "]\n");
}

// Held-back progress goes out before any other console output, standard
// error included, and more than the holding buffer at once is not lost.
TEST_F(ConsoleProgress, OtherOutputPushesHeldBytesOutFirst) {
  con_write("a", 1);  // the first goes out at once
  con_write("b", 1);
  con_err("err\n");
  con_write("c", 1);
  con_out("out\n");
  const std::string big(40000, 'x');
  con_write(big.data(), big.size());
  con_flush();
  const std::vector<std::string> want = {"a", "b", "2:err\n", "c", "out\n", big};
  EXPECT_EQ(writes, want);
}

// On a terminal a counter that redraws itself goes out as its newest
// state at each push: the screen after each, and at the end, is that of
// every byte written; to a file every byte goes.
TEST_F(ConsoleProgress, OnATerminalOnlyTheNewestCounterOfAPushGoesOut) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    con_flush();
    writes.clear();
    now_ms += 1000;
    platform.console_is_terminal = terminal ? [](int) { return true; } : [](int) { return false; };
    std::string every;
    for (int i = 0; i < 100; ++i) {
      const std::string count = "\b\b" + std::to_string(10 + i % 90);
      con_progress(count.data(), count.size());
      every += count;
      if (i == 59) now_ms += 50;
    }
    con_out("]\n");
    if (terminal) {
      const std::vector<std::string> want = {"\b\b10", "\b\b70", "\b\b19", "]\n"};
      EXPECT_EQ(writes, want);
    } else {
      EXPECT_EQ(joined(), every + "]\n");
    }
  }
}

TEST_F(ConsoleProgress, NothingWithTheConsoleOff) {
  platform.console_on = false;
  con_write("a", 1);
  con_flush();
  EXPECT_TRUE(writes.empty());
}

}  // namespace
}  // namespace tarvex
