#include "io/shared_file.h"

#include <string>

#include "calendar/calendar.h"
#include "io/console.h"
#include "io/data_file.h"
#include "log/log_writer.h"
#include "platform/platform.h"

namespace tarvex {

void sleep_slice() {
  if (platform.slice_mode == 1 || platform.slice_mode == 2)
    platform.sleep_ms(50);
  else
    platform.sleep_ms(1000);
}

void timed_pause(int seconds) {
  const int64_t start = secs_of_day();
  for (;;) {
    sleep_slice();
    int64_t now = secs_of_day();
    if (now < start) now += 86400;  // the pause ran past midnight
    if (now - start >= seconds) return;
  }
}

Stream* open_with_retry(const char* path, const char* mode, Share share, int32_t tries) {
  Stream* s = stream_open(path, mode, share);
  return s ? log_if_narrowed(s) : retry_after_failed_open(path, mode, share, tries);
}

Stream* retry_after_failed_open(const char* path, const char* mode, Share share, int32_t tries) {
  int32_t retries = tries;
  Stream* s = nullptr;
  log_if_link(path);
  if (stream_open_error() != OpenError::sharing) {
    // Nothing to wait for: the console says why.
    log_append(&run_log, "? Timeout");
    con_out("Failed: %s. ", platform.error_text());
    return nullptr;
  }
  con_out("Waiting ");
  // Only an open that another copy's sharing refused can succeed later; a
  // missing directory or a denied permission fails at once, as if the
  // timeout were 0, instead of holding every other node up for minutes.
  while (!s && retries > 0 && stream_open_error() == OpenError::sharing) {
    con_out("(%2d)", retries);
    --retries;
    timed_pause(10);
    s = stream_open(path, mode, share);
    con_out("\b\b\b\b");
  }
  con_out("\b\b\b\b\b\b\b\b");
  if (!s) {
    log_append(&run_log, "? Timeout");
    con_out("Timeout     ");
  }
  return log_if_narrowed(s);
}

OpenError replace_with_retry(const char* from, const char* to, int32_t tries) {
  OpenError why = platform.replace_file(from, to);
  if (why != OpenError::sharing || tries <= 0) return why;
  con_out("Waiting ");
  for (int32_t retries = tries; why == OpenError::sharing && retries > 0; --retries) {
    con_out("(%2d)", retries);
    timed_pause(10);
    why = platform.replace_file(from, to);
    con_out("\b\b\b\b");
  }
  con_out("\b\b\b\b\b\b\b\b");
  return why;
}

void report_denied(const char* what, const char* path, const char* reason) {
  std::string full = path;
  char dir[4096];
  if (full.find_first_of("/\\") == std::string::npos && platform.current_directory(dir, sizeof dir))
    full = std::string(dir) + "/" + path;
  con_err("! Cannot %s [%s]: %s\n", what, full.c_str(), reason);
  log_full(&run_log, "!Cannot %s [%s]: %s.", what, full.c_str(), reason);
}

namespace {

// `*hopeless` is set when waiting cannot help: the file is no regular one,
// or this user may not write it (no other task holding it would).
Stream* try_state_file(const char* path, bool* hopeless) {
  if (!platform.path_writable(path)) {
    const std::string reason = platform.error_text();
    if (platform.path_exists(path)) {
      *hopeless = true;
      report_denied("write", path, reason.c_str());
    }
    return nullptr;
  }
  Stream* s = stream_open(path, "r+bnp", Share::deny_all);
  if (!s && stream_open_error() == OpenError::not_regular) *hopeless = true;
  if (!s && stream_open_error() == OpenError::denied) {
    *hopeless = true;
    report_denied("open", path, platform.error_text());
  }
  return log_if_narrowed(s);
}

}  // namespace

Stream* wait_for_state_file(const char* path, int32_t wait_count) {
  int32_t count = wait_count;
  bool hopeless = false;
  Stream* s = try_state_file(path, &hopeless);
  // A link or a special file is refused every time: not worth waiting for.
  while (count > 0 && !s && !hopeless && stream_open_error() != OpenError::link) {
    con_out("\r! Waiting for another task (%2d) ", count);
    --count;
    con_out("-");
    sleep_slice();
    timed_pause(2);
    con_out("\b!");
    s = try_state_file(path, &hopeless);
    con_out("\b \b");
  }
  con_out("\n");
  if (!s && !hopeless) {
    log_if_link(path);
    log_full(&run_log, "!Timeout waiting for another task.");
    sleep_slice();
  }
  return s;
}

}  // namespace tarvex
