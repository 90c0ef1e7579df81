// The usage files "USAGE%02X.DAT": per node, 91 days of minutes online per
// clock hour.  Record 0 is tomorrow, 1 today, 2 yesterday ... 90.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/config_record.h"

namespace tarvex {

#pragma pack(push, 1)
struct UsageDay {
  int16_t in_use;  // 1 for a day of the file's history
  int32_t minutes[24];
};
#pragma pack(pop)
static_assert(sizeof(UsageDay) == 98);

constexpr int usage_records = 91;
constexpr int64_t usage_file_size = usage_records * static_cast<int64_t>(sizeof(UsageDay));
static_assert(usage_file_size == 8918);

constexpr int max_usage_nodes = 255;

// The usage of every node as the reports of one run load it.  Row 0 the
// whole system, row n node n.  Made after the call is recorded and the day
// moved on: no file it keeps changes meanwhile.
struct UsageTables {
  int32_t totals[max_usage_nodes + 1][24] = {};  // of the last load
  int32_t peaks[max_usage_nodes + 1][24] = {};   // the largest total of any load

  // The node graphs load the same few periods once per graph, 765 loads for
  // 255 nodes: every file is read once, and every clean load kept.
  struct File {
    bool valid = false;
    std::vector<UsageDay> days;  // every whole record of the file, record 0 first
  };
  // A load: its totals, the largest running total each entry reached while
  // it was summed (what the load raised the peaks with), and its day count.
  // Only clean loads are kept: one that logged a missing file or created one
  // is done again every time, as it must log again.
  struct Load {
    int days = 0;
    int nodes = 0;
    int result = 0;
    std::vector<int32_t> totals;     // rows 0 to `nodes`, 24 hours each
    std::vector<int32_t> highest;    // INT32_MIN where nothing was added
    bool highest_is_totals = false;  // no total ever fell, and each was added to
  };
  File files[max_usage_nodes + 1];
  std::vector<Load> loads;
  // The warning that `lines` is more than 255 nodes is logged once a run,
  // whether the rotation or a report asks first.
  bool lines_warned = false;
};

// "USAGE01.DAT", "USAGE0A.DAT", ...
std::string usage_file_name(int node);

// The nodes the loops over all nodes visit: `lines`, but never past 255
// (one "?" warning in the log per run when it is larger).
int usage_node_count(const ConfigRecord& config, UsageTables& usage);

// A new file's records: all zero but `in_use` 1 in records 0 and 1.
void new_usage_days(UsageDay days[usage_records]);

// Adds one call that began at hour:minute and lasted `minutes`, on the day
// `start_day` of the node's file (1 today, 2 yesterday).
void record_usage(int hour, int minute, int minutes, int node, int start_day);

// Sums `days` days of every node into `u.totals`, raises `u.peaks` and
// returns the largest number of days any node's file held.
int load_usage(const ConfigRecord& config, UsageTables& u, int days);

}  // namespace tarvex
