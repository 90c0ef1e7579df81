#include "run/run_sequence.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calendar/calendar.h"
#include "config/config_record.h"
#include "config/state_file.h"
#include "display/report_file.h"
#include "io/console.h"
#include "io/shared_file.h"
#include "log/log_writer.h"
#include "platform/console_text.h"
#include "platform/platform.h"
#include "recording/call_spool.h"
#include "recording/callers_file.h"
#include "recording/journal.h"
#include "recording/record_call.h"
#include "recording/sort_callers.h"
#include "recording/usage_file.h"
#include "reports/callers_report.h"
#include "reports/information.h"
#include "reports/node_usage.h"
#include "reports/usage_graphs.h"
#include "reports/user_scan.h"
#include "run/clock_sync.h"

namespace tarvex {

namespace {

const char* const version = TARVEX_VERSION;

// The switches of the command line.
struct RunSettings {
  uint16_t task = 0;
  uint32_t baud = 0;
  const char* log_path = nullptr;
  int16_t log_level = 5;
  int32_t wait_count = 60;
  int clock_checks = 0;  // /s, once for each time it is given
};

// One run: what the command line asks for and what recording the call
// found, handed to every step after the recording.
struct Run {
  RunSettings settings;
  std::string letters;  // the report letters in lower case
  const char* last_user;
  const char* user_files;
  const char* dir;  // prefix of the display files
  CallRecorded call;
  UsageTables usage;  // loaded by the usage reports
  // The records of the state file: loaded by check_state, written back at
  // the end.
  ConfigRecord config = {};
  ColourTable colours = {};

  bool has(const char* what) const { return letters.find(what) != std::string::npos; }
};

// The usage graphs draw as many rows as `usagelines` says; a setting out
// of range is corrected here, and the state file keeps the correction.
void write_graphs(Run& run, bool per_node, bool plus) {
  run.config.usagelines = static_cast<int16_t>(usage_graph_rows(run.config.usagelines));
  write_usage_graphs(run.config, run.colours, run.usage, run.dir, per_node, plus);
}

// The report letters, in the order the reports are written, with their
// place in the usage text (-1 for none).  Letters without a writer are read
// by the run sequence itself.
struct ReportLetter {
  char letter;
  void (*write)(Run& run);
  const char* help;
  int help_at;
};

const ReportLetter report_letters[] = {
    {'c', nullptr, "ReRead Configuration.", 9},
    {'l', nullptr, "Local node, (Do not record usage)", 1},
    {'s', nullptr, "Sort Today's Callers.", 8},
    {'r', [](Run& run) { scan_users(run.config, run.colours, run.user_files, run.dir); }, "Top Reports.", 0},
    {'a',
     [](Run& run) {
       write_callers_report(run.config, run.colours, run.dir, last_callers_name, report_row::last_callers);
     },
     "Last n Callers.", 7},
    {'t',
     [](Run& run) {
       write_callers_report(run.config, run.colours, run.dir, today_callers_name, report_row::today);
     },
     "Today's Callers.", 3},
    {'y',
     [](Run& run) {
       write_callers_report(run.config, run.colours, run.dir, yesterday_callers_name, report_row::yesterday);
     },
     "Yesterday's Callers.", 5},
    {'u', [](Run& run) { write_graphs(run, false, run.has("u+")); }, "Usage Reports.", 2},
    {'o', [](Run& run) { write_graphs(run, true, run.has("o+")); }, "Node Usage Reports.", 4},
    {'n',
     [](Run& run) { write_node_usage(run.config, run.colours, run.usage, run.dir, report_row::node_usage); },
     nullptr, -1},
    {'i', [](Run& run) { write_information(run.config, run.colours, run.dir); }, "Information.", 6},
};

bool is_switch(const char* arg) { return arg[0] == '-' || arg[0] == '/'; }

char switch_letter(const char* arg) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])));
}

RunSettings read_switches(int argc, char** argv) {
  RunSettings rs;
  platform.console_on = true;
  platform.slice_mode = 0;
  for (int i = 5; i < argc; ++i) {
    const char* a = argv[i];
    if (!a || !a[0] || !is_switch(a)) continue;
    const char* value = a[1] ? a + 2 : a + 1;
    switch (switch_letter(a)) {
      case 'n': rs.task = static_cast<uint16_t>(std::atol(value)); break;
      case 'b': rs.baud = static_cast<uint32_t>(std::atol(value)); break;
      case 'f': rs.log_path = value; break;
      case 'l': rs.log_level = static_cast<int16_t>(std::atol(value)); break;
      // A 16-bit number, as /l: /t70000 waits 4464 times.  The count of
      // waits is held in 32 bits.
      case 't': rs.wait_count = static_cast<int16_t>(std::atol(value)); break;
      case 'x': platform.console_on = false; break;
      case 'q': platform.slice_mode = 1; break;
      case '2': platform.slice_mode = 2; break;
      case 's': ++rs.clock_checks; break;
      default: break;
    }
  }
  return rs;
}

