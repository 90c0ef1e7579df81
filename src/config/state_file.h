// "tarvex.cfg": the ColourTable and ConfigRecord kept between runs, and the
// decision whether to take them as stored, recompile or reset them.
#pragma once

#include <cstdint>

#include "config/config_record.h"
#include "platform/stream.h"

namespace tarvex {

constexpr const char* state_file_name = "tarvex.cfg";
constexpr const char* control_file_name = "tarvex.ctl";
constexpr int64_t state_file_size = 2190;

// Every field back to its default; the ColourTable is left alone.
void reset_config(ConfigRecord& config);

// Brings both records in memory up to date.  `program` is the path of the
// running program file; `state` the state file, open deny-all.  False
// when the records in memory must not be written back at the end of the
// run: the stored ones could not be read, and the next run is to try
// again.
bool check_state(const char* program, Stream* state, bool created, bool scan_requested, ConfigRecord& config,
                 ColourTable& colours);

// Writes the four parts of the state file from offset 0.
bool write_state(Stream* state, const ConfigRecord& config, const ColourTable& colours);

}  // namespace tarvex
