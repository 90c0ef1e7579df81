// A state file of any content through check_state and the write-back.
#include <cstddef>
#include <cstdint>

#include "config/state_file.h"
#include "fuzz_support.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvex;
  ConfigRecord config;
  ColourTable colours;
  fuzz::begin_input(config, colours);
  fuzz::put_file(state_file_name, data, size);
  // Creates an empty file: put_file skips the write when the size is 0.
  fuzz::put_file("prog", nullptr, 0);
  Stream* s = stream_open(state_file_name, "r+b", Share::deny_all);
  if (!s) return 0;
  check_state("/nonexistent/program", s, false, false, config, colours);
  // Runs whatever check_state made of the content, so records filled from a damaged file are
  // written back as well, through the same stream.
  write_state(s, config, colours);
  stream_close(s);
  return 0;
}
