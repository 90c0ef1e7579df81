#include "run/run_sequence.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calendar/calendar.h"
#include "config/config_record.h"
#include "config/state_file.h"
#include "log/log_writer.h"
#include "platform/console_text.h"
#include "platform/platform.h"
#include "recording/record_call.h"
#include "recording/rotate_day.h"
#include "recording/sort_callers.h"
#include "reports/callers_report.h"
#include "reports/information.h"
#include "reports/node_usage.h"
#include "reports/usage_graphs.h"
#include "reports/user_scan.h"
#include "run/clock_sync.h"
#include "run/console.h"
#include "run/shared_file.h"

namespace tarvex {

namespace {

const char* const version = "1.08";

struct RunSettings {
  uint16_t task = 0;
  uint32_t baud = 0;
  const char* log_path = nullptr;
  int16_t log_level = 5;
  int32_t wait_count = 60;
};

bool is_switch(const char* arg) { return arg[0] == '-' || arg[0] == '/'; }

char switch_letter(const char* arg) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])));
}

RunSettings read_switches(int argc, char** argv) {
  RunSettings rs;
  verbose = 1;
  slice_mode = 0;
  for (int i = 5; i < argc; ++i) {
    const char* a = argv[i];
    if (!a || !a[0] || !is_switch(a)) continue;
    const char* value = a[1] ? a + 2 : a + 1;
    switch (switch_letter(a)) {
      case 'n': rs.task = static_cast<uint16_t>(std::atol(value)); break;
      case 'b': rs.baud = static_cast<uint32_t>(std::atol(value)); break;
      case 'f': rs.log_path = value; break;
      case 'l': rs.log_level = static_cast<int16_t>(std::atol(value)); break;
      case 't': rs.wait_count = static_cast<int16_t>(std::atol(value)); break;
      case 'x': verbose = 0; break;
      case 'q': slice_mode = 1; break;
      case '2': slice_mode = 2; break;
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
  b += "\xDA\xC4\xC4\xC4 Tarvex v1.08 " + std::string(38, '\xC4') + "\xBF\n";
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

bool has(const std::string& letters, const char* what) { return letters.find(what) != std::string::npos; }

}  // namespace

// __DATE__ pads a one-digit day with a blank; the text wants two digits.
std::string build_date(const char* compiler_date) {
  std::string d = compiler_date;  // "Mmm dd yyyy"
  if (d.size() > 4 && d[4] == ' ') d[4] = '0';
  return d;
}

void print_usage() {
  static const char text[] =
      "\xFE Usage:\n"
      "\xFE TARVEX.EXE <Rep> <Last> <User{;...}> <Misc\\> <Switches>\n"
      "\n"
      "  <Rep>  = R  Top Reports.              L  Local node, (Do not record usage)\n"
      "           U  Usage Reports.            T  Today's Callers.\n"
      "           O  Node Usage Reports.       Y  Yesterday's Callers.\n"
      "           I  Information.              A  Last n Callers.\n"
      "           S  Sort Today's Callers.     C  ReRead Configuration.\n"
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
  console_put(1, text, sizeof text - 1);
}

int run_main(int argc, char** argv) {
  RunSettings rs = read_switches(argc, argv);
  if (verbose == 1 || argc - 1 < 4) print_banner();
  if (argc - 1 < 4) {
    if (argc > 1 && argv[1] && std::strchr(argv[1], '?'))
      print_usage();
    else
      print_build_text();
    return 0;
  }

  if (rs.log_path) log_open(&run_log, rs.log_path, "TVX ", 0, rs.log_level, "!+?*$-#: ");
  DayTime start;
  stamp_now(&start);

  log_begin(&run_log, "Tarvex", version);
  if (rs.task != 0) {
    log_append(&run_log, "+ (task=%d)", rs.task);
  } else {
    log_append(&run_log, "+ (task=Single)");
    rs.task = 1;
  }
  for (int i = 5; i < argc; ++i)
    if (argv[i] && argv[i][0] && is_switch(argv[i]) && switch_letter(argv[i]) == 's') clock_sync();

  int code = 0;
  bool created = false;
  Stream* state = nullptr;
  if (!platform.path_exists(state_file_name)) {
    log_line(&run_log, "*Creating config file");
    log_append(&run_log, "  [%s]", state_file_name);
    // Never truncate: another node starting at the same moment may have
    // created it first, and then it is waited for like any held state file.
    state = stream_open(state_file_name, "w+bx", Share::deny_all);
    created = state != nullptr;
  }
  if (!state && platform.path_exists(state_file_name))
    state = wait_for_state_file(state_file_name, rs.wait_count);

  if (!state) {
    log_full(&run_log, "!Error opening config file %s", state_file_name);
    code = 1;
  } else {
    std::string letters = argv[1];
    for (char& c : letters) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::strcpy(argv[1], letters.c_str());
    const char* dir = argv[4];

    char program[4096];
    platform.program_path(argv[0], program, sizeof program);
    const bool write_back = check_state(program, state, created, has(letters, "c"));

    callers_unsorted = 0;
    start_day = 1;
    day_rotated = 0;
    record_call(argv[2], rs.task, rs.baud, !has(letters, "l"));
    // The day has moved on: the state file says so at once.  A run that
    // did not get as far as its last write (a crash, a failing disk) would
    // otherwise be followed by a second rotation, and that one throws away
    // yesterday's callers.
    // The reports still see the previous run's stamp.
    if (day_rotated && write_back) {
      const DayTime previous = config.last_run;
      stamp_now(&config.last_run);
      if (!write_state(state)) log_full(&run_log, "!Error writing [%s].", state_file_name);
      config.last_run = previous;
    }
    if (callers_unsorted || has(letters, "s")) sort_callers("tarvex.dat");
    if (has(letters, "r")) scan_users(argv[3], dir);
    if (has(letters, "a")) write_callers_report(dir, "lastcall.dat", 20);
    if (has(letters, "t")) write_callers_report(dir, "tarvex.dat", 6);
    if (has(letters, "y")) write_callers_report(dir, "tarvex2.dat", 19);
    if (has(letters, "u")) write_usage_graphs(dir, false, has(letters, "u+"));
    if (has(letters, "o")) write_usage_graphs(dir, true, has(letters, "o+"));
    if (has(letters, "n")) write_node_usage(dir, 21);
    if (has(letters, "i")) write_information(dir);

    if (write_back) {
      stamp_now(&config.last_run);
      if (!write_state(state)) log_full(&run_log, "!Error writing [%s].", state_file_name);
    } else {
      log_full(&run_log, "?Config file [%s] not written back.", state_file_name);
    }
    if (!stream_close(state)) log_full(&run_log, "!Error closing [%s].", state_file_name);
  }

  long elapsed = stamp_elapsed(start);
  con_out("\n- Elapsed Time : %ld seconds.\n", elapsed);
  log_full(&run_log, "-Elapsed Time : %ld seconds.", elapsed);
  return log_end(&run_log, "Tarvex", code);
}

void run_exit() {
  log_close(&run_log);
  platform.remove_file("$ONLY.ONE");
}

}  // namespace tarvex
