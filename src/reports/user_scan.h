// Letter r: the scan of the user files, the top lists and the totals page.
#pragma once

namespace tarvex {

// `files` is one or more user files separated by ";"; `dir` the output
// directory, ending in its separator.
void scan_users(const char* files, const char* dir);

}  // namespace tarvex
