// Reading "tarvex.ctl" (and one level of #include) into the ColourTable and
// the ConfigRecord.
#pragma once

#include "config/config_record.h"

namespace tarvex {

// Applies the control file on top of the records in memory.  When it is
// there but could not be opened, or it or its include file could not be
// read to its end, only part of it, or none, was applied: then
// `config.control_unread` is set, so that the next run reads it again.
void compile_control(ConfigRecord& config, ColourTable& colours);

struct ControlDiagnostics;

// The same for the file `name`, telling `diag` (null in a run) about every
// problem on the way (control_check.h).
void compile_control_file(const char* name, ControlDiagnostics* diag, ConfigRecord& config,
                          ColourTable& colours);

// With no control file in the current directory: says so on the console,
// and where it looked.  For a run whose records start from the defaults.
void report_missing_control();

}  // namespace tarvex
