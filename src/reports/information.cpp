#include "reports/information.h"

namespace tarvex {

void write_information(const char*) {}

}  // namespace tarvex
