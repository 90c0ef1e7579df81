#include "reports/user_scan.h"

namespace tarvex {

void scan_users(const char*, const char*) {}

}  // namespace tarvex
