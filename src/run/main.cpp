#include "run/run_sequence.h"

int main(int argc, char** argv) {
  int code = tarvex::run_main(argc, argv);
  tarvex::run_exit();
  return code;
}
