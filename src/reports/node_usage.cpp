#include "reports/node_usage.h"

namespace tarvex {

void write_node_usage(const char*, int) {}

}  // namespace tarvex
