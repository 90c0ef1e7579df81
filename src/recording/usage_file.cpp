#include "recording/usage_file.h"

#include <cstdio>

#include "config/config_record.h"

namespace tarvex {

int32_t UsageTotals[256][24];
int32_t UsagePeaks[256][24];

std::string usage_file_name(int node) {
  char name[32];
  std::snprintf(name, sizeof name, "USAGE%02X.DAT", static_cast<unsigned>(node));
  return name;
}

int usage_node_count() { return config.lines > 255 ? 255 : config.lines; }

void record_usage(int, int, int, int) {}

int load_usage(int) { return 0; }

}  // namespace tarvex
