// Runs a program as the BBS would and measures it from outside: wall time
// from fork to reaped exit, and the child's peak resident memory.
#pragma once

#include <string>
#include <vector>

namespace tarvex::bench {

struct ChildRun {
  bool ok = false;  // started and exited with code 0
  int exit_code = -1;
  double wall_ms = 0;   // fork to wait4, steady clock
  long max_rss_kb = 0;  // ru_maxrss of the child
};

// Runs `argv` in directory `dir` with stdout and stderr on /dev/null, or,
// with `terminal`, on a pseudo-terminal whose output this process reads
// and drops as a terminal would show it.  `now`, when given, is passed as
// TARVEX_NOW; `preload`, when given, as LD_PRELOAD.
ChildRun run_child(const std::vector<std::string>& argv, const std::string& dir, const char* now = nullptr,
                   bool terminal = false, const char* preload = nullptr);

// The median of `values` (0 when empty).
double median(std::vector<double> values);

}  // namespace tarvex::bench
