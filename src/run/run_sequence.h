// The program's run: switches, banner, log, state file, configuration,
// call recording, the reports the letters ask for, and the write-back.
#pragma once

#include <string>

namespace tarvex {

// The whole run; returns the exit code (0, or 1 when the state file can be
// neither created nor opened).
int run_main(int argc, char** argv);

// The exit routines: closes the log and deletes "$ONLY.ONE".
void run_exit();

void print_usage();

// The compiler's "Mmm dd yyyy" with the day written in two digits.
std::string build_date(const char* compiler_date);

}  // namespace tarvex
