#include "reports/callers_report.h"

namespace tarvex {

void write_callers_report(const char*, const char*, int) {}

}  // namespace tarvex
