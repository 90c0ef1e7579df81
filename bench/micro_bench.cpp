// The inner loops the whole-process figures depend on, under Google
// Benchmark: packing a display line, the user-file scan, and the usage
// loads of the node graphs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_systems.h"
#include "config/config_record.h"
#include "config/state_file.h"
#include "display/display_writer.h"
#include "fixtures/fixtures.h"
#include "io/console.h"
#include "platform/stream.h"
#include "recording/usage_file.h"
#include "reports/usage_graphs.h"
#include "reports/user_scan.h"

namespace {

using namespace tarvex;
namespace fs = std::filesystem;

// One scratch directory for the whole binary, the current directory while
// the benchmarks run.
struct Scratch {
  std::string dir;
  Scratch() {
    char tmpl[] = "/tmp/tarvex-micro-XXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    fs::create_directories(dir + "/misc");
    if (chdir(dir.c_str()) != 0) std::abort();
    platform.console_on = false;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

// A bar row of a usage graph as the graph writer leaves it before packing:
// colour codes, runs of blocks and of spaces.
std::vector<uint8_t> bar_row() {
  std::vector<uint8_t> line;
  auto colour = [&line](uint8_t a) { line.insert(line.end(), {0x16, 0x01, a}); };
  colour(3);
  line.insert(line.end(), 3, ' ');
  colour(9);
  line.push_back(0xB3);
  colour(14);
  for (char c : std::string(" 72%")) line.push_back(static_cast<uint8_t>(c));
  colour(15);
  line.insert(line.end(), {' ', 0xB3, ' '});
  for (int h = 0; h < 24; ++h) {
    colour(h % 2 ? 3 : 11);
    if (h % 5 < 3)
      h % 2 ? line.insert(line.end(), {0xDE, 0xDB, 0xDD}) : line.insert(line.end(), {0xDB, 0xDB});
    else
      line.insert(line.end(), h % 2 ? 3 : 2, ' ');
    if (h == 11) line.push_back(' ');
  }
  line.insert(line.end(), {' ', 0x16, 0x01, 9, 0xB3, 0x16, 0x01, 8, 0xB0, 0xB0, '\r', '\n'});
  return line;
}

void BM_PackLine(benchmark::State& state) {
  scratch();
  Stream* s = stream_open("pack.bbs", "wb", Share::deny_none);
  DisplayWriter w;
  dw_begin(w, s);
  const std::vector<uint8_t> row = state.range(0) ? bar_row() : std::vector<uint8_t>(300, 0xB0);
  for (auto _ : state) {
    w.line_buf = row;
    dw_pack_line(w);
    if (w.out_buf.size() > (1u << 20)) w.out_buf.clear();
  }
  w.out_buf.clear();
  dw_end(w);
  stream_close(s);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * row.size()));
}
BENCHMARK(BM_PackLine)->Arg(1)->Arg(0);

void BM_ScanUsers(benchmark::State& state) {
  scratch();
  ConfigRecord config;
  reset_config(config);
  ColourTable colours = {};
  const long users = static_cast<long>(state.range(0));
  fixtures::write_user_file("USER.BBS", bench::bench_users(users, 1), 9);
  for (auto _ : state) scan_users(config, colours, "USER.BBS", "misc/");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * users));
}
BENCHMARK(BM_ScanUsers)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void write_usage_files(int nodes) {
  for (int n = 1; n <= nodes; ++n) {
    std::vector<fixtures::UsageEntry> entries;
    for (int d = 1; d <= 90; ++d)
      for (int h = 0; h < 24; ++h) entries.push_back({d, h, (n * 7 + d * 3 + h) % 61});
    fixtures::write_usage_file(usage_file_name(n), fixtures::usage_history(90, entries));
  }
}

// The loads of letter o: three periods for each of the nodes.
void BM_LoadUsageNodeGraphs(benchmark::State& state) {
  scratch();
  ConfigRecord config;
  reset_config(config);
  config.lines = static_cast<int16_t>(state.range(0));
  write_usage_files(config.lines);
  auto usage = std::make_unique<UsageTables>();
  load_usage(config, *usage, 90);  // the files are read once per run
  for (auto _ : state)
    for (int n = 1; n <= config.lines; ++n)
      for (int days : {7, 30, 90}) benchmark::DoNotOptimize(load_usage(config, *usage, days));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 3 * config.lines));
}
BENCHMARK(BM_LoadUsageNodeGraphs)->Arg(8)->Arg(255)->Unit(benchmark::kMillisecond);

// The first load of a run: the files read, the sums made.
void BM_LoadUsageFirst(benchmark::State& state) {
  scratch();
  ConfigRecord config;
  reset_config(config);
  config.lines = static_cast<int16_t>(state.range(0));
  write_usage_files(config.lines);
  for (auto _ : state) {
    auto usage = std::make_unique<UsageTables>();
    benchmark::DoNotOptimize(load_usage(config, *usage, 90));
  }
}
BENCHMARK(BM_LoadUsageFirst)->Arg(8)->Arg(255)->Unit(benchmark::kMicrosecond);

// Letter o without the process around it: the graphs of every node drawn,
// packed and written, their loads kept from the first.
void BM_NodeGraphs(benchmark::State& state) {
  scratch();
  ConfigRecord config;
  reset_config(config);
  ColourTable colours = {};
  config.lines = static_cast<int16_t>(state.range(0));
  write_usage_files(config.lines);
  auto usage = std::make_unique<UsageTables>();
  for (auto _ : state) write_usage_graphs(config, colours, *usage, "misc/", true, false);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 3 * config.lines));
}
BENCHMARK(BM_NodeGraphs)->Arg(8)->Arg(255)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
