// Letter n: average and peak usage of every node over the last week.
#pragma once

namespace tarvex {

void write_node_usage(const char* dir, int report);

}  // namespace tarvex
