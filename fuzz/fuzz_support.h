// Shared set-up of the fuzz targets: each input runs in a scratch directory
// with console output off and fresh records, as one run of the program would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/config_record.h"

namespace tarvex::fuzz {

// Enters (once) a private scratch directory and empties it; resets the
// run's records to their defaults with console output off.
void begin_input(ConfigRecord& config, ColourTable& colours);

// Writes `n` bytes to `name` in the current directory.
void put_file(const char* name, const uint8_t* data, size_t n);

// Splits the input at the first occurrence of `sep` (a line of its own is
// not needed): the part before and the part after.
void split(const uint8_t* data, size_t n, const char* sep, std::string* a, std::string* b);

}  // namespace tarvex::fuzz
