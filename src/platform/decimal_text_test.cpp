#include "platform/decimal_text.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace tarvex {
namespace {

// The same text as printf's, at every length and at both ends of the range.
TEST(DecimalText, WritesWhatPrintfWrites) {
  std::vector<int64_t> values = {INT64_MIN, INT64_MIN + 1, INT64_MAX, -1, 0};
  for (int64_t p = 1; p <= INT64_MAX / 10; p *= 10)
    for (int64_t v : {p - 1, p, p + 1, 9 * p, p * 10 - 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
  for (int64_t v : values) {
    char want[32];
    const int n = std::snprintf(want, sizeof want, "%" PRId64, v);
    char got[20];
    const size_t len = decimal_text(got, v);
    EXPECT_EQ(std::string(got, len), std::string(want, static_cast<size_t>(n))) << v;
  }
}

}  // namespace
}  // namespace tarvex