std::string centred(const char* text, size_t width) {
  size_t n = std::strlen(text);
  if (n > width) n = width;
  size_t left = (width - n) / 2;
  return std::string(left, ' ') + std::string(text, n) + std::string(width - n - left, ' ');
}

void print_banner() {
  std::string b = "\n";
  const std::string name = std::string(" Tarvex v") + version + " ";
  b += "\xDA\xC4\xC4\xC4" + name + std::string(55 - 3 - name.size(), '\xC4') + "\xBF\n";
  b += "\xB3" + std::string(55, ' ') + "\xB3\n";
  const char* credits[3] = {"Call recorder and bulletin writer", "for multi-line Maximus systems",
                            "The Tarvex developers, 2026"};
  // Appended piece by piece: GCC 12 at -O3 sees a false overlap in
  // "literal" + std::string&& (-Wrestrict).
  for (const char* c : credits) {
    b += "\xB3";
    b += centred(c, 55);
    b += "\xB3\n";
  }
  b += "\xC0" + std::string(55, '\xC4') + "\xD9\n";
  b += "\n";
  console_put(1, b.data(), b.size());
}

void print_build_text() {
  std::string t = "- Compiled on " + build_date(__DATE__) + " at " + __TIME__ +
                  ".\n\n- For help on options & switches use /?\n";
  console_put(1, t.data(), t.size());
}

// "  <Rep>  = R  Top Reports.              L  Local node, ...": two letters
// a line, in the order of their `help_at`.
std::string letters_help() {
  const char* help[10] = {};
  char letter[10] = {};
  for (const ReportLetter& r : report_letters)
    if (r.help_at >= 0) {
      help[r.help_at] = r.help;
      letter[r.help_at] = static_cast<char>(std::toupper(static_cast<unsigned char>(r.letter)));
    }
  std::string text;
  char line[128];
  for (int row = 0; row < 5; ++row) {
    std::snprintf(line, sizeof line, "%s%c  %-26s%c  %s\n", row == 0 ? "  <Rep>  = " : "           ",
                  letter[2 * row], help[2 * row], letter[2 * row + 1], help[2 * row + 1]);
    text += line;
  }
  return text;
}

// A data file that is a FIFO, a socket or a device is refused where it is
// opened; this names it, whoever opened it.
void note_not_regular(const char* path) {
  log_full(&run_log, "!Error, not a regular file [%s].", path);
  con_err("! Not a regular file! - File=[%s]\n", path);
}

// "misc" for "misc/": the display files' names are put after the prefix
// as it is, so an existing directory named without its separator would
// give "misctx_today.bbs" beside it.  A prefix that names no directory
// keeps its meaning.  ("x/." names something only when x is a directory.)
std::string output_prefix(const char* arg) {
  std::string dir = arg;
  if (dir.empty() || dir.back() == '/' || dir.back() == '\\' || dir.back() == ':') return dir;
  const char sep = dir.find('/') == std::string::npos && dir.find('\\') != std::string::npos ? '\\' : '/';
  if (!platform.path_exists((dir + sep + '.').c_str())) return dir;
  log_full(&run_log, "?Output directory [%s] given without its separator: taken as [%s%c].", arg, arg, sep);
  return dir + sep;
}

// The display files each letter writes (the node graphs of node 1 only:
// a directory the program never ran in has the default of one line).
struct LetterFiles {
  char letter;
  const char* names[6];
};
const LetterFiles letter_files[] = {
    {'r', {"tx_kuls.bbs", "tx_kdls.bbs", "tx_calls.bbs", "tx_wrati.bbs", "tx_brati.bbs", "tx_sys.bbs"}},
    {'a', {"tx_lastc.bbs"}},
    {'t', {"tx_today.bbs"}},
    {'y', {"tx_yeday.bbs"}},
    {'u', {"tx_use1.bbs", "tx_use2.bbs", "tx_use3.bbs"}},
    {'o', {"tx_01u1.bbs", "tx_01u2.bbs", "tx_01u3.bbs"}},
    {'n', {"tx_node.bbs"}},
    {'i', {"tx_info.bbs"}},
};

