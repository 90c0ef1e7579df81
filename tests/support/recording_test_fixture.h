// The common ground of the call-recording tests: a fresh directory, a reset
// configuration, a fixed clock and a log file to look into.
#pragma once

#include <cstring>
#include <string>

#include "calendar/calendar.h"
#include "config/config_record.h"
#include "config/state_file.h"
#include "fixtures/fixtures.h"
#include "io/console.h"
#include "log/log_writer.h"
#include "recording/record_call.h"
#include "recording/rotate_day.h"
#include "recording/usage_file.h"
#include "test_support.h"

namespace tarvex::test {

// A packed record's field as a plain value: gtest takes its arguments by
// reference, and a reference to a packed field may be misaligned.
template <typename T>
T value(T v) {
  return v;
}

// Equal bytes, or where they first differ (the whole files would drown the
// failure message).
inline ::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  auto around = [at](const std::string& s) { return show_bytes(s.substr(at, 24)); };
  return ::testing::AssertionFailure()
         << "sizes " << got.size() << " and " << want.size() << ", first difference at byte " << at
         << ": got \"" << around(got) << "\", want \"" << around(want) << "\"";
}

// The rotation alone, with no state file to write back.
inline void rotate_alone(ConfigRecord& config, UsageTables& usage) {
  StateHold hold;
  hold.config = &config;
  hold.write_back = false;
  rotate_day(hold, usage, new_today_quiet);
  journal_finish(hold);
}

class RecordingTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    set_fake_clock(2024, 3, 14, 12, 0, 0);
    reset_config(config);
    config.timeout = 0;  // a refused open is tried once, not for 100 seconds
    platform.console_on = false;
    log_open(&run_log, "test.log", "TVX ", 0, 10, "!+?*$-#: ");
  }
  UsageTables usage;  // the run's usage state
  // With the line not ended yet, which is still in memory.
  static std::string log_text() { return read_file("test.log") + run_log.held; }
  // `msg` as handed to the log, level character first: the log shows the
  // level in its first column and the text after the header.
  static bool logged(const std::string& msg) { return log_text().find(msg.substr(1)) != std::string::npos; }
};

}  // namespace tarvex::test
