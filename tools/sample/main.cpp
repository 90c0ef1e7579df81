// tarvex-sample: makes a sample BBS system to try the program on, and
// simulates calls on its nodes.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/platform.h"
#include "sample/sample_call.h"
#include "sample/sample_system.h"

namespace {

using namespace tarvex;

// The text goes to stdout for --help and, through bad(), to stderr after a usage error. The
// defaults named in it are kept by hand: seed and user counts come from the initialisers of
// SampleSystem, while today's date is set in main over the one given there.
const char usage_text[] =
    "Usage: tarvex-sample DIR [--seed N] [--date YYYY-MM-DD] [--users N] [--old-users N] [--ctl FILE]\n"
    "       tarvex-sample DIR --call NODE HH:MM MINUTES [--user N | --new] [--date YYYY-MM-DD] [--seed N]\n"
    "       tarvex-sample --help | --version\n"
    "\n"
    "The first form makes a sample system in DIR: USER.BBS (records of 460 bytes,\n"
    "record 0 the sysop), OLDUSER.BBS, LASTUS01.BBS to LASTUS04.BBS with a call on\n"
    "each node on the date, and tarvex.ctl copied from FILE.  The same seed makes\n"
    "the same files.  Defaults: seed 1, today's date, 300 users, 60 old users.\n"
    "\n"
    "The second form simulates one call on NODE that began at HH:MM on the date and\n"
    "lasted MINUTES: the caller (record N of USER.BBS, a new user with --new, or one\n"
    "picked from the seed) is updated in USER.BBS as the BBS does at logoff and\n"
    "written to the node's last-user file LASTUSxx.BBS.\n";

// Accepts a plain decimal number in lo..hi and nothing after it. The first character has to be a
// digit because strtoul by itself skips blanks and takes a sign, and would turn "-1" into a huge
// value. A null text is refused, so callers can pass the argument after an option without checking
// that there is one.
bool number(const char* text, unsigned long lo, unsigned long hi, unsigned long* out) {
  char* end = nullptr;
  if (!text || *text < '0' || *text > '9') return false;
  unsigned long v = std::strtoul(text, &end, 10);
  if (*end != '\0' || v < lo || v > hi) return false;
  *out = v;
  // Reached only for an accepted number; after a refusal the caller's variable keeps its old
  // value.
  return true;
}

// Returns the exit status 2, so main can write "return bad(...)". Status 1 is kept for work that
// failed after the arguments were understood.
int bad(const std::string& what) {
  std::fprintf(stderr, "tarvex-sample: %s\n\n%s", what.c_str(), usage_text);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Takes both variables by address and may replace them, so it has to run before the first look
  // at argv.
  tarvex::native_arguments(&argc, &argv);
  if (argc >= 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(usage_text, stdout);
    return 0;
  }
  if (argc >= 2 && std::string(argv[1]) == "--version") {
    std::fputs("tarvex-sample " TARVEX_VERSION "\n", stdout);
    return 0;
  }
  // The directory has to come first. An option in its place is refused, so "--seed 5 DIR" does not
  // make a system in a directory called "--seed".
  if (argc < 2 || argv[1][0] == '-') return bad("the first argument is the directory");
  std::string dir = argv[1];
  SampleSystem sample;
  // Today's calls by default: a run of the program on the real clock takes
  // older ones for calls it recorded long ago.
  const std::time_t now = std::time(nullptr);
  // struct tm counts years from 1900 and months from 0. If the local time cannot be had, the date
  // given in SampleSystem stays.
  if (const std::tm* t = std::localtime(&now)) sample.date = {t->tm_year + 1900, t->tm_mon + 1, t->tm_mday};
  SampleCall call;
  bool calling = false;
  bool user_given = false;
  for (int k = 2; k < argc; ++k) {
    std::string arg = argv[k];
    // Null when the option is the last argument. number() refuses null by itself; --date and --ctl
    // test for it.
    const char* next = k + 1 < argc ? argv[k + 1] : nullptr;
    unsigned long v = 0;
    if (arg == "--seed") {
      if (!number(next, 0, 0xFFFFFFFFul, &v)) return bad("--seed needs a number");
      // Both forms get the seed, since a later --call may still decide which one runs.
      sample.seed = call.seed = v;
      ++k;
    } else if (arg == "--date") {
      if (!next || !parse_civil_date(next, &sample.date))
        return bad("--date needs a date YYYY-MM-DD (1980-2107)");
      ++k;
    } else if (arg == "--users") {
      if (!number(next, 2, 20000, &v)) return bad("--users needs a number from 2 to 20000");
      sample.users = static_cast<int>(v);
      ++k;
    } else if (arg == "--old-users") {
      if (!number(next, 1, 20000, &v)) return bad("--old-users needs a number from 1 to 20000");
      sample.old_users = static_cast<int>(v);
      ++k;
    } else if (arg == "--ctl") {
      if (!next) return bad("--ctl needs a file");
      sample.control_file = next;
      ++k;
    } else if (arg == "--call") {
      // The last operand, argv[k + 3], has to exist: with --call at index 2 that is index 5, so
      // argc must be at least 6.
      if (k + 3 >= argc) return bad("--call needs NODE HH:MM MINUTES");
      if (!number(argv[k + 1], 1, 255, &v)) return bad("the node is a number from 1 to 255");
      call.node = static_cast<int>(v);
      if (!parse_clock(argv[k + 2], &call.hour, &call.minute)) return bad("the start of the call is HH:MM");
      if (!number(argv[k + 3], 0, 1440, &v)) return bad("the minutes are a number from 0 to 1440");
      call.minutes = static_cast<int>(v);
      calling = true;
      // Skips the three operands; the loop's own step then moves to the next option.
      k += 3;
    } else if (arg == "--user") {
      if (!number(next, 0, 0x7FFFFFFFul, &v)) return bad("--user needs a record number");
      call.user = static_cast<long>(v);
      // Kept apart from call.user, whose -1 means that a caller is to be picked.
      user_given = true;
      ++k;
    } else if (arg == "--new") {
      call.new_user = true;
    } else {
      return bad("unknown argument [" + arg + "]");
    }
  }
  // Checked after the loop because the options may come in any order: --new before --call is fine.
  if (!calling && (user_given || call.new_user)) return bad("--user and --new go with --call");
  if (user_given && call.new_user) return bad("--user or --new, not both");

  std::string error;
  if (calling) {
    // --date is stored in the sample whichever form runs, so the call takes it from there once all
    // arguments are read.
    call.date = sample.date;
    std::string who;
    if (!make_call(dir, call, &who, &error)) {
      std::fprintf(stderr, "tarvex-sample: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s\n", who.c_str());
    return 0;
  }
  if (!make_sample_system(dir, sample, &error)) {
    std::fprintf(stderr, "tarvex-sample: %s\n", error.c_str());
    return 1;
  }
  std::printf("Sample system in %s: %d users, %d old users, 4 nodes\n", dir.c_str(), sample.users,
              sample.old_users);
  return 0;
}
