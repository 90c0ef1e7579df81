#include "recording/record_call.h"

namespace tarvex {

int start_day = 1;
int callers_unsorted = 0;

void record_call(const char*, uint16_t, uint32_t, bool) {}

}  // namespace tarvex
