#include "io/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/console_text.h"
#include "platform/platform.h"

namespace tarvex {

namespace {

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

void con_out(const char* fmt, ...) {
  if (!platform.console_on) return;
  va_list ap;
  va_start(ap, fmt);
  emit(1, fmt, ap);
  va_end(ap);
}

void con_write(const char* bytes, size_t n) {
  if (!platform.console_on || n == 0) return;
  console_put(1, bytes, static_cast<uint64_t>(n));
}

void con_err(const char* fmt, ...) {
  if (!platform.console_on) return;
  va_list ap;
  va_start(ap, fmt);
  emit(2, fmt, ap);
  va_end(ap);
}

}  // namespace tarvex
