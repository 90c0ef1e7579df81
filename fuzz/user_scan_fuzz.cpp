// User files of any content through the scan, the five top lists and the
// totals page.  The first bytes pick report options.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/config_record.h"
#include "fuzz_support.h"
#include "reports/user_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvex;
  ConfigRecord config;
  ColourTable colours;
  fuzz::begin_input(config, colours);
  // A shorter input keeps the default options and is used whole as user data.
  if (size >= 8) {
    config.repflags = static_cast<uint16_t>(data[0] | (data[1] << 8));
    config.repprivilnolista.level = 11;
    // Byte 0xFD gives -3, which is no_level: the rule then depends on the keys alone.
    config.repprivilnolistb.level = static_cast<int16_t>(static_cast<int8_t>(data[2]));
    config.repprivilmaskeda.level = static_cast<int16_t>(static_cast<int8_t>(data[3]));
    config.repprivilhidden.level = static_cast<int16_t>(static_cast<int8_t>(data[4]));
    config.repprivilshowrealname.level = static_cast<int16_t>(static_cast<int8_t>(data[5]));
    // An odd byte picks -1, the mark for no baseline saved yet; otherwise the baseline is 0 to
    // 255.
    config.stats_base1 = data[6] & 1 ? -1 : data[7];
    data += 8;
    size -= 8;
  }
  std::string active, old;
  // Without the separator the second user file still exists but is empty, so the scan also meets
  // that case.
  fuzz::split(data, size, "@@OLD@@", &active, &old);
  fuzz::put_file("USER.BBS", reinterpret_cast<const uint8_t*>(active.data()), active.size());
  fuzz::put_file("OLD.BBS", reinterpret_cast<const uint8_t*>(old.data()), old.size());
  scan_users(config, colours, "USER.BBS;OLD.BBS", "out/");
  return 0;
}
