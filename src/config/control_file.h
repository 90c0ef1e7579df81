// Reading "tarvex.ctl" (and one level of #include) into the ColourTable and
// the ConfigRecord.
#pragma once

namespace tarvex {

// Applies the control file on top of the records in memory.  When it is
// there but could not be opened, or it or its include file could not be
// read to its end, only part of it, or none, was applied: then
// `config.control_unread` is set, so that the next run reads it again.
void compile_control();

}  // namespace tarvex
