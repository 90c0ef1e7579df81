#include "config/control_file.h"

#include "log/log_writer.h"
#include "run/console.h"

namespace tarvex {

void compile_control() {
  con_out("\xFE Reading configuration ...\n");
  log_full(&run_log, "*Reading new configuration");
}

}  // namespace tarvex
