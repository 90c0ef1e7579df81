#include "io/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console_text.h"
#include "platform/platform.h"

namespace tarvex {

namespace {

// Progress counters are held back and go out together at most every
// progress_ms: a terminal spends far longer showing thousands of tiny
// writes than the scan spends making them.  The bytes and their order stay
// the same; any other console output pushes them out first, and so does
// the exit.
constexpr uint64_t progress_ms = 50;
char pending[32 * 1024];
size_t pending_len = 0;
uint64_t pending_since = 0;  // clock_ms of the last push
bool pushed_once = false;
bool exit_hook = false;

void push_progress() {
  if (pending_len == 0) return;
  const size_t n = pending_len;
  pending_len = 0;
  console_put(1, pending, n);
}

void emit(int stream, const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n <= 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    console_put(stream, small, static_cast<uint64_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  console_put(stream, big.data(), static_cast<uint64_t>(n));
}

}  // namespace

void con_flush() { push_progress(); }

void con_out(const char* fmt, ...) {
  if (!platform.console_on) return;
  push_progress();
  va_list ap;
  va_start(ap, fmt);
  emit(1, fmt, ap);
  va_end(ap);
}

namespace {

void hold(const char* bytes, size_t n, bool replace) {
  if (!exit_hook) {
    exit_hook = true;
    std::atexit(push_progress);
  }
  if (replace) pending_len = 0;
  if (pending_len + n > sizeof pending) push_progress();
  if (n > sizeof pending) {
    console_put(1, bytes, static_cast<uint64_t>(n));
    return;
  }
  std::memcpy(pending + pending_len, bytes, n);
  pending_len += n;
  const uint64_t now = platform.clock_ms();
  if (!pushed_once || now - pending_since >= progress_ms) {
    pushed_once = true;
    pending_since = now;
    push_progress();
  }
}

}  // namespace

void con_write(const char* bytes, size_t n) {
  if (!platform.console_on || n == 0) return;
  hold(bytes, n, false);
}

void con_progress(const char* bytes, size_t n) {
  if (!platform.console_on || n == 0) return;
  hold(bytes, n, platform.console_is_terminal(1));
}

void con_err(const char* fmt, ...) {
  if (!platform.console_on) return;
  push_progress();
  va_list ap;
  va_start(ap, fmt);
  emit(2, fmt, ap);
  va_end(ap);
}

}  // namespace tarvex
