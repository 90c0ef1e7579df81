// Letter n: average and peak usage of every node over the last week.
#pragma once

#include <cstdint>

#include "config/config_record.h"

namespace tarvex {

struct UsageTables;

void write_node_usage(const ConfigRecord& config, const ColourTable& colours, UsageTables& usage,
                      const char* dir, int report);

constexpr int node_usage_full_bar = 52;

struct NodeUsageBar {
  int64_t percent;
  int length;  // 0..node_usage_full_bar
};

// The share of `minutes` (an hourly average or peak summed over `days`
// days) in the minutes of one hour of `days` days on `nodes` nodes.  With
// no day or no node there is nothing to share: 0% and no bar.
NodeUsageBar node_usage_bar(int32_t minutes, int days, int nodes);

}  // namespace tarvex
