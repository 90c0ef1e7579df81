// Letter i: the page that explains the symbols of the other reports.
#pragma once

namespace tarvex {

void write_information(const char* dir);

}  // namespace tarvex
