#include "reports/usage_graphs.h"

namespace tarvex {

void write_usage_graphs(const char*, bool, bool) {}

}  // namespace tarvex
