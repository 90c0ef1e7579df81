// The new day: today's callers become yesterday's and every node's usage
// file moves on by one day.
#pragma once

#include "config/config_record.h"

namespace tarvex {

struct UsageTables;
void rotate_day(const ConfigRecord& config, UsageTables& usage);

}  // namespace tarvex
