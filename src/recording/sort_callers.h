// Putting today's callers file into order of call start.
#pragma once

#include "config/config_record.h"

namespace tarvex {

void sort_callers(const ConfigRecord& config, const char* name);

}  // namespace tarvex
