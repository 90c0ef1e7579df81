// "lastcall.dat": the last `lastcallers` callers, oldest first.
#pragma once

#include "config/config_record.h"
#include "records/user_record.h"

namespace tarvex {

// True when the call options and privilege rules (calllistnewusers,
// callprivilnolista/b, callprivilmaskeda/b, callprivilhidden) keep the
// caller out of the list.
bool left_out_of_last_callers(const ConfigRecord& config, const CallerRecord& rec);

// Enters `rec` as the newest record, dropping the oldest once the file
// holds `lastcallers` records, unless the filter leaves it out.
void add_last_caller(const ConfigRecord& config, const CallerRecord& rec);

}  // namespace tarvex
