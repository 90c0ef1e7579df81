#include "recording/rotate_day.h"

#include <cstring>
#include <string>

#include "config/config_record.h"
#include "io/data_file.h"
#include "io/shared_file.h"
#include "log/log_writer.h"
#include "platform/platform.h"
#include "recording/callers_file.h"
#include "recording/usage_file.h"

namespace tarvex {

namespace {

// Reads the node's usage file and adds its shifted records to `j`; a file
// that cannot be opened or read stays as it is.
void plan_shift(const ConfigRecord& config, int node, Journal* j) {
  const std::string name = usage_file_name(node);
  log_full(&run_log, " Updating usage file [%s].", name.c_str());
  // A missing file fails at once (only a file another copy holds is waited
  // for) and is logged as a timeout like every other shared file.
  Stream* s = open_with_retry(name.c_str(), "r+bnp", Share::deny_all, config.timeout);
  if (!s) {
    const bool io = open_failed_on_io();
    log_full(&run_log, "!Error opening usage file for node %d, [%s].", node, name.c_str());
    // A disk error may be gone by the next run: the new day waits for it
    // rather than leaving this node a day behind.
    if (io) j->incomplete = true;
    return;
  }
  // Records a short file does not hold stay zero: days outside its history.
  UsageDay days[usage_records];
  std::memset(days, 0, sizeof days);
  const size_t got = stream_read(s, days, sizeof days);
  // Shifting what could not be read would wipe the node's history: the
  // new day is left to the next run instead.
  const bool read = !stream_read_failed(s);
  close_data_file(s);
  if (!read) {
    j->incomplete = true;
    return;
  }
  const size_t whole = got / sizeof(UsageDay);
  if (whole < usage_records) std::memset(&days[whole], 0, (usage_records - whole) * sizeof(UsageDay));
  std::memmove(&days[1], &days[0], (usage_records - 1) * sizeof(UsageDay));
  std::memset(&days[0], 0, sizeof(UsageDay));
  days[0].in_use = 1;
  j->steps.push_back(
      {JournalOp::write_over, name, 0, std::string(reinterpret_cast<const char*>(days), sizeof days)});
}

// Today's callers file's size, -1 when there is none, -2 when it is there
// but cannot be read.
int64_t today_size() {
  if (!platform.path_exists(today_callers_name)) return -1;
  Stream* s = open_data_file(today_callers_name, "rb", Share::deny_none);
  if (!s) return -2;
  const int64_t size = stream_size(s);
  stream_close(s);
  return size < 0 ? -2 : size;
}

}  // namespace

bool finish_rotation(const Journal& begun, StateHold& hold, UsageTables& usage, bool first) {
  const ConfigRecord& config = *hold.config;
  Journal j;
  j.steps.push_back(begun.steps[0]);
  const int nodes = usage_node_count(config, usage);
  for (int n = 1; n <= nodes; ++n) plan_shift(config, n, &j);
  if (j.incomplete) {
    // The first record stays the last: the next run finishes the new day,
    // and the state file is not written, so the day is not taken as turned.
    log_full(&run_log, "!The new day is left to the next run.");
    hold.blocked = true;
    return false;
  }
  JournalStep today =
      begun.steps.size() > 1 ? begun.steps[1] : JournalStep{JournalOp::new_today, today_callers_name, 0, {}};
  if (!first) today.at = new_today_quiet;
  j.steps.push_back(today);
  return journal_run(j, hold, 1);
}

void rotate_day(StateHold& hold, UsageTables& usage, int64_t new_today_style) {
  // The rotation is in the journal before its first step that destroys
  // anything: whatever interrupts it, the next run finishes it for this
  // day, and the state file's stamp then keeps it from running again.
  Journal begun;
  begun.shift_pending = true;
  begun.steps.push_back({JournalOp::rotate_callers, today_callers_name, today_size(), {}});
  begun.steps.push_back({JournalOp::new_today, today_callers_name, new_today_style, {}});
  if (!journal_commit(begun, hold)) return;
  if (!apply_step(begun.steps[0], true, hold.config->timeout)) {
    hold.blocked = true;
    return;
  }
  finish_rotation(begun, hold, usage, true);
}

}  // namespace tarvex
