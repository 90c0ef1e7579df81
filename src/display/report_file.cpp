#include "display/report_file.h"

namespace tarvex {

const ReportEntry report_table[report_count] = {};

Stream* open_report(const char*, const char*, const char*) { return nullptr; }
void report_begin(Stream*, uint16_t) {}
void report_end(Stream*, uint16_t) {}

}  // namespace tarvex
