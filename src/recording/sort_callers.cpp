#include "recording/sort_callers.h"

namespace tarvex {

void sort_callers(const char*) {}

}  // namespace tarvex
