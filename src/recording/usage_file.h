// The usage files "USAGE%02X.DAT": per node, 91 days of minutes online per
// clock hour.  Record 0 is tomorrow, 1 today, 2 yesterday ... 90.
#pragma once

#include <cstdint>
#include <string>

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

// Row 0 the whole system, row n node n.  Totals are cleared by every load;
// peaks hold the largest total of any load of this run.
extern int32_t UsageTotals[256][24];
extern int32_t UsagePeaks[256][24];

// "USAGE01.DAT", "USAGE0A.DAT", ...
std::string usage_file_name(int node);

// The nodes the loops over all nodes visit: `lines`, but never past 255
// (one "?" warning in the log per run when it is larger).
int usage_node_count();

// A new file's records: all zero but `in_use` 1 in records 0 and 1.
void new_usage_days(UsageDay days[usage_records]);

// Every load reads a node's file once and keeps its records until this
// process writes that file again; runs never overlap, so no other copy can
// change it meanwhile.  record_usage and rotate_day forget what they write.
void usage_cache_forget(int node);
// Forgets every kept file and the `lines` warning, as at the start of a
// run: for tests and harnesses that play several runs in one process, or
// that write usage files by other means.
void usage_run_reset();

// Adds one call that began at hour:minute and lasted `minutes`, on the day
// `start_day` of the node's file (1 today, 2 yesterday).
void record_usage(int hour, int minute, int minutes, int node, int start_day);

// Sums `days` days of every node into UsageTotals, raises UsagePeaks and
// returns the largest number of days any node's file held.
int load_usage(int days);

}  // namespace tarvex
