// tarvex-export: today's, yesterday's and the last callers as JSON Lines
// for scripts, one object a listed call, with the names, cities and
// figures the callers bulletins show a caller of the given privilege.  It
// reads the callers files and the control file with the program's own
// code, so the same calls are listed in the same order under the same
// masks.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "config/config_record.h"
#include "config/control_file.h"
#include "config/state_file.h"
#include "display/display_reader.h"
#include "io/data_file.h"
#include "io/shared_file.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/stream.h"
#include "recording/callers_file.h"
#include "recording/usage_file.h"
#include "records/user_record.h"
#include "reports/callers_report.h"
#include "reports/top_list.h"
#include "reports/user_scan.h"

namespace {

using namespace tarvex;

const char usage_text[] =
    "Usage: tarvex-export [--ctl FILE] [--level NAME] [--usage] [--top USERFILES] OUTDIR\n"
    "       tarvex-export --help | --version\n"
    "\n"
    "Run in the directory tarvex runs in.  Writes the callers lists as JSON Lines,\n"
    "one object a call, as the bulletins show them: OUTDIR/today.jsonl from\n"
    "tarvex.dat, yesterday.jsonl from tarvex2.dat, last.jsonl from lastcall.dat.\n"
    "  --ctl FILE    the control file (default tarvex.ctl)\n"
    "  --level NAME  the privilege of the caller the lists are shown to: twit (the\n"
    "                default), disgrace, limited, normal, ... sysop (as tarvex-view)\n"
    "  --usage       also OUTDIR/usage.jsonl: today's minutes online per hour, a line\n"
    "                a node, from its usage file\n"
    "  --top USERFILES  also OUTDIR/top.jsonl: the five top lists of the user files\n"
    "                (\"USER.BBS;OLDUSER.BBS\", as tarvex takes them)\n";

struct List {
  const char* name;  // in the object and the file's name
  const char* callers_file;
};
constexpr List lists[] = {
    {"today", today_callers_name}, {"yesterday", yesterday_callers_name}, {"last", last_callers_name}};

// A text of the board, CP437, as a JSON string in UTF-8.
void put_string(std::string& out, std::string_view cp437) {
  out += '"';
  std::string utf8;
  for (char c : cp437) append_cp437(utf8, static_cast<uint8_t>(c));
  for (char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += esc;
    } else {
      out += c;
    }
  }
  out += '"';
}

// The call's start as ISO 8601 local time, from its DOS date and time.
std::string start_of(const CallerRecord& r) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", 1980 + (r.call_date >> 9),
                (r.call_date >> 5) & 0x0F, r.call_date & 0x1F, r.call_time >> 11, (r.call_time >> 5) & 0x3F,
                (r.call_time & 0x1F) * 2);
  return buf;
}

// One object for the current record, which select_caller has listed: the
// row a viewer of privilege `viewer` sees.
std::string object_of(const ConfigRecord& config, const ColourTable& colours, CallersReport& c,
                      const char* list, Listing listing, int viewer) {
  const CallerRecord& r = c.record;
  if (has_real_name_row(config, c) && viewer >= config.callprivilshowrealname.level)
    use_real_name_row(colours, c);
  const int32_t no = (config.flags & flag_renumbercalls) ? c.rows_listed : c.records_read;
  const bool new_user = r.times == 1 || matches_below(config.callprivilnewb, r.priv, r.keys);
  std::string out = "{\"list\":\"";
  out += list;
  out += "\",\"no\":" + std::to_string(no) + ",\"name\":";
  put_string(out, c.shown_name);
  out += ",\"city\":";
  put_string(out, c.shown_city);
  out += ",\"node\":" + std::to_string(r.node);
  out += ",\"start\":\"" + start_of(r) + "\"";
  out += ",\"minutes\":" + std::to_string(r.minutes_on);
  out += ",\"speed\":" + std::to_string(r.baud);
  out += r.baud == 0 ? ",\"local\":true" : ",\"local\":false";
  out += ",\"calls\":" + std::to_string(r.times);
  out += new_user ? ",\"new_user\":true" : ",\"new_user\":false";
  out += listing == Listing::masked ? ",\"masked\":true}\n" : ",\"masked\":false}\n";
  return out;
}

