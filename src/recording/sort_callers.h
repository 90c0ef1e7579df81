// Putting today's callers file into order of call start.
#pragma once

namespace tarvex {

void sort_callers(const char* name);

}  // namespace tarvex
