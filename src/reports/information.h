// Letter i: the page that explains the symbols of the other reports.
#pragma once

#include "config/config_record.h"

namespace tarvex {

void write_information(const ConfigRecord& config, const ColourTable& colours, const char* dir);

}  // namespace tarvex
