#include "recording/usage_file.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/config_record.h"
#include "io/data_file.h"
#include "log/log_writer.h"
#include "platform/platform.h"
#include "platform/stream.h"
#include "recording/journal.h"

namespace tarvex {

namespace {

constexpr int max_nodes = max_usage_nodes;
// A load reads at most `days` records after record 0, and `days` comes
// from a 16-bit setting.
constexpr size_t max_cached_records = 1 + 32767;
constexpr size_t max_kept_loads = 8;
// One warning a run about `lines`: the run is one process.

// Sums are signed 32-bit and wrap like the stored numbers do; a damaged
// file must not make the arithmetic undefined.
int32_t add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Packed fields are taken by value: a reference to one may be misaligned.
void add_minutes(UsageDay* days, int d, int h, int amount) {
  const int32_t before = days[d].minutes[h];
  log_append(&run_log, "  Hr[%d,%ld]+=%d", h, static_cast<long>(before), amount);
  days[d].minutes[h] = add32(before, amount);
}

// Splits `left` minutes from h:m of day d on over the hours, and past
// midnight on to the day after (the record below).
void split_minutes(UsageDay* days, int h, int m, int left, int d) {
  while (left > 0) {
    if (m > 0) {
      int part = 60 - m;
      if (left < part) part = left;
      add_minutes(days, d, h, part);
      left -= part;
      ++h;
      m = 0;
    } else if (left > 60) {
      add_minutes(days, d, h, 60);
      left -= 60;
      ++h;
    } else {
      add_minutes(days, d, h, left);
      left = 0;
    }
    if (h == 24) {
      h = 0;
      --d;
      log_append(&run_log, "  Day[%d]", d);
    }
  }
}

// Reads every whole record of the file into `out`.  A usage file fits in
// one view of the stream's buffer, and a view that comes short is the end
// of the file: its size need not be asked for.  A longer (damaged) file is
// read by its size.
void read_all_days(Stream* s, std::vector<UsageDay>* out) {
  size_t got = 0;
  const unsigned char* p = stream_view(s, stream_view_max, &got);
  if (got < stream_view_max) {
    out->resize(got / sizeof(UsageDay));
    if (!out->empty()) std::memcpy(out->data(), p, out->size() * sizeof(UsageDay));
    return;
  }
  stream_seek(s, 0);
  int64_t size = stream_size(s);
  size_t records = size > 0 ? static_cast<size_t>(size) / sizeof(UsageDay) : 0;
  if (records > max_cached_records) records = max_cached_records;
  out->assign(records, UsageDay{});
  got = records ? stream_read(s, out->data(), records * sizeof(UsageDay)) : 0;
  out->resize(got / sizeof(UsageDay));
}

// UsagePeaks rises after every single addition, so a load raises each entry
// to the largest running total it passed through, not to its final total;
// the two differ where a damaged file holds negative minutes.  One day of
// one row at a time, in local arrays the compiler can vectorise.
void add_day(int32_t total[24], int32_t high[24], const int32_t minutes[24]) {
  for (int h = 0; h < 24; ++h) {
    total[h] = add32(total[h], minutes[h]);
    high[h] = total[h] > high[h] ? total[h] : high[h];
  }
}

// One flat pass over rows 0 to `rows`, which the compiler vectorises: the
// node graphs of 255 nodes repeat it 765 times.
void raise_peaks(UsageTables& u, int rows, const std::vector<int32_t>& highest) {
  int32_t* peak = &u.peaks[0][0];
  const int32_t* high = highest.data();
  const size_t n = static_cast<size_t>(rows + 1) * 24;
  for (size_t i = 0; i < n; ++i) peak[i] = high[i] > peak[i] ? high[i] : peak[i];
}

// The totals put back and the peaks raised in one flat pass, which the
// compiler vectorises: the node graphs of 255 nodes repeat it 765 times.
// Where no total ever fell (no negative minutes) the highest running
// totals are the totals themselves, and one table is read instead of two.
void replay_load(UsageTables& u, const UsageTables::Load& k, int rows) {
  const size_t n = static_cast<size_t>(rows + 1) * 24;
  int32_t* total = &u.totals[0][0];
  int32_t* peak = &u.peaks[0][0];
  const int32_t* kept = k.totals.data();
  const int32_t* high = k.highest_is_totals ? kept : k.highest.data();
  for (size_t i = 0; i < n; ++i) {
    total[i] = kept[i];
    peak[i] = high[i] > peak[i] ? high[i] : peak[i];
  }
  std::memset(total + n, 0, sizeof u.totals - n * sizeof(int32_t));
}

const UsageTables::Load* find_kept_load(const UsageTables& u, int days, int nodes) {
  for (const UsageTables::Load& k : u.loads)
    if (k.days == days && k.nodes == nodes) return &k;
  return nullptr;
}

}  // namespace

std::string usage_file_name(int node) {
  char name[32];
  std::snprintf(name, sizeof name, "USAGE%02X.DAT", static_cast<unsigned>(node));
  return name;
}

int usage_node_count(const ConfigRecord& config, UsageTables& usage) {
  if (config.lines <= max_nodes) return config.lines;
  if (!usage.lines_warned) {
    usage.lines_warned = true;
    log_full(&run_log, "?Lines %d is more than %d nodes, using nodes 1 to %d.", config.lines, max_nodes,
             max_nodes);
  }
  return max_nodes;
}

void new_usage_days(UsageDay days[usage_records]) {
  std::memset(days, 0, usage_records * sizeof(UsageDay));
  days[0].in_use = 1;
  days[1].in_use = 1;
}

void record_usage(int hour, int minute, int minutes, int node, int start_day, Journal* journal) {
  if (minutes < 0 || minutes > 1440) {
    log_full(&run_log, "?Error, online for %u mins? (usage not recorded)", static_cast<unsigned>(minutes));
    return;
  }
  // A damaged last-user file can carry any hour 0-31 and minute 0-63; the
  // split would then run past the day's 24 hours.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) {
    log_full(&run_log, "?Error, call began at %d:%02d? (usage not recorded)", hour, minute);
    return;
  }
  const std::string name = usage_file_name(node);
  UsageDay days[usage_records];
  Stream* s = nullptr;
  const bool created = !platform.path_exists(name.c_str());
  if (created) {
    new_usage_days(days);
    s = open_data_file(name.c_str(), "wb", Share::deny_all);
    if (!s) {
      // A disk error leaves the whole call to the next run, not its minutes out.
      if (journal && open_failed_on_io()) journal->incomplete = true;
      log_full(&run_log, "!Error creating usage file for node %d, [%s]", node, name.c_str());
      return;
    }
    journal_names_changed();  // its name reaches the disk before the call's record
  } else {
    if (minutes == 0) {
      log_full(&run_log, "?Online for zero mins? (usage not recorded)");
      return;
    }
    log_line(&run_log, " On at %d:%02d for %u mins", hour, minute, static_cast<unsigned>(minutes));
    s = open_data_file(name.c_str(), "r+b", Share::deny_all);
    if (!s) {
      if (journal && open_failed_on_io()) journal->incomplete = true;
      log_full(&run_log, "!Error opening usage file for node %d, [%s]", node, name.c_str());
      return;
    }
    if (stream_read(s, days, sizeof days) < sizeof days) {
      if (stream_read_failed(s)) {
        // Unreadable is not short: the node's history must not be reset,
        // and the call waits for a run that can read it.
        if (journal) journal->incomplete = true;
        close_data_file(s);
        return;
      }
      log_full(&run_log, "?Error usage file size is %ld, expecting %ld, resetting!",
               static_cast<long>(stream_size(s)), static_cast<long>(usage_file_size));
      new_usage_days(days);
    }
    stream_seek(s, 0);
  }
  UsageDay old[usage_records];
  std::memcpy(old, days, sizeof old);
  if (minutes != 0) log_append(&run_log, "  Day[%d]", start_day);
  split_minutes(days, hour, minute, minutes, start_day);
  if (journal) {
    close_data_file(s);
    journal->steps.push_back(
        {JournalOp::write_over, name, 0, std::string(reinterpret_cast<const char*>(days), sizeof days)});
    return;
  }
  rewrite_in_place(s, days, sizeof days, old, created ? 0 : sizeof old);
  close_data_file(s);
}

