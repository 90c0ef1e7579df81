// The control-file compiler over arbitrary text, with one include file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/control_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvex;
  ConfigRecord config;
  ColourTable colours;
  fuzz::begin_input(config, colours);
  std::string main_text, include_text;
  // An input without the separator line becomes the main text whole and leaves the include file
  // empty.
  fuzz::split(data, size, "\n@@INC@@\n", &main_text, &include_text);
  fuzz::put_file("tarvex.ctl", reinterpret_cast<const uint8_t*>(main_text.data()), main_text.size());
  fuzz::put_file("inc.ctl", reinterpret_cast<const uint8_t*>(include_text.data()), include_text.size());
  // Nothing is compared afterwards, so a failure shows only as a crash, a hang or a sanitizer
  // report.
  compile_control(config, colours);
  return 0;
}
