// Putting today's callers file into order of call start.
#pragma once

#include "config/config_record.h"
#include "recording/journal.h"

namespace tarvex {

// With `hold` the sorted records go through the journal, so that a power
// cut in the middle of the rewrite cannot leave a mix of both orders.
void sort_callers(const ConfigRecord& config, const char* name, StateHold* hold = nullptr);

}  // namespace tarvex