// The lines of one callers file; false when it cannot be read.
bool export_list(const ConfigRecord& config, const ColourTable& colours, const List& list, int viewer,
                 std::string* out) {
  // A run that rewrites the file holds it for itself a moment: wait for it
  // as the program waits for a shared file.
  Stream* f = open_with_retry(list.callers_file, "rbn", Share::deny_none, config.timeout);
  if (!f) return false;
  CallersReport c{};
  int64_t left = stream_size(f) / static_cast<int64_t>(user_record_size);
  while (left-- > 0 && stream_read(f, &c.record, sizeof c.record) == sizeof c.record) {
    ++c.records_read;
    Listing listing = select_caller(config, colours, c);
    if (listing == Listing::left_out) continue;
    ++c.rows_listed;
    *out += object_of(config, colours, c, list.name, listing, viewer);
  }
  return close_data_file(f);
}

// Today's minutes online in each clock hour, node by node, as the usage
// graphs count them: record 1 of each node's usage file.  A node without a
// file has had no call and gets no line.
bool export_usage(const ConfigRecord& config, std::string* out) {
  const int nodes = config.lines < 1 ? 1 : config.lines > max_usage_nodes ? max_usage_nodes : config.lines;
  for (int n = 1; n <= nodes; ++n) {
    const std::string name = usage_file_name(n);
    if (!platform.path_exists(name.c_str())) continue;
    Stream* s = open_with_retry(name.c_str(), "rbn", Share::deny_none, config.timeout);
    if (!s) return false;
    UsageDay today{};
    const bool whole =
        stream_seek(s, sizeof(UsageDay)) && stream_read(s, &today, sizeof today) == sizeof today;
    if (!close_data_file(s)) return false;
    if (!whole) continue;  // a short file, which the next run starts anew
    int32_t minutes[24];
    std::memcpy(minutes, today.minutes, sizeof minutes);  // packed: never by reference
    int64_t total = 0;
    std::string line = "{\"list\":\"usage\",\"node\":" + std::to_string(n) + ",\"minutes\":[";
    for (int h = 0; h < 24; ++h) {
      if (h > 0) line += ',';
      line += std::to_string(minutes[h]);
      total += minutes[h];
    }
    *out += line + "],\"total\":" + std::to_string(total) + "}\n";
  }
  return true;
}

// The five top lists as the top reports show them to a viewer of
// privilege `viewer`, best first, a line an entry; places no user took are
// left out.
std::string export_top(const ConfigRecord& config, const ScanLists& lists, int viewer) {
  struct Top {
    const char* name;
    const TopList* list;
    int report;
  } const tops[] = {{"uploads", &lists.uploads, 0},
                    {"downloads", &lists.downloads, 1},
                    {"calls", &lists.callers, 2},
                    {"worst_ratio", &lists.worst, 4},
                    {"best_ratio", &lists.best, 5}};
  std::string out;
  for (const Top& top : tops) {
    for (int e = 0; e < top_size; ++e) {
      const TopSlot& slot = top.list->slots[e];
      const bool real =
          top_line_has_real_names(config, *top.list, e % 10) && viewer >= config.repprivilshowrealname.level;
      const std::string name = top_entry_name(slot, real ? 0 : 1);
      if (name.size() <= 1) continue;  // the marker alone: nobody
      char value[48];
      const uint32_t v = top.list->values[e];
      if (top.report == 5)
        std::snprintf(value, sizeof value, "%.3f", static_cast<double>(v) / 1000.0);
      else
        std::snprintf(value, sizeof value, "%lu", static_cast<unsigned long>(v));
      out += "{\"list\":\"";
      out += top.name;
      out += "\",\"rank\":" + std::to_string(e + 1) + ",\"name\":";
      put_string(out, std::string_view(name).substr(1));
      out += name[0] == '+' ? ",\"old_user\":true" : ",\"old_user\":false";
      out += std::string(",\"value\":") + value;
      out += !real && top_entry_masked(slot) ? ",\"masked\":true}\n" : ",\"masked\":false}\n";
    }
  }
  return out;
}

