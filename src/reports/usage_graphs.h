// Letters u and o: bar graphs of line usage per clock hour.
#pragma once

namespace tarvex {

void write_usage_graphs(const char* dir, bool per_node, bool plus);

}  // namespace tarvex
