// Usage files of any content through the graphs of the system and of each
// node and the node report.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "config/config_record.h"
#include "display/report_file.h"
#include "fuzz_support.h"
#include "recording/usage_file.h"
#include "reports/node_usage.h"
#include "reports/usage_graphs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvex;
  ConfigRecord config;
  ColourTable colours;
  fuzz::begin_input(config, colours);
  if (size >= 6) {
    // Gives 0 to 3 nodes, in step with the three usage files written below.
    config.lines = static_cast<int16_t>(data[0] % 4);
    // Signed, so negative settings are tried: byte 0xFF gives -1. The second period below stays
    // within 0..255, and the third takes any 16-bit value.
    config.usagelines = static_cast<int16_t>(static_cast<int8_t>(data[1]));
    config.usagedays1 = static_cast<int16_t>(static_cast<int8_t>(data[2]));
    config.usagedays2 = data[3];
    config.usagedays3 = static_cast<int16_t>(data[4] | (data[5] << 8));
    data += 6;
    size -= 6;
  }
  std::string a, rest, b, c;
  // "A@@2@@B@@3@@C" gives the files of nodes 1, 2 and 3. A "@@3@@" that comes before the first
  // "@@2@@" is not a separator and stays in node 1's file.
  fuzz::split(data, size, "@@2@@", &a, &rest);
  fuzz::split(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), "@@3@@", &b, &c);
  fuzz::put_file(usage_file_name(1).c_str(), reinterpret_cast<const uint8_t*>(a.data()), a.size());
  fuzz::put_file(usage_file_name(2).c_str(), reinterpret_cast<const uint8_t*>(b.data()), b.size());
  fuzz::put_file(usage_file_name(3).c_str(), reinterpret_cast<const uint8_t*>(c.data()), c.size());
  auto usage = std::make_unique<UsageTables>();
  // The three reports share one UsageTables, so the later ones also run on tables that an earlier
  // one has used.
  write_usage_graphs(config, colours, *usage, "out/", false, true);
  write_usage_graphs(config, colours, *usage, "out/", true, true);
  write_node_usage(config, colours, *usage, "out/", report_row::node_usage);
  return 0;
}