int load_usage(const ConfigRecord& config, UsageTables& u, int days) {
  const int nodes = usage_node_count(config, u);
  const int rows = nodes > 0 ? nodes : 0;  // beyond row 0
  if (const UsageTables::Load* k = find_kept_load(u, days, nodes)) {
    replay_load(u, *k, rows);
    return k->result;
  }
  std::memset(u.totals, 0, sizeof u.totals);
  int result = 0;
  bool clean = true;
  std::vector<int32_t> highest(static_cast<size_t>(rows + 1) * 24, INT32_MIN);
  int32_t* system_high = highest.data();
  int32_t system_total[24] = {};
  for (int n = 1; n <= nodes; ++n) {
    UsageTables::File& file = u.files[n];
    if (!file.valid) {
      const std::string name = usage_file_name(n);
      Stream* s = open_data_file(name.c_str(), "rb", Share::deny_none);
      if (!s) {
        clean = false;
        log_full(&run_log, "?Usage file doesn't exist, creating it. [%s]", name.c_str());
        record_usage(0, 0, 0, n, 1);
        s = open_data_file(name.c_str(), "rb", Share::deny_none);
      }
      if (!s) {
        log_full(&run_log, "!Error opening usage file for node %d, [%s].", n, name.c_str());
        continue;
      }
      read_all_days(s, &file.days);
      if (!close_data_file(s)) clean = false;  // its error is not to be passed over
      file.valid = true;
    }
    int32_t* node_high = highest.data() + static_cast<size_t>(n) * 24;
    int32_t node_total[24] = {};
    int count = 0;
    for (size_t i = 1; i < file.days.size() && count < days; ++i) {
      const UsageDay& day = file.days[i];
      if (day.in_use == 0) break;
      int32_t minutes[24];
      std::memcpy(minutes, day.minutes, sizeof minutes);  // packed: never by reference
      add_day(node_total, node_high, minutes);
      add_day(system_total, system_high, minutes);
      ++count;
    }
    std::memcpy(u.totals[n], node_total, sizeof node_total);
    if (count > result) result = count;
  }
  std::memcpy(u.totals[0], system_total, sizeof system_total);
  raise_peaks(u, rows, highest);
  if (clean) {
    if (u.loads.size() >= max_kept_loads) u.loads.erase(u.loads.begin());
    UsageTables::Load k;
    k.days = days;
    k.nodes = nodes;
    k.result = result;
    k.totals.assign(&u.totals[0][0], &u.totals[0][0] + static_cast<size_t>(rows + 1) * 24);
    k.highest_is_totals = k.totals == highest;
    k.highest = std::move(highest);
    u.loads.push_back(std::move(k));
  }
  return result;
}

}  // namespace tarvex
