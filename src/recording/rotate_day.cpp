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

void shift_usage_file(const ConfigRecord& config, int node) {
  const std::string name = usage_file_name(node);
  log_full(&run_log, " Updating usage file [%s].", name.c_str());
  // A missing file fails at once (only a file another copy holds is waited
  // for) and is logged as a timeout like every other shared file.
  Stream* s = open_with_retry(name.c_str(), "r+bn", Share::deny_all, config.timeout);
  if (!s) {
    log_full(&run_log, "!Error opening usage file for node %d, [%s].", node, name.c_str());
    return;
  }
  // Records a short file does not hold stay zero: days outside its history.
  UsageDay days[usage_records];
  std::memset(days, 0, sizeof days);
  size_t got = stream_read(s, days, sizeof days);
  if (stream_read_failed(s)) {
    // Shifting what could not be read would wipe the node's history: it
    // stays a day behind instead, as when the file cannot be opened.
    close_data_file(s);
    return;
  }
  UsageDay old[usage_records];
  std::memcpy(old, days, sizeof old);
  const size_t whole = got / sizeof(UsageDay);
  if (whole < usage_records) std::memset(&days[whole], 0, (usage_records - whole) * sizeof(UsageDay));
  std::memmove(&days[1], &days[0], (usage_records - 1) * sizeof(UsageDay));
  std::memset(&days[0], 0, sizeof(UsageDay));
  days[0].in_use = 1;
  rewrite_in_place(s, days, sizeof days, old, got);
  close_data_file(s);
}

}  // namespace

void rotate_day(const ConfigRecord& config, UsageTables& usage) {
  log_line(&run_log, " Unlinking [%s].", yesterday_callers_name);
  if (platform.remove_file(yesterday_callers_name))
    log_append(&run_log, "  Ok.");
  else if (platform.path_exists(yesterday_callers_name))
    log_full(&run_log, "!Error unlinking [%s].", yesterday_callers_name);
  log_line(&run_log, " Renaming [%s]->[%s].", today_callers_name, yesterday_callers_name);
  if (platform.rename_file(today_callers_name, yesterday_callers_name))
    log_append(&run_log, "  Ok.");
  else if (platform.path_exists(today_callers_name))
    log_full(&run_log, "!Error renaming [%s]->[%s].", today_callers_name, yesterday_callers_name);
  const int nodes = usage_node_count(config, usage);
  for (int n = 1; n <= nodes; ++n) shift_usage_file(config, n);
}

}  // namespace tarvex
