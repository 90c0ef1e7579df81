// The systems the benchmarks run on, built with the fixture writers: a
// control file from the example one, user files of any size, today's
// callers, full usage histories and a last-user file per node.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/user_record.h"

namespace tarvex::bench {

// The day every bench system lives on, and the clock its runs see.
constexpr int bench_year = 2024, bench_month = 3, bench_day = 14;
extern const char* const bench_now;       // that day, in the evening
extern const char* const bench_next_day;  // just after the next midnight

struct BenchSystem {
  int lines = 8;              // nodes, each with a full 90-day usage file
  long users = 0;             // records of USER.BBS after the blank record 0
  uint8_t reclen_div20 = 9;   // stride 180
  int callers_today = 0;      // records of tarvex.dat
  int last_callers = 10;      // records of lastcall.dat
  int keep_last_callers = 0;  // its `lastcallers` statement when not 0
  int call_node = 0;          // a LASTUSxx.BBS for this node when not 0
};

// Writes the system into `dir` (which must exist).  False when a file could
// not be written.
bool make_bench_system(const std::string& dir, const BenchSystem& sys);

// Varied users: names, calls and kilobytes from `seed`, some new users,
// some hidden, a few sysops and twits.
std::vector<UserRecord> bench_users(long count, uint64_t seed);

// A copy of files of a directory, to put a system back as it was before a
// timed run changed it.
using Snapshot = std::map<std::string, std::string>;
Snapshot take_snapshot(const std::string& dir);
bool restore_snapshot(const std::string& dir, const Snapshot& snap);

std::string read_whole(const std::string& path);
bool write_whole(const std::string& path, const std::string& bytes);

}  // namespace tarvex::bench
