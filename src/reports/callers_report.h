// Letters a, t and y: the lists of callers.
#pragma once

namespace tarvex {

void write_callers_report(const char* dir, const char* callers_file, int report);

}  // namespace tarvex
