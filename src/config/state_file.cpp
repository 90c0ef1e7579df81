#include "config/state_file.h"

#include <cstring>

#include "calendar/calendar.h"
#include "config/config_record.h"
#include "config/control_file.h"
#include "io/data_file.h"
#include "log/log_writer.h"
#include "platform/platform.h"

namespace tarvex {

namespace {

bool read_u16(Stream* s, uint16_t* v) {
  unsigned char b[2];
  if (stream_read(s, b, 2) != 2) return false;
  *v = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

// A state file written by another tool, or damaged, may hold text fields
// without their terminating zero; every reader takes them as C strings.
void terminate_text_fields(ConfigRecord& config) {
  auto end = [](char* f, size_t n) { f[n - 1] = '\0'; };
  end(config.bbsname, sizeof config.bbsname);
  for (auto& p : config.privnames) end(p, sizeof p);
  for (auto& h : config.headings) end(h, sizeof h);
  end(config.local, sizeof config.local);
  end(config.namemask, sizeof config.namemask);
  end(config.citymask, sizeof config.citymask);
  end(config.usagetitle1, sizeof config.usagetitle1);
  end(config.usagetitle2, sizeof config.usagetitle2);
  end(config.usagetitle3, sizeof config.usagetitle3);
  end(config.usagehrs, sizeof config.usagehrs);
  end(config.newusermask, sizeof config.newusermask);
  config.columns[21] = 0;
}

// Reads both stored records into the buffers given; false when the file is
// not one this program wrote (lengths other than 112 and 2074, or too
// short).
bool read_records(Stream* state, unsigned char (&colour_bytes)[sizeof(ColourTable)], ConfigRecord* rec) {
  stream_seek(state, 0);
  uint16_t len = 0;
  if (!read_u16(state, &len) || len != sizeof(ColourTable)) return false;
  if (stream_read(state, colour_bytes, sizeof colour_bytes) != sizeof colour_bytes) return false;
  if (!read_u16(state, &len) || len != sizeof(ConfigRecord)) return false;
  return stream_read(state, rec, sizeof *rec) == sizeof *rec;
}

bool load_records(Stream* state, ConfigRecord& config, ColourTable& colours) {
  unsigned char colour_bytes[sizeof(ColourTable)];
  ConfigRecord rec;
  if (!read_records(state, colour_bytes, &rec)) return false;
  std::memcpy(colours, colour_bytes, sizeof colour_bytes);
  config = rec;
  terminate_text_fields(config);
  return true;
}

}  // namespace

void reset_config(ConfigRecord& config) {
  std::memset(&config, 0, sizeof config);
  config.last_run = {0, 0};
  stamp_now(&config.stats_since);
  config.stats_base1 = -1;
  config.stats_base2 = 0;
  config.stats_base3 = 0;
  config.recorded_total = 0;
  config.new_users_total = 0;
  config.lines = 1;
  config.usagelines = 18;
  config.timeout = 10;
  std::memset(config.namemask, '*', 20);
  std::memset(config.citymask, '*', 20);
  set_text_field(config.usagetitle1, sizeof config.usagetitle1, "Weekly Usage");
  set_text_field(config.usagetitle2, sizeof config.usagetitle2, "Montly Usage");
  set_text_field(config.usagetitle3, sizeof config.usagetitle3, "Quarterly Usage");
  config.usagedays1 = 7;
  config.usagedays2 = 30;
  config.usagedays3 = 90;
}

namespace {

// The stored records may be sound, only not readable now: the run makes
// do with fresh ones and leaves the file (and its counters) alone.
bool unreadable_state(ConfigRecord& config, ColourTable& colours) {
  log_full(&run_log, "!Error reading [%s].", state_file_name);
  reset_config(config);
  compile_control(config, colours);
  report_missing_control();
  return false;
}

}  // namespace

bool check_state(const char* program, Stream* state, bool created, bool scan_requested, ConfigRecord& config,
                 ColourTable& colours) {
  FileTime state_time;
  stream_mtime(state, &state_time);

  bool reset = false;
  // A new program file brings new defaults, but the counters of the
  // stored record are the board's history: an upgrade keeps them.
  bool keep_run_state = false;
  ConfigRecord stored;
  Stream* exe = stream_open(program, "rb", Share::deny_none);
  if (exe) {
    FileTime exe_time;
    if (stream_mtime(exe, &exe_time) && !(exe_time < state_time)) {
      log_full(&run_log, " CFG is outdated by new EXE");
      reset = true;
      unsigned char colour_bytes[sizeof(ColourTable)];
      keep_run_state = !created && read_records(state, colour_bytes, &stored);
      if (!created && !keep_run_state && stream_read_failed(state)) {
        close_data_file(exe);
        return unreadable_state(config, colours);
      }
    }
    close_data_file(exe);
  } else {
    log_full(&run_log, " Error reading EXE file [%s]", program);
  }
  if (created) reset = true;

  if (!reset) {
    FileTime ctl_time;
    bool ctl_open = false;
    Stream* ctl = stream_open(control_file_name, "rb", Share::deny_none);
    if (ctl) {
      ctl_open = stream_mtime(ctl, &ctl_time);
      close_data_file(ctl);
    } else {
      log_full(&run_log, "!Error opening control file %s", control_file_name);
    }
    if (!load_records(state, config, colours)) {
      if (stream_read_failed(state)) return unreadable_state(config, colours);
      // Lengths this program never writes: nothing in the file can be
      // trusted, so start over as for a new state file.
      log_full(&run_log, "?Config file [%s] is damaged, resetting", state_file_name);
      reset = true;
    } else if (scan_requested) {
      log_full(&run_log, " Config scan requested, updating config");
      compile_control(config, colours);
      return true;
    } else if (ctl_open && state_time < ctl_time) {
      log_full(&run_log, " Control file changed, updating config.");
      compile_control(config, colours);
      return true;
    } else if (ctl_open && config.control_unread) {
      // Its time is no longer newer than the state file's, yet it has not
      // been read since it changed.
      log_full(&run_log, " Control file not read last time, updating config.");
      compile_control(config, colours);
      return true;
    } else {
      // One that is there but could not be opened may have changed since
      // it was read.
      if (!ctl_open && platform.path_exists(control_file_name)) config.control_unread = 1;
      return true;
    }
  }

  reset_config(config);
  if (keep_run_state) {
    config.last_run = stored.last_run;
    copy_run_state(config, stored);
  }
  compile_control(config, colours);
  report_missing_control();
  return true;
}

bool write_state(Stream* state, const ConfigRecord& config, const ColourTable& colours) {
  unsigned char buf[state_file_size];
  buf[0] = static_cast<unsigned char>(sizeof(ColourTable) & 0xFF);
  buf[1] = static_cast<unsigned char>(sizeof(ColourTable) >> 8);
  std::memcpy(buf + 2, colours, sizeof(ColourTable));
  buf[114] = static_cast<unsigned char>(sizeof(ConfigRecord) & 0xFF);
  buf[115] = static_cast<unsigned char>(sizeof(ConfigRecord) >> 8);
  std::memcpy(buf + 116, &config, sizeof(ConfigRecord));
  return stream_seek(state, 0) && stream_write(state, buf, sizeof buf);
}

}  // namespace tarvex
