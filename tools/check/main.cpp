// tarvex-check: compiles a control file as the program would, into records
// of its own, and lists every problem with the file and line where it began.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config_record.h"
#include "config/control_check.h"
#include "config/control_file.h"
#include "config/state_file.h"
#include "io/console.h"
#include "platform/console_text.h"
#include "platform/platform.h"
#include "platform/stream.h"
#include "records/user_record.h"
#include "reports/callers_report.h"
#include "reports/user_scan.h"

namespace {

using namespace tarvex;

const char usage_text[] =
    "Usage: tarvex-check [FILE] [--users USER.BBS{;...}]\n"
    "\n"
    "Compiles the control file FILE (tarvex.ctl in the current directory when\n"
    "none is given) as tarvex does, and lists every problem as FILE:LINE: message.\n"
    "Run it where tarvex runs: #include names are taken from there.\n"
    "With --users, also notes when the top lists would leave out every user of\n"
    "the user files.\n"
    "Exit status: 0 no errors (warnings may be listed), 1 errors, 2 the file\n"
    "cannot be read.\n";

// A caller's screen: the callers report's columns, its two borders and its
// shadow must fit.
constexpr int32_t screen_width = 80;
constexpr int32_t frame_extra = 4;

// Through the console seam: binary on Windows, like the program's own
// lines, and code page 437 shown in UTF-8 on a UTF-8 terminal.
void say(int stream, const char* fmt, ...) TARVEX_PRINTF(2, 3);
void say(int stream, const char* fmt, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (n <= 0) return;
  console_put(stream, text,
              static_cast<uint64_t>(n) < sizeof text ? static_cast<uint64_t>(n) : sizeof text - 1);
}

struct Found {
  int errors = 0;
  int warnings = 0;
  int notes = 0;  // of the user files
};

void print_problem(void* context, const char* file, int32_t line, ControlSeverity severity,
                   const char* message) {
  Found* found = static_cast<Found*>(context);
  const char* kind = "note";
  if (severity == ControlSeverity::error) {
    kind = "error";
    ++found->errors;
  } else if (severity == ControlSeverity::warning) {
    kind = "warning";
    ++found->warnings;
  }
  say(1, "%s:%d: %s: %s\n", file, static_cast<int>(line), kind, message);
}

// The privilege rules against the users they are for: rules that leave
// every user out are surely a mistake (a "twit" rule meant for "twit/1").
// False when a user file cannot be read.
bool check_users(const ConfigRecord& config, const char* files, const char* file, Found* found) {
  std::string list = files;
  long users = 0, shown = 0;
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(';', at);
    if (end == std::string::npos) end = list.size();
    const std::string path = list.substr(at, end - at);
    at = end + 1;
    if (path.empty()) continue;
    Stream* s = stream_open(path.c_str(), "rb", Share::deny_none);
    if (!s) {
      say(2, "tarvex-check: cannot read [%s]: %s\n", path.c_str(), platform.error_text());
      return false;
    }
    UserRecord rec;
    std::memset(&rec, 0, sizeof rec);
    stream_read(s, &rec, sizeof rec);
    const int64_t stride = rec.reclen_div20 == 0 ? 180 : rec.reclen_div20 * 20;
    // Record 0 (the sysop's in USER.BBS) is never listed.
    for (int64_t pos = stride; stream_seek(s, pos); pos += stride) {
      unsigned char bytes[sizeof(UserRecord)] = {};
      if (stream_read(s, bytes, sizeof bytes) != sizeof bytes) break;
      ++users;
      if (top_lists_show(config, bytes)) ++shown;
    }
    stream_close(s);
  }
  if (users > 0 && shown == 0) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "the top lists leave out every one of the %ld users of [%s]: see repprivilnolista, "
                  "repprivilnolistb, repprivilmaskeda, repprivilmaskedb and replistnewusers",
                  users, files);
    say(1, "%s: note: %s\n", file, text);
    ++found->notes;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  native_arguments(&argc, &argv);
  const char* file = control_file_name;
  const char* users = nullptr;
  bool file_given = false;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0) {
      say(1, "%s", usage_text);
      return 0;
    }
    if (std::strcmp(argv[k], "--version") == 0) {
      say(1, "tarvex-check %s\n", TARVEX_VERSION);
      return 0;
    }
    if (std::strcmp(argv[k], "--users") == 0 && k + 1 < argc && !users) {
      users = argv[++k];
      continue;
    }
    if ((argv[k][0] == '-' && argv[k][1] != '\0') || file_given) {
      say(2, "tarvex-check: unknown argument [%s]\n%s", argv[k], usage_text);
      return 2;
    }
    file = argv[k];
    file_given = true;
  }

  // The compile's own console lines are the run's; this tool says the same
  // in its own lines.  Its log is not open, so nothing is logged.
  platform.console_on = false;
  Stream* probe = stream_open(file, "rb", Share::deny_none);
  if (!probe) {
    say(2, "tarvex-check: cannot read [%s]: %s\n", file, platform.error_text());
    return 2;
  }
  stream_close(probe);

  Found found;
  ControlDiagnostics diag{print_problem, &found, "", 0};
  ConfigRecord config;
  ColourTable colours = {};
  reset_config(config);
  compile_control_file(file, &diag, config, colours);
  if (config.control_unread) {
    say(2, "tarvex-check: cannot read [%s] to its end\n", file);
    return 2;
  }
  if (diag.columns_line > 0) {
    const int32_t wide = callers_width(config) + frame_extra;
    if (wide > screen_width) {
      char text[160];
      std::snprintf(
          text, sizeof text,
          "the columns of [calloptions] make the callers report %d wide, more than the %d of the screen",
          static_cast<int>(wide), static_cast<int>(screen_width));
      print_problem(&found, diag.columns_file, diag.columns_line, ControlSeverity::warning, text);
    }
  }
  if (users && !check_users(config, users, file, &found)) return 2;
  if (found.errors == 0 && found.warnings == 0 && found.notes == 0) say(1, "%s: no problems found\n", file);
  return found.errors > 0 ? 1 : 0;
}