// A run started in a directory the program never ran in (no control file,
// no state file) whose output directory already holds bulletins it would
// write is surely started from the wrong directory: its empty lists would
// replace a live board's.  The first of those bulletins found, or "".
std::string live_bulletin(const std::string& letters, const std::string& dir) {
  if (platform.path_exists(state_file_name) || platform.path_exists(control_file_name)) return "";
  for (const LetterFiles& f : letter_files) {
    if (letters.find(f.letter) == std::string::npos) continue;
    for (const char* name : f.names)
      if (name && platform.path_exists((dir + name).c_str())) return dir + name;
  }
  return "";
}

// Waits for the log held by the run before (or by one that gave up on the
// state file and is writing its lines) at the start of a turn, and for the
// running one at the end of a run that never got its turn: 100 ms a try.
constexpr int log_tries_in_turn = 20;
constexpr int log_tries_at_end = 100;

}  // namespace

// __DATE__ pads a one-digit day with a blank; the text wants two digits.
std::string build_date(const char* compiler_date) {
  std::string d = compiler_date;  // "Mmm dd yyyy"
  if (d.size() > 4 && d[4] == ' ') d[4] = '0';
  return d;
}

void print_usage() {
  const std::string text =
      "\xFE Usage:\n"
      "\xFE TARVEX.EXE <Rep> <Last> <User{;...}> <Misc\\> <Switches>\n"
      "\n" +
      letters_help() +
      "\n"
      "  <Last> = Path & filename of LASTUSxx.BBS file.\n"
      "           OR the word 'maint' for nightly maintenance mode.\n"
      "  <User> = Path & filename of USER.BBS file(s).\n"
      "  <Misc\\>= Path to put generated reports in.\n"
      "\n"
      "\xFE Switches:\n"
      "  /n#    = Node # of last caller.\n"
      "  /b#    = Baud Rate # of last caller.\n"
      "  /f#    = Log file name.\n"
      "  /l#    = Log file level.\n"
      "  /x     = Disable screen output.\n"
      "  /q     = Enable DESQview time slicing.\n"
      "  /2     = Enable DPMI,Windows,OS/2 time slicing.\n"
      "\n";
  console_put(1, text.data(), text.size());
}

