// Letter r: the scan of the user files, the top lists and the totals page.
#pragma once

#include "config/config_record.h"

namespace tarvex {

// `files` is one or more user files separated by ";"; `dir` the output
// directory, ending in its separator.
void scan_users(ConfigRecord& config, const ColourTable& colours, const char* files, const char* dir);

}  // namespace tarvex
