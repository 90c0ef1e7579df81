// Reading "tarvex.ctl" (and one level of #include) into the ColourTable and
// the ConfigRecord.
#pragma once

namespace tarvex {

// Applies the control file on top of the records in memory.
void compile_control();

}  // namespace tarvex