int run_main(int argc, char** argv) {
  // As every GNU tool: without the banner, nothing else read.
  if (argc > 1 && argv[1] && std::strcmp(argv[1], "--help") == 0) {
    print_usage();
    return 0;
  }
  if (argc > 1 && argv[1] && std::strcmp(argv[1], "--version") == 0) {
    const std::string text = std::string("tarvex ") + version + "\n";
    console_put(1, text.data(), text.size());
    return 0;
  }
  RunSettings rs = read_switches(argc, argv);
  if (platform.console_on || argc - 1 < 4) print_banner();
  if (argc - 1 < 4) {
    if (argc > 1 && argv[1] && std::strchr(argv[1], '?'))
      print_usage();
    else
      print_build_text();
    return 0;
  }

  stream_not_regular = note_not_regular;
  // The log is written only by the run holding the state file: the lines
  // made before that are kept until then.
  if (rs.log_path) log_open_later(&run_log, rs.log_path, "TVX ", 0, rs.log_level, "!+?*$-#: ");
  if (!platform.console_on) {
    // Cron mails what a run writes: nothing when all is well, the error
    // lines when something went wrong.
    run_log.error_stream = 2;
    if (!rs.log_path) {
      run_log.ident = "TVX ";
      run_log.levels = "!+?*$-#: ";
      run_log.level = rs.log_level;
    }
  }
  DayTime start;
  stamp_now(&start);

  log_begin(&run_log, "Tarvex", version);
  if (rs.task != 0) {
    log_append(&run_log, "+ (task=%d)", rs.task);
  } else {
    log_append(&run_log, "+ (task=Single)");
    rs.task = 1;
  }
  for (int i = 0; i < rs.clock_checks; ++i) clock_sync();

  int code = 0;
  bool created = false;
  Stream* state = nullptr;
  const bool state_there = platform.path_exists(state_file_name);
  const std::string dir = output_prefix(argv[4]);
  std::string letters = argv[1];
  for (char& c : letters) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string live = state_there ? "" : live_bulletin(letters, dir);
  if (!live.empty()) {
    char here[4096];
    if (!platform.current_directory(here, sizeof here)) std::strcpy(here, ".");
    con_err(
        "! No %s or %s in [%s], but [%s] is there: is this the board's directory?\n"
        "! Nothing written. If it is, put a %s there (an empty one will do).\n",
        control_file_name, state_file_name, here, live.c_str(), control_file_name);
    log_full(&run_log,
             "!No %s or %s in [%s], but the output directory [%s] holds [%s]: not run from the board's "
             "directory? Nothing recorded or written; if it is, put a %s there.",
             control_file_name, state_file_name, here, dir.c_str(), live.c_str(), control_file_name);
    code = 1;
  } else if (!state_there) {
    log_line(&run_log, "*Creating config file");
    log_append(&run_log, "  [%s]", state_file_name);
    // Never truncate: another node starting at the same moment may have
    // created it first, and then it is waited for like any held state file.
    state = stream_open(state_file_name, "w+bxp", Share::deny_all);
    created = state != nullptr;
    if (!state && stream_open_error() == OpenError::denied)
      report_denied("create", state_file_name, platform.error_text());
  }
  if (!state && live.empty() && (state_there || platform.path_exists(state_file_name)))
    state = wait_for_state_file(state_file_name, rs.wait_count);

  Run run{rs, letters, argv[2], argv[3], dir.c_str(), {}, {}};
  if (!live.empty()) {
    // Nothing made in the wrong directory: no call kept there either.
  } else if (!state) {
    log_full(&run_log, "!Error opening config file %s", state_file_name);
    // Not lost to a busy board: the next run records it.
    keep_call(run.last_user, rs.task, rs.baud, !run.has("l"));
    code = 1;
  } else {
    log_take_file(&run_log, log_tries_in_turn);
    ConfigRecord& config = run.config;

    char program[4096];
    platform.program_path(argv[0], program, sizeof program);
    const bool write_back = check_state(program, state, created, run.has("c"), run.config, run.colours);

    // What an interrupted run left is finished (or thrown away) first:
    // this run holds the state file, so nobody else is in the middle.
    StateHold hold;
    hold.config = &run.config;
    hold.colours = &run.colours;
    hold.file = state;
    hold.write_back = write_back;
    hold.last_run = config.last_run;
    // Without the stored stamp and counters nothing can be recorded right:
    // the day may have moved on, the caller may have called before.
    hold.blocked = !write_back;
    recover_journal(hold, run.usage);
    // Calls that earlier runs could not record come before this one's.
    CallRecorded kept;
    record_kept_calls(run.config, run.usage, hold, &kept);
    // Kept calls that still wait may be this node's earlier ones: its call
    // goes behind them rather than before (recorded only if it cannot be).
    if (kept.calls_waiting && keep_call(run.last_user, rs.task, rs.baud, !run.has("l"), true))
      run.call = turn_day_if_due(run.config, run.usage, hold);
    else
      run.call = record_call(run.config, run.usage, run.last_user, rs.task, rs.baud, !run.has("l"), &hold);
    run.call.unsorted = run.call.unsorted || kept.unsorted;
    if (run.call.unsorted || run.has("s")) sort_callers(run.config, today_callers_name, &hold);
    if (std::strpbrk(run.letters.c_str(), "rayuoni")) check_output_dir(run.dir);
    remove_left_reports(run.dir);  // a killed run's new report files
    for (const ReportLetter& r : report_letters)
      if (r.write && run.letters.find(r.letter) != std::string::npos) r.write(run);

    if (write_back && !hold.blocked) {
      // The stamp and what the reports changed, in one piece: a torn state
      // file would lose the counters.
      stamp_now(&hold.last_run);
      journal_end(hold);
    } else if (!write_back) {
      log_full(&run_log, "?Config file [%s] not written back.", state_file_name);
    }
    // One this run made but could not write (a full disk) goes: left empty
    // it would be taken for a damaged one.
    const bool left_empty = created && stream_size(state) == 0;
    if (!stream_close(state)) log_full(&run_log, "!Error closing [%s].", state_file_name);
    if (left_empty) platform.remove_file(state_file_name);
  }

  long elapsed = stamp_elapsed(start);
  con_out("\n- Elapsed Time : %ld seconds.\n", elapsed);
  log_full(&run_log, "-Elapsed Time : %ld seconds.", elapsed);
  log_end(&run_log, "Tarvex", code);
  log_take_file(&run_log, log_tries_at_end);
  return code;
}

void run_exit() {
  log_close(&run_log);
  platform.remove_file("$ONLY.ONE");
}

}  // namespace tarvex
