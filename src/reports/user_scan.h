// Letter r: the scan of the user files, the top lists and the totals page.
#pragma once

#include "config/config_record.h"
#include "reports/top_list.h"

namespace tarvex {

// The five top lists the scan ranks the users in.
struct ScanLists {
  TopList uploads, downloads, callers, worst, best;
};

// Ranks the users of `files` (as scan_users takes them) into `lists`,
// writing nothing; false when a file cannot be opened or read to its end.
bool scan_top_lists(const ConfigRecord& config, const char* files, ScanLists* lists);

// `files` is one or more user files separated by ";"; `dir` the output
// directory, ending in its separator.
void scan_users(ConfigRecord& config, const ColourTable& colours, const char* files, const char* dir);

// True when the top lists show the user of the record at `rec` (at least
// the 240 bytes of a UserRecord), by name or under the mask.
bool top_lists_show(const ConfigRecord& config, const unsigned char* rec);

}  // namespace tarvex
