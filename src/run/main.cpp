/*
 * Hands the arguments to run_main, then run_exit, keeping run_main's code.
 */
#include "platform/platform.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  tarvex::native_arguments(&argc, &argv);
  int code = tarvex::run_main(argc, argv);
  tarvex::run_exit();
  return code;
}