// The whole file or nothing, under its own name.
bool put_file(const std::string& path, const std::string& text) {
  std::string temp;
  Stream* s = stream_create_temp(path.c_str(), nullptr, &temp);
  if (!s) return false;
  bool ok = stream_write(s, text.data(), text.size()) && stream_sync(s);
  ok = stream_close(s) && ok;
  if (ok) ok = platform.replace_file(temp.c_str(), path.c_str()) == OpenError::none;
  if (!ok) platform.remove_file(temp.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  native_arguments(&argc, &argv);
  std::string ctl = control_file_name, dir;
  int viewer = -2;
  bool usage = false;
  std::string user_files;
  for (int k = 1; k < argc; ++k) {
    std::string arg = argv[k];
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage_text, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::fputs("tarvex-export " TARVEX_VERSION "\n", stdout);
      return 0;
    }
    if (arg == "--usage") {
      usage = true;
    } else if ((arg == "--ctl" || arg == "--level" || arg == "--top") && k + 1 < argc) {
      std::string v = argv[++k];
      if (arg == "--top") {
        user_files = v;
      } else if (arg == "--ctl") {
        ctl = v;
      } else if (!level_by_name(v, &viewer)) {
        std::fprintf(stderr, "tarvex-export: unknown privilege [%s]\n", v.c_str());
        return 2;
      }
    } else if (arg.empty() || arg[0] == '-' || !dir.empty()) {
      std::fprintf(stderr, "tarvex-export: unexpected argument [%s]\n%s", arg.c_str(), usage_text);
      return 2;
    } else {
      dir = arg;
    }
  }
  if (dir.empty()) {
    std::fputs(usage_text, stderr);
    return 2;
  }

  platform.console_on = false;  // the compile's console lines are a run's
  ConfigRecord config;
  ColourTable colours = {};
  reset_config(config);
  if (!platform.path_exists(ctl.c_str())) {
    std::fprintf(stderr, "tarvex-export: no control file [%s]\n", ctl.c_str());
    return 1;
  }
  compile_control_file(ctl.c_str(), nullptr, config, colours);
  if (config.control_unread) {
    std::fprintf(stderr, "tarvex-export: cannot read control file [%s]\n", ctl.c_str());
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(std::u8string(dir.begin(), dir.end())), ec);

  int status = 0;
  for (const List& list : lists) {
    std::string lines;
    if (!platform.path_exists(list.callers_file)) continue;  // no such list yet: its file stays as it was
    if (!export_list(config, colours, list, viewer, &lines)) {
      std::fprintf(stderr, "tarvex-export: cannot read [%s]\n", list.callers_file);
      status = 1;
      continue;
    }
    const std::string path = dir + "/" + list.name + ".jsonl";
    if (!put_file(path, lines)) {
      std::fprintf(stderr, "tarvex-export: cannot write [%s]\n", path.c_str());
      status = 1;
    }
  }
  if (usage) {
    std::string lines;
    const std::string path = dir + "/usage.jsonl";
    if (!export_usage(config, &lines)) {
      std::fprintf(stderr, "tarvex-export: cannot read the usage files\n");
      status = 1;
    } else if (!put_file(path, lines)) {
      std::fprintf(stderr, "tarvex-export: cannot write [%s]\n", path.c_str());
      status = 1;
    }
  }
  if (!user_files.empty()) {
    ScanLists top;
    const std::string path = dir + "/top.jsonl";
    if (!scan_top_lists(config, user_files.c_str(), &top)) {
      std::fprintf(stderr, "tarvex-export: cannot read the user files [%s]\n", user_files.c_str());
      status = 1;
    } else if (!put_file(path, export_top(config, top, viewer))) {
      std::fprintf(stderr, "tarvex-export: cannot write [%s]\n", path.c_str());
      status = 1;
    }
  }
  return status;
}
