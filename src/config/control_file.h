// Reading "tarvex.ctl" (and one level of #include) into the ColourTable and
// the ConfigRecord.
#pragma once

namespace tarvex {

// Applies the control file on top of the records in memory.  False when
// it is there but could not be opened, or it or its include file could not
// be read to its end: then only part of it, or none, was applied, and
// `config.control_unread` is set so that the next run reads it again.
bool compile_control();

}  // namespace tarvex
