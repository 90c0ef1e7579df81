// A last-user record and the callers files of any content through the
// recording of a call and the three callers reports.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "config/config_record.h"
#include "fuzz_support.h"
#include "recording/record_call.h"
#include "recording/sort_callers.h"
#include "recording/usage_file.h"
#include "reports/callers_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvex;
  ConfigRecord config;
  ColourTable colours;
  fuzz::begin_input(config, colours);
  // A shorter input keeps the default settings and goes whole into the files.
  if (size >= 8) {
    // Low byte first: 0x20 then 0x01 gives 0x0120.
    config.callflags = static_cast<uint16_t>(data[0] | (data[1] << 8));
    config.flags = data[2];
    config.lastcallers = data[3] & 7;
    config.callerlines = data[4] & 7;
    // The cast through int8_t keeps the sign, so byte 0xFE becomes level -2 and levels outside
    // -2..11 are tried too.
    config.callprivilshowrealname.level = static_cast<int16_t>(static_cast<int8_t>(data[5]));
    config.callprivilnolista.level = 11;
    config.callprivilnolistb.level = -2;
    config.callprivilmaskeda.level = static_cast<int16_t>(static_cast<int8_t>(data[6]));
    config.lines = static_cast<int16_t>(data[7] & 3);
    // A column list of every code, so every cell kind is drawn.
    for (int i = 0; i < 21; ++i) {
      config.columns[i] = static_cast<int16_t>(i + 1);
      // Even indexes get -5 and odd ones 6, so widths of both signs are tried.
      config.widths[i] = static_cast<int16_t>(i % 2 ? 6 : -5);
    }
    // `columns` has one slot more than `widths`; it holds 0 instead of a column code.
    config.columns[21] = 0;
    data += 8;
    size -= 8;
  }
  std::string last, rest, today, yesterday;
  // "A@@T@@B@@Y@@C" gives A as the last-user record, B as today and C as yesterday. Without
  // "@@T@@" everything goes into the record and the callers files are empty.
  fuzz::split(data, size, "@@T@@", &last, &rest);
  fuzz::split(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), "@@Y@@", &today, &yesterday);
  fuzz::put_file("LASTUS01.BBS", reinterpret_cast<const uint8_t*>(last.data()), last.size());
  fuzz::put_file("tarvex.dat", reinterpret_cast<const uint8_t*>(today.data()), today.size());
  fuzz::put_file("tarvex2.dat", reinterpret_cast<const uint8_t*>(yesterday.data()), yesterday.size());
  fuzz::put_file("lastcall.dat", reinterpret_cast<const uint8_t*>(yesterday.data()), yesterday.size());
  auto usage = std::make_unique<UsageTables>();
  // Runs before the sort and the reports, so that those work on the files as the recording left
  // them.
  record_call(config, *usage, "LASTUS01.BBS", 1, 14400, true);
  sort_callers(config, "tarvex.dat");
  write_callers_report(config, colours, "out/", "lastcall.dat", 20);
  write_callers_report(config, colours, "out/", "tarvex.dat", 6);
  write_callers_report(config, colours, "out/", "tarvex2.dat", 19);
  return 0;
}
