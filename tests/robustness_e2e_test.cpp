// Bad input, one case per row of docs/robustness.md: each case spoils one
// input of an otherwise healthy BBS directory, runs the program on a call
// and checks the exit code, that the run ended (no crash, no hang), the log
// lines that name the problem, and what became of the data files.
#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "config/state_file.h"
#include "fixtures/fixtures.h"
#include "platform/stream.h"
#include "recording/call_spool.h"
#include "recording/usage_file.h"
#include "recording_test_fixture.h"
#include "test_support.h"

namespace tarvex::test {
namespace {

using fixtures::record_bytes;
using fixtures::usage_bytes;
using fixtures::usage_history;

const char* const control_text =
    "bbsname Robust_BBS\r\n"
    "lines 2\r\n"
    "timeout 0\r\n"  // a refused open is reported at once, not after minutes
    "lastcallers 3\r\n"
    "calllistnewusers yes\r\n"
    "replistnewusers yes\r\n"
    "callprivilnolista hidden\r\n"
    "callprivilnolistb twit\r\n"
    "callprivilmaskeda hidden\r\n"
    "callprivilmaskedb twit\r\n"
    "callprivilhidden hidden\r\n"
    "repprivilnolista hidden\r\n"
    "repprivilnolistb twit\r\n";

UserRecord user(const char* name, uint16_t times, int day, int hour, int minute, uint16_t minutes) {
  return fixtures::make_user({.name = name,
                              .city = "Riverton",
                              .times = times,
                              .minutes = minutes,
                              .call = {2024, 3, day, hour, minute, 0},
                              .up_kb = 40u * times,
                              .down_kb = 300,
                              .fill = 0x5C});
}

CallerRecord on_node(UserRecord r, uint8_t node, uint32_t baud) {
  r.node = node;
  r.baud = baud;
  return r;
}

// The call every case records: node 1, 10:05 for 20 minutes.
const UserRecord quinn = user("Quinn Caller", 7, 14, 10, 5, 20);
const Bytes quinn_recorded = record_bytes(on_node(quinn, 1, 14400));
const Bytes ann = record_bytes(on_node(user("Ann Early", 3, 14, 9, 0, 30), 1, 2400));
const Bytes ben = record_bytes(on_node(user("Ben Second", 5, 14, 9, 30, 15), 2, 9600));
const Bytes yuri = record_bytes(on_node(user("Yuri Yesterday", 9, 13, 14, 0, 10), 1, 2400));
const fixtures::UsageHistory usage1 = usage_history(2, {{1, 9, 30}, {2, 14, 10}});
const fixtures::UsageHistory usage1_after = usage_history(2, {{1, 9, 30}, {2, 14, 10}, {1, 10, 20}});
const fixtures::UsageHistory usage2 = usage_history(2, {{1, 9, 15}});

// Bytes that look like nothing the program writes, the same on every run.
Bytes garbage(size_t n, uint32_t seed) {
  Bytes b(n, '\0');
  for (char& c : b) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return b;
}

// One case's BBS directory: a state file the program made on a maintenance
// run, the control file, user files, callers and usage files, and the
// last-user file of the call.
struct Bbs {
  TempDir dir;
  std::string program, last, users, out, log, letters = "rtayuoni", now = "2024-03-14 10:30:00";
  std::vector<std::string> extra;  // more arguments after the usual ones
  std::vector<std::string> argv;   // when set, the whole command line
  bool as_nobody = false;
  std::set<std::string> read_only;  // paths made read-only for nobody
  std::map<std::string, Bytes> before;
  std::set<std::string> held;
  std::vector<HeldFile> holders;  // other processes holding files deny-all
  bool ready = false;

  std::string f(const std::string& name) const { return dir.file(name); }
  Bytes bytes(const std::string& name) const { return read_file(f(name)); }

  Bbs() {
    program = copy_program(dir.path);
    set_mtime(program, 1000000000);
    write_file(f(control_file_name), control_text);
    set_mtime(f(control_file_name), 1000000100);
    fixtures::write_user_file(
        f("USER.BBS"), {user("Ann Early", 3, 14, 9, 0, 30), user("Ben Second", 5, 14, 9, 30, 15), quinn}, 12);
    fixtures::write_user_file(f("OLDUSER.BBS"), {user("Olga Old", 40, 1, 8, 0, 5)}, 12);
    write_file(f("tarvex.dat"), ann + ben);
    write_file(f("tarvex2.dat"), yuri);
    write_file(f("lastcall.dat"), ann + ben);
    fixtures::write_usage_file(f("USAGE01.DAT"), usage1);
    fixtures::write_usage_file(f("USAGE02.DAT"), usage2);
    ::mkdir(f("out").c_str(), 0777);
    last = f("LASTUS01.BBS");
    users = f("USER.BBS") + ";" + f("OLDUSER.BBS");
    out = f("out") + "/";
    log = f("tarvex.log");
    // Makes the state file and compiles the control file.
    RunOptions opt;
    opt.cwd = dir.path;
    opt.program = program;
    opt.env = {"TARVEX_NOW=2024-03-14 10:00:00"};
    RunResult r = run_program({"x", "maint", users, out, "/x"}, opt);
    ready = r.exit_code == 0 && file_size(f(state_file_name)) == state_file_size;
    // Written by the BBS after that run.
    fixtures::write_last_user(last, quinn);
    set_mtime(last, std::time(nullptr) + 100);
  }

  ~Bbs() { release(); }

  void put(const std::string& name, const Bytes& b) { write_file(f(name), b); }
  void remove(const std::string& name) {
    std::error_code ec;
    std::filesystem::remove_all(f(name), ec);
  }
  void make_dir(const std::string& name) {
    remove(name);
    ::mkdir(f(name).c_str(), 0777);
  }
  void make_read_only(const std::string& path) {
    as_nobody = true;
    read_only.insert(path);
  }
  // A newer file: the program takes it as changed.
  void touch(const std::string& name) { set_mtime(f(name), std::time(nullptr) + 50); }

  void hold(const std::string& path) {
    // Where sharing is enforced for every reader (Windows), a held file
    // cannot be read for the snapshot: take it now.
    const std::string name = std::filesystem::path(path).filename().string();
    before[name] = read_file(path);
    held.insert(name);
    HeldFile h = hold_file(path, "rb", Share::deny_all);
    EXPECT_TRUE(h.opened) << "could not hold " << path;
    holders.push_back(h);
  }

  void release() {
    for (HeldFile& h : holders) release_file(&h);
    holders.clear();
  }

  void snapshot() {
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
      if (e.is_regular_file() && !held.count(e.path().filename().string()))
        before[e.path().filename().string()] = read_file(e.path().string());
  }

  // An unprivileged run needs every other file writable for it.
  void open_up() {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path)) {
      const std::string p = e.path().string();
      if (p == program) continue;
      const bool ro = read_only.count(p) > 0;
      ::chmod(p.c_str(), e.is_directory() ? (ro ? 0555 : 0777) : (ro ? 0444 : 0666));
    }
  }

  RunResult run() {
    std::vector<std::string> args = argv;
    if (args.empty()) {
      args = {letters, last, users, out, "/n1", "/b14400", "/t1", "/q", "/l9", "/f" + log};
      args.insert(args.end(), extra.begin(), extra.end());
    }
    if (as_nobody) open_up();
    RunOptions opt;
    opt.cwd = dir.path;
    opt.program = program;
    opt.env = {"TARVEX_NOW=" + now};
    opt.timeout_seconds = 120;
    if (as_nobody) opt.as_user = "nobody";
    return run_program(args, opt);
  }

  Bytes was(const std::string& name) const {
    auto it = before.find(name);
    return it == before.end() ? Bytes() : it->second;
  }
};

// What a good run leaves behind.
void recorded(const Bbs& b) {
  EXPECT_TRUE(same_bytes(b.bytes("tarvex.dat"), ann + ben + quinn_recorded)) << "today's callers";
  EXPECT_TRUE(same_bytes(b.bytes("lastcall.dat"), ann + ben + quinn_recorded)) << "last callers";
  EXPECT_TRUE(same_bytes(b.bytes("USAGE01.DAT"), usage_bytes(usage1_after))) << "usage of node 1";
  EXPECT_TRUE(same_bytes(b.bytes("USAGE02.DAT"), usage_bytes(usage2))) << "usage of node 2";
  EXPECT_TRUE(same_bytes(b.bytes("tarvex2.dat"), yuri)) << "yesterday's callers";
}

void unchanged(const Bbs& b, const std::string& name) {
  EXPECT_TRUE(same_bytes(b.bytes(name), b.was(name))) << name << " changed";
}

void nothing_recorded(const Bbs& b) {
  for (const char* n : {"tarvex.dat", "tarvex2.dat", "lastcall.dat", "USAGE01.DAT", "USAGE02.DAT"})
    unchanged(b, n);
}

bool report_written(const Bbs& b, const char* name) { return file_size(b.out + name) > 0; }

void reports_written(const Bbs& b) {
  for (const char* n : {"tx_kuls.bbs", "tx_sys.bbs", "tx_today.bbs", "tx_yeday.bbs", "tx_lastc.bbs",
                        "tx_use1.bbs", "tx_01u1.bbs", "tx_node.bbs", "tx_info.bbs"})
    EXPECT_TRUE(report_written(b, n)) << n;
}

void recorded_and_reported(const Bbs& b) {
  recorded(b);
  reports_written(b);
}

// The calls waiting in a spool, read as the program reads them.
std::vector<SpooledCall> kept_calls(const std::string& path) {
  std::vector<SpooledCall> out;
  const Bytes b = read_file(path);
  for (size_t at = 0; at + sizeof(SpooledCall) <= b.size(); at += sizeof(SpooledCall)) {
    SpooledCall c;
    std::memcpy(&c, b.data() + at, sizeof c);
    if (c.mark == spool_waiting && c.check == spooled_call_check(c)) out.push_back(c);
  }
  return out;
}

// Today's callers could not take the call: nothing of it is recorded (not
// in the last-n file either), it is kept whole for the next run, and the
// rest of the run went on.
void callers_update_skipped(const Bbs& b) {
  unchanged(b, "lastcall.dat");
  unchanged(b, "USAGE01.DAT");
  unchanged(b, "tarvex2.dat");
  const std::vector<SpooledCall> kept = kept_calls(b.f(call_spool_name));
  ASSERT_EQ(kept.size(), 1u);
  CallerRecord as_kept = kept[0].caller;  // node and speed are set when it is recorded
  as_kept.node = 0;
  as_kept.baud = 0;
  EXPECT_TRUE(same_bytes(record_bytes(as_kept), record_bytes(quinn)));
  EXPECT_EQ(value(kept[0].task), 1);
  EXPECT_EQ(value(kept[0].baud), 14400u);
  EXPECT_TRUE(report_written(b, "tx_lastc.bbs"));
}

// The scan ended at the user file it could not read: no top lists, the
// rest as usual.
void no_top_lists(const Bbs& b) {
  recorded(b);
  EXPECT_FALSE(report_written(b, "tx_kuls.bbs"));
  EXPECT_FALSE(report_written(b, "tx_sys.bbs"));
  EXPECT_TRUE(report_written(b, "tx_today.bbs"));
}

std::string long_dir(const Bbs& b) {
  return b.f("long/" + std::string(90, 'a') + "/" + std::string(90, 'b') + "/" + std::string(90, 'c'));
}

struct Case {
  const char* id;
  void (*fault)(Bbs&);
  int exit_code;
  std::vector<std::string> logged;  // message texts, without the level character
  void (*check)(const Bbs&);
};

const Case cases[] = {
    // Command line.
    {"CommandLineTooShort",
     [](Bbs& b) {
       b.argv = {"rt", "/f" + b.log};
     },
     0,
     {},
     [](const Bbs& b) {
       EXPECT_FALSE(file_exists(b.log));
       nothing_recorded(b);
     }},
    {"CommandLineEmptyArguments",
     [](Bbs& b) { b.argv = {"", "", "", "", "", "/f" + b.log, "/t1"}; },
     0,
     {"Error opening LASTUSER file, looking for [].", "(task=Single)"},
     nothing_recorded},
    {"CommandLineGarbageSwitches",
     [](Bbs& b) { b.extra = {"/", "-", "garbage", "/zz", "/n", "/t-3", "/" + std::string(5000, 'k')}; },
     0,
     {"(task=Single)", "Added user Quinn Caller."},
     recorded_and_reported},
    {"CommandLineOversizedLetters",
     [](Bbs& b) {
       b.letters.clear();
       while (b.letters.size() < 20000) b.letters += "RTAYUONI+-?*% ";
     },
     0,
     {"Added user Quinn Caller."},
     recorded_and_reported},
    {"CommandLinePathsLongerThan260",
     [](Bbs& b) {
       const std::string d = long_dir(b);
       std::filesystem::create_directories(d + "/out");
       std::filesystem::copy_file(b.last, d + "/LASTUS01.BBS");
       set_mtime(d + "/LASTUS01.BBS", std::time(nullptr) + 100);
       std::filesystem::copy_file(b.f("USER.BBS"), d + "/USER.BBS");
       std::filesystem::copy_file(b.f("OLDUSER.BBS"), d + "/OLDUSER.BBS");
       b.last = d + "/LASTUS01.BBS";
       b.users = d + "/USER.BBS;" + d + "/OLDUSER.BBS";
       b.out = d + "/out/";
       b.log = d + "/tarvex.log";
       ASSERT_GT(b.out.size() + std::strlen("tx_today.bbs"), 260u);
     },
     0,
     {"Added user Quinn Caller.", "Today's Callers      ... Ok."},
     recorded_and_reported},

    // The control file (changed after the state file was made, so it is
    // compiled again) and its include file.
    {"ControlFileMissing",
     [](Bbs& b) { b.remove(control_file_name); },
     0,
     {"Error opening control file tarvex.ctl"},
     recorded_and_reported},
    {"ControlFileMissingRecompile",
     [](Bbs& b) {
       b.remove(control_file_name);
       b.letters += "c";
     },
     0,
     {"Config scan requested", "Error reading control file tarvex.ctl"},
     recorded_and_reported},
    {"ControlFileEmpty",
     [](Bbs& b) {
       b.put(control_file_name, "");
       b.touch(control_file_name);
     },
     0,
     {"Control file changed, updating config."},
     recorded_and_reported},
    {"ControlFileTruncated",
     [](Bbs& b) {
       const std::string t = control_text;
       b.put(control_file_name, t.substr(0, t.find("lastcallers") + 8));
       b.touch(control_file_name);
     },
     0,
     {"Error control file inconsistant @ line 4, token lastcall"},
     recorded_and_reported},
    {"ControlFileOversized",
     [](Bbs& b) {
       Bytes t = control_text;
       while (t.size() < 400000) t += "% a note the reader skips, over and over again\r\n";
       t += "bbsname " + std::string(5000, 'N') + "\r\nlines 2\r\n";
       b.put(control_file_name, t);
       b.touch(control_file_name);
     },
     0,
     {"Control file token too long @ line", "cut to 256 characters"},
     [](const Bbs& b) {
       recorded_and_reported(b);
       EXPECT_EQ(field_text(fixtures::read_state_config(b.f(state_file_name)).bbsname, 40),
                 std::string(sizeof(ConfigRecord::bbsname) - 1, 'N'));
     }},
    {"ControlFileGarbage",
     [](Bbs& b) {
       b.put(control_file_name, garbage(4096, 1));
       b.touch(control_file_name);
     },
     0,
     {"Error control file inconsistant @ line"},
     recorded_and_reported},
    {"ControlFileIsADirectory",
     [](Bbs& b) { b.make_dir(control_file_name); },
     0,
     {"Error opening control file tarvex.ctl"},
     recorded_and_reported},
    {"ControlFileReadOnly",
     [](Bbs& b) {
       b.put(control_file_name, std::string(control_text) + "bbsname Read_Only\r\n");
       b.touch(control_file_name);
       b.make_read_only(b.f(control_file_name));
     },
     0,
     {"Control file changed, updating config."},
     [](const Bbs& b) {
       recorded_and_reported(b);
       EXPECT_EQ(field_text(fixtures::read_state_config(b.f(state_file_name)).bbsname, 40), "Read Only");
     }},
    {"ControlFileLocked",
     [](Bbs& b) {
       b.touch(control_file_name);
       b.hold(b.f(control_file_name));
     },
     0,
     {"Error opening control file tarvex.ctl"},
     [](const Bbs& b) {
       recorded_and_reported(b);
       // Its change is not lost: the next run reads it.
       EXPECT_EQ(+fixtures::read_state_config(b.f(state_file_name)).control_unread, 1);
     }},
    {"IncludeFileMissing",
     [](Bbs& b) {
       b.put(control_file_name,
             std::string(control_text) + "#include extra.ctl\r\nbbsname After_Include\r\n");
       b.touch(control_file_name);
     },
     0,
     {"Error opening include file extra.ctl line=14"},
     [](const Bbs& b) {
       recorded_and_reported(b);
       EXPECT_EQ(field_text(fixtures::read_state_config(b.f(state_file_name)).bbsname, 40), "After Include");
     }},
    {"IncludeFileEmpty",
     [](Bbs& b) {
       b.put("extra.ctl", "");
       b.put(control_file_name,
             std::string(control_text) + "#include extra.ctl\r\nbbsname After_Include\r\n");
       b.touch(control_file_name);
     },
     0,
     {"Including extra.ctl"},
     [](const Bbs& b) {
       recorded_and_reported(b);
       EXPECT_EQ(field_text(fixtures::read_state_config(b.f(state_file_name)).bbsname, 40), "After Include");
     }},
    {"IncludeFileGarbage",
     [](Bbs& b) {
       b.put("extra.ctl", garbage(3000, 2));
       b.put(control_file_name,
             std::string(control_text) + "#include extra.ctl\r\nbbsname After_Include\r\n");
       b.touch(control_file_name);
     },
     0,
     {"Including extra.ctl", "Error control file inconsistant @ line"},
     [](const Bbs& b) {
       recorded_and_reported(b);
       EXPECT_EQ(field_text(fixtures::read_state_config(b.f(state_file_name)).bbsname, 40), "After Include");
     }},
    {"IncludeFileNested",
     [](Bbs& b) {
       b.put("extra.ctl", "#include extra.ctl\r\n");
       b.put(control_file_name,
             std::string(control_text) + "#include extra.ctl\r\nbbsname After_Include\r\n");
       b.touch(control_file_name);
     },
     0,
     {"Error cannot nest #include's!  Line=[1]"},
     recorded_and_reported},
    {"IncludeFileIsADirectory",
     [](Bbs& b) {
       b.make_dir("extra.ctl");
       b.put(control_file_name, std::string(control_text) + "#include extra.ctl\r\n");
       b.touch(control_file_name);
     },
     0,
     {"Error opening include file extra.ctl line=14"},
     recorded_and_reported},
    {"IncludeFileLocked",
     [](Bbs& b) {
       b.put("extra.ctl", "lines 2\r\n");
       b.hold(b.f("extra.ctl"));
       b.put(control_file_name, std::string(control_text) + "#include extra.ctl\r\n");
       b.touch(control_file_name);
     },
     0,
     {"Error opening include file extra.ctl line=14"},
     recorded_and_reported},
    {"IncludeFilePathLongerThan260",
     [](Bbs& b) {
       const std::string d = long_dir(b);
       std::filesystem::create_directories(d);
       write_file(d + "/extra.ctl", "bbsname Included\r\n");
       b.put(control_file_name, std::string(control_text) + "#include " + d + "/extra.ctl\r\n");
       b.touch(control_file_name);
     },
     0,
     {"Control file token too long @ line 14, cut to 256 characters", "Error opening include file"},
     recorded_and_reported},

    // The state file.
    {"StateFileMissing",
     [](Bbs& b) { b.remove(state_file_name); },
     0,
     {"Creating config file", "First run.", "Added user Quinn Caller."},
     recorded_and_reported},
    {"StateFileEmpty",
     [](Bbs& b) { b.put(state_file_name, ""); },
     0,
     {"Config file [tarvex.cfg] is damaged, resetting", "Added user Quinn Caller."},
     recorded_and_reported},
    {"StateFileTruncated",
     [](Bbs& b) { b.put(state_file_name, b.bytes(state_file_name).substr(0, 1000)); },
     0,
     {"Config file [tarvex.cfg] is damaged, resetting"},
     recorded_and_reported},
    {"StateFileOversized",
     [](Bbs& b) { b.put(state_file_name, b.bytes(state_file_name) + garbage(5000, 3)); },
     0,
     {"Added user Quinn Caller."},
     [](const Bbs& b) {
       recorded_and_reported(b);
       EXPECT_EQ(b.bytes(state_file_name).substr(state_file_size), garbage(5000, 3));
     }},
    {"StateFileGarbage",
     [](Bbs& b) { b.put(state_file_name, garbage(state_file_size, 4)); },
     0,
     {"Config file [tarvex.cfg] is damaged, resetting"},
     recorded_and_reported},
    {"StateFileWrongRecordLengths",
     [](Bbs& b) {
       Bytes s = b.bytes(state_file_name);
       s[114] = 0x10;  // 2074 is 0x081A
       b.put(state_file_name, s);
     },
     0,
     {"Config file [tarvex.cfg] is damaged, resetting"},
     [](const Bbs& b) {
       recorded_and_reported(b);
       EXPECT_EQ(static_cast<unsigned char>(b.bytes(state_file_name)[114]), 0x1A);
     }},
    {"StateFileIsADirectory",
     [](Bbs& b) { b.make_dir(state_file_name); },
     1,
     {"Timeout waiting for another task.", "Error opening config file tarvex.cfg"},
     nothing_recorded},
    {"StateFileReadOnly",
     [](Bbs& b) { b.make_read_only(b.f(state_file_name)); },
     1,
     {"Cannot write [", "/tarvex.cfg]: ", "Error opening config file tarvex.cfg"},
     [](const Bbs& b) {
       nothing_recorded(b);
       unchanged(b, state_file_name);
     }},
    {"StateFileLocked",
     [](Bbs& b) { b.hold(b.f(state_file_name)); },
     1,
     {"Timeout waiting for another task.", "Error opening config file tarvex.cfg",
      "Call of Quinn Caller kept for the next run. [tarvex.q]"},
     [](const Bbs& b) {
       nothing_recorded(b);
       unchanged(b, state_file_name);
       EXPECT_EQ(kept_calls(b.f(call_spool_name)).size(), 1u);
     }},

    // User files.
    {"UserFileMissing", [](Bbs& b) { b.remove("USER.BBS"); }, 0, {"/USER.BBS]."}, no_top_lists},
    {"UserFileEmpty",
     [](Bbs& b) { b.put("USER.BBS", ""); },
     0,
     {"Top Kb Uploaded      ... Ok.", "System Stats         ... Ok."},
     recorded_and_reported},
    {"UserFileTruncated",
     [](Bbs& b) { b.put("USER.BBS", b.bytes("USER.BBS").substr(0, 240 * 2 + 100)); },
     0,
     {"Top Kb Uploaded      ... Ok."},
     recorded_and_reported},
    {"UserFileOversized",
     [](Bbs& b) {
       std::vector<UserRecord> many;
       for (int i = 0; i < 6000; ++i)
         many.push_back(user(("User " + std::to_string(i)).c_str(), 2, 1, 8, 0, 1));
       fixtures::write_user_file(b.f("USER.BBS"), many, 12);
     },
     0,
     {"Top Callers          ... Ok."},
     recorded_and_reported},
    {"UserFileGarbage",
     [](Bbs& b) { b.put("USER.BBS", garbage(20000, 5)); },
     0,
     {"Top Kb Uploaded      ... Ok."},
     recorded_and_reported},
    {"UserFileRecordLength20",
     [](Bbs& b) {
       fixtures::write_user_file(b.f("USER.BBS"), {user("Ann Early", 3, 14, 9, 0, 30), quinn}, 1);
     },
     0,
     {"Top Kb Uploaded      ... Ok."},
     recorded_and_reported},
    {"UserFileRecordLength5100",
     [](Bbs& b) {
       fixtures::write_user_file(b.f("USER.BBS"), {user("Ann Early", 3, 14, 9, 0, 30), quinn}, 255);
     },
     0,
     {"Top Kb Uploaded      ... Ok."},
     recorded_and_reported},
    {"UserFileIsADirectory",
     [](Bbs& b) { b.make_dir("USER.BBS"); },
     0,
     {"Error opening user file ["},
     no_top_lists},
    {"UserFileReadOnly",
     [](Bbs& b) { b.make_read_only(b.f("USER.BBS")); },
     0,
     {"Top Kb Uploaded      ... Ok."},
     recorded_and_reported},
    {"UserFileLocked",
     [](Bbs& b) { b.hold(b.f("USER.BBS")); },
     0,
     {"Error opening user file ["},
     no_top_lists},
    {"OldUserFileMissing", [](Bbs& b) { b.remove("OLDUSER.BBS"); }, 0, {"/OLDUSER.BBS]."}, no_top_lists},
    {"OldUserFileGarbage",
     [](Bbs& b) { b.put("OLDUSER.BBS", garbage(7777, 6)); },
     0,
     {"System Stats         ... Ok."},
     recorded_and_reported},

    // The last-user file.
    {"LastUserFileMissing",
     [](Bbs& b) { b.remove("LASTUS01.BBS"); },
     0,
     {"Error opening LASTUSER file, looking for ["},
     [](const Bbs& b) {
       nothing_recorded(b);
       reports_written(b);
     }},
    {"LastUserFileEmpty",
     [](Bbs& b) {
       b.put("LASTUS01.BBS", "");
       set_mtime(b.last, std::time(nullptr) + 100);
     },
     0,
     {"Error reading 240 bytes."},
     [](const Bbs& b) {
       // Used with the bytes read: a blank record of no minutes.
       CallerRecord blank = {};
       blank.node = 1;
       blank.baud = 14400;
       EXPECT_TRUE(same_bytes(b.bytes("tarvex.dat"), record_bytes(blank) + ann + ben));  // sorted: date 0
       unchanged(b, "USAGE01.DAT");
       reports_written(b);
     }},
    {"LastUserFileTruncated",
     [](Bbs& b) {
       b.put("LASTUS01.BBS", record_bytes(quinn).substr(0, 100));
       set_mtime(b.last, std::time(nullptr) + 100);
     },
     0,
     {"Error reading 240 bytes.", "Added user Quinn Caller."},
     [](const Bbs& b) {
       const Bytes t = b.bytes("tarvex.dat");
       ASSERT_EQ(t.size(), 3u * 240);
       // No date in the first 100 bytes: sorted first.
       EXPECT_TRUE(same_bytes(t.substr(0, 100), record_bytes(quinn).substr(0, 100)));
       EXPECT_TRUE(same_bytes(t.substr(240), ann + ben));
       reports_written(b);
     }},
    {"LastUserFileOversized",
     [](Bbs& b) {
       b.put("LASTUS01.BBS", record_bytes(quinn) + garbage(10000, 7));
       set_mtime(b.last, std::time(nullptr) + 100);
     },
     0,
     {"Added user Quinn Caller."},
     recorded_and_reported},
    {"LastUserFileGarbage",
     [](Bbs& b) {
       b.put("LASTUS01.BBS", Bytes(240, '\xFF'));
       set_mtime(b.last, std::time(nullptr) + 100);
     },
     0,
     {"Error, online for 65535 mins? (usage not recorded)"},
     [](const Bbs& b) {
       const Bytes t = b.bytes("tarvex.dat");
       ASSERT_EQ(t.size(), 3u * 240);
       EXPECT_TRUE(same_bytes(t.substr(0, 480), ann + ben));
       unchanged(b, "USAGE01.DAT");
       reports_written(b);
     }},
    {"LastUserFileIsADirectory",
     [](Bbs& b) { b.make_dir("LASTUS01.BBS"); },
     0,
     {"Error opening LASTUSER file, looking for ["},
     nothing_recorded},
    {"LastUserFileReadOnly",
     [](Bbs& b) { b.make_read_only(b.last); },
     0,
     {"Added user Quinn Caller."},
     recorded_and_reported},
    {"LastUserFileLocked",
     [](Bbs& b) { b.hold(b.last); },
     0,
     {"Error opening LASTUSER file, looking for ["},
     nothing_recorded},

    // Today's callers file.
    {"TodaysCallersMissing",
     [](Bbs& b) { b.remove("tarvex.dat"); },
     0,
     {"Error opening today's callers file. [tarvex.dat]", "Added user Quinn Caller."},
     [](const Bbs& b) {
       EXPECT_TRUE(same_bytes(b.bytes("tarvex.dat"), quinn_recorded));
       EXPECT_TRUE(same_bytes(b.bytes("USAGE01.DAT"), usage_bytes(usage1_after)));
     }},
    {"TodaysCallersEmpty",
     [](Bbs& b) { b.put("tarvex.dat", ""); },
     0,
     {"Added user Quinn Caller."},
     [](const Bbs& b) { EXPECT_TRUE(same_bytes(b.bytes("tarvex.dat"), quinn_recorded)); }},
    {"TodaysCallersTruncated",
     [](Bbs& b) { b.put("tarvex.dat", ann + ben + ann.substr(0, 100)); },
     0,
     {"Added user Quinn Caller."},
     recorded_and_reported},
    {"TodaysCallersOversized",
     [](Bbs& b) {
       Bytes t;
       for (int i = 0; i < 3000; ++i) t += i % 2 ? ben : ann;
       b.put("tarvex.dat", t);
     },
     0,
     {"Added user Quinn Caller."},
     [](const Bbs& b) {
       EXPECT_TRUE(same_bytes(b.bytes("tarvex.dat"), b.was("tarvex.dat") + quinn_recorded));
       EXPECT_TRUE(report_written(b, "tx_today.bbs"));
     }},
    {"TodaysCallersGarbage",
     [](Bbs& b) { b.put("tarvex.dat", garbage(1000, 8)); },
     0,
     {"Added user Quinn Caller."},
     [](const Bbs& b) {
       // Whole records only, the call once among them (a sort may move it).
       const Bytes t = b.bytes("tarvex.dat");
       ASSERT_EQ(t.size(), 5u * 240);
       int found = 0;
       for (size_t at = 0; at < t.size(); at += 240) found += t.substr(at, 240) == quinn_recorded;
       EXPECT_EQ(found, 1);
       EXPECT_TRUE(same_bytes(b.bytes("USAGE01.DAT"), usage_bytes(usage1_after)));
       EXPECT_TRUE(report_written(b, "tx_today.bbs"));
     }},
    {"TodaysCallersWrongRecordLength",
     [](Bbs& b) { b.put("tarvex.dat", ann + ben + Bytes(239, 'x')); },
     0,
     {"Added user Quinn Caller."},
     recorded_and_reported},
    {"TodaysCallersIsADirectory",
     [](Bbs& b) { b.make_dir("tarvex.dat"); },
     0,
     {"Error creating callers file [tarvex.dat].", "Callers & Usage update skipped.",
      "Call of Quinn Caller kept for the next run. [tarvex.q]"},
     callers_update_skipped},
    {"TodaysCallersReadOnly",
     [](Bbs& b) { b.make_read_only(b.f("tarvex.dat")); },
     0,
     {"Error creating callers file [tarvex.dat].", "Callers & Usage update skipped.",
      "Call of Quinn Caller kept for the next run. [tarvex.q]"},
     [](const Bbs& b) {
       unchanged(b, "tarvex.dat");
       callers_update_skipped(b);
     }},
    {"TodaysCallersLocked",
     [](Bbs& b) { b.hold(b.f("tarvex.dat")); },
     0,
     {"Error creating callers file [tarvex.dat].", "Callers & Usage update skipped.",
      "Call of Quinn Caller kept for the next run. [tarvex.q]"},
     [](const Bbs& b) {
       unchanged(b, "tarvex.dat");
       callers_update_skipped(b);
     }},

    // Yesterday's callers file: only read, by the report.
    {"YesterdaysCallersMissing",
     [](Bbs& b) {
       b.remove("tarvex2.dat");
       write_file(b.out + "tx_yeday.bbs", "earlier report");
     },
     0,
     {"Error opening callers file [tarvex2.dat]."},
     [](const Bbs& b) {
       EXPECT_EQ(read_file(b.out + "tx_yeday.bbs"), "earlier report");
       EXPECT_TRUE(same_bytes(b.bytes("tarvex.dat"), ann + ben + quinn_recorded));
     }},
    {"YesterdaysCallersEmpty",
     [](Bbs& b) { b.put("tarvex2.dat", ""); },
     0,
     {"Yesterday's Callers  ... Ok."},
     [](const Bbs& b) {
       unchanged(b, "tarvex2.dat");
       EXPECT_TRUE(report_written(b, "tx_yeday.bbs"));
     }},
    {"YesterdaysCallersTruncated",
     [](Bbs& b) { b.put("tarvex2.dat", yuri + ann.substr(0, 77)); },
     0,
     {"Yesterday's Callers  ... Ok."},
     [](const Bbs& b) {
       unchanged(b, "tarvex2.dat");
       EXPECT_TRUE(report_written(b, "tx_yeday.bbs"));
     }},
    {"YesterdaysCallersOversized",
     [](Bbs& b) {
       Bytes t;
       for (int i = 0; i < 3000; ++i) t += yuri;
       b.put("tarvex2.dat", t);
     },
     0,
     {"Yesterday's Callers  ... Ok."},
     [](const Bbs& b) {
       unchanged(b, "tarvex2.dat");
       EXPECT_TRUE(report_written(b, "tx_yeday.bbs"));
     }},
    {"YesterdaysCallersGarbage",
     [](Bbs& b) { b.put("tarvex2.dat", garbage(4800, 9)); },
     0,
     {"Yesterday's Callers  ... Ok."},
     [](const Bbs& b) {
       unchanged(b, "tarvex2.dat");
       EXPECT_TRUE(report_written(b, "tx_yeday.bbs"));
     }},
    {"YesterdaysCallersIsADirectory",
     [](Bbs& b) { b.make_dir("tarvex2.dat"); },
     0,
     {"Error opening callers file [tarvex2.dat]."},
     [](const Bbs& b) { EXPECT_FALSE(report_written(b, "tx_yeday.bbs")); }},
    {"YesterdaysCallersLocked",
     [](Bbs& b) { b.hold(b.f("tarvex2.dat")); },
     0,
     {"Error opening callers file [tarvex2.dat]."},
     [](const Bbs& b) {
       unchanged(b, "tarvex2.dat");
       EXPECT_FALSE(report_written(b, "tx_yeday.bbs"));
     }},

    // The last n callers file.
    {"LastCallersMissing",
     [](Bbs& b) { b.remove("lastcall.dat"); },
     0,
     {"Added user to last n callers Quinn Caller."},
     [](const Bbs& b) { EXPECT_TRUE(same_bytes(b.bytes("lastcall.dat"), quinn_recorded)); }},
    {"LastCallersEmpty",
     [](Bbs& b) { b.put("lastcall.dat", ""); },
     0,
     {"Added user to last n callers Quinn Caller."},
     [](const Bbs& b) { EXPECT_TRUE(same_bytes(b.bytes("lastcall.dat"), quinn_recorded)); }},
    {"LastCallersTruncated",
     [](Bbs& b) { b.put("lastcall.dat", ann + ben + yuri.substr(0, 100)); },
     0,
     {"Added user to last n callers Quinn Caller."},
     recorded_and_reported},
    {"LastCallersOversized",
     [](Bbs& b) {
       // Kept longer while `lastcallers` was higher: the newest stay.
       Bytes t;
       for (int i = 0; i < 500; ++i) t += yuri;
       b.put("lastcall.dat", t + ann + ben);
     },
     0,
     {"Added user to last n callers Quinn Caller."},
     recorded_and_reported},
    {"LastCallersGarbage",
     [](Bbs& b) { b.put("lastcall.dat", garbage(1000, 10)); },
     0,
     {"Added user to last n callers Quinn Caller."},
     [](const Bbs& b) {
       const Bytes l = b.bytes("lastcall.dat");
       ASSERT_EQ(l.size(), 3u * 240);
       // Carried along as they were, but for the password fields.
       Bytes kept = garbage(1000, 10).substr(480, 480);
       for (size_t at : {size_t{112}, size_t{240 + 112}}) kept.replace(at, 16, 16, '\0');
       EXPECT_TRUE(same_bytes(l.substr(0, 480), kept));
       EXPECT_TRUE(same_bytes(l.substr(480), quinn_recorded));
       EXPECT_TRUE(report_written(b, "tx_lastc.bbs"));
     }},
    {"LastCallersIsADirectory",
     [](Bbs& b) { b.make_dir("lastcall.dat"); },
     0,
     {"Error opening last n callers file [lastcall.dat].", "Error opening callers file [lastcall.dat]."},
     [](const Bbs& b) { EXPECT_TRUE(same_bytes(b.bytes("tarvex.dat"), ann + ben + quinn_recorded)); }},
    {"LastCallersReadOnly",
     [](Bbs& b) { b.make_read_only(b.f("lastcall.dat")); },
     0,
     {"Error opening last n callers file [lastcall.dat].", "Last Callers         ... Ok."},
     [](const Bbs& b) {
       unchanged(b, "lastcall.dat");
       EXPECT_TRUE(same_bytes(b.bytes("tarvex.dat"), ann + ben + quinn_recorded));
     }},
    {"LastCallersLocked",
     [](Bbs& b) { b.hold(b.f("lastcall.dat")); },
     0,
     {"Timeout", "Error opening last n callers file [lastcall.dat]."},
     [](const Bbs& b) {
       unchanged(b, "lastcall.dat");
       EXPECT_TRUE(same_bytes(b.bytes("tarvex.dat"), ann + ben + quinn_recorded));
     }},

    // Usage files.
    {"UsageFileMissing",
     [](Bbs& b) { b.remove("USAGE01.DAT"); },
     0,
     {"Added user Quinn Caller."},
     [](const Bbs& b) {
       EXPECT_TRUE(same_bytes(b.bytes("USAGE01.DAT"), usage_bytes(usage_history(1, {{1, 10, 20}}))));
       reports_written(b);
     }},
    {"UsageFileEmpty",
     [](Bbs& b) { b.put("USAGE01.DAT", ""); },
     0,
     {"Error usage file size is 0, expecting 8918, resetting!"},
     [](const Bbs& b) {
       EXPECT_TRUE(same_bytes(b.bytes("USAGE01.DAT"), usage_bytes(usage_history(1, {{1, 10, 20}}))));
       reports_written(b);
     }},
    {"UsageFileTruncated",
     [](Bbs& b) { b.put("USAGE01.DAT", usage_bytes(usage1).substr(0, 3000)); },
     0,
     {"Error usage file size is 3000, expecting 8918, resetting!"},
     [](const Bbs& b) {
       EXPECT_TRUE(same_bytes(b.bytes("USAGE01.DAT"), usage_bytes(usage_history(1, {{1, 10, 20}}))));
       reports_written(b);
     }},
    {"UsageFileOversized",
     [](Bbs& b) { b.put("USAGE01.DAT", usage_bytes(usage1) + garbage(5000, 11)); },
     0,
     {"Added user Quinn Caller."},
     [](const Bbs& b) {
       EXPECT_TRUE(same_bytes(b.bytes("USAGE01.DAT"), usage_bytes(usage1_after) + garbage(5000, 11)));
       reports_written(b);
     }},
    {"UsageFileWrongRecordLength",
     [](Bbs& b) { b.put("USAGE01.DAT", usage_bytes(usage1) + "abc"); },
     0,
     {"Added user Quinn Caller."},
     [](const Bbs& b) {
       EXPECT_TRUE(same_bytes(b.bytes("USAGE01.DAT"), usage_bytes(usage1_after) + "abc"));
       reports_written(b);
     }},
    {"UsageFileGarbage",
     [](Bbs& b) { b.put("USAGE01.DAT", garbage(usage_file_size, 12)); },
     0,
     {"Added user Quinn Caller."},
     [](const Bbs& b) {
       // Hour 10 of today (record 1) is 20 more, everything else as it was.
       Bytes want = garbage(usage_file_size, 12);
       UsageDay day;
       std::memcpy(&day, want.data() + sizeof(UsageDay), sizeof day);
       day.minutes[10] = static_cast<int32_t>(static_cast<uint32_t>(day.minutes[10]) + 20u);
       std::memcpy(want.data() + sizeof(UsageDay), &day, sizeof day);
       EXPECT_TRUE(same_bytes(b.bytes("USAGE01.DAT"), want));
       reports_written(b);
     }},
    {"UsageFileIsADirectory",
     [](Bbs& b) { b.make_dir("USAGE01.DAT"); },
     0,
     {"Error opening usage file for node 1, [USAGE01.DAT].", "Information          ... Ok."},
     [](const Bbs& b) { EXPECT_TRUE(same_bytes(b.bytes("tarvex.dat"), ann + ben + quinn_recorded)); }},
    {"UsageFileReadOnly",
     [](Bbs& b) { b.make_read_only(b.f("USAGE01.DAT")); },
     0,
     {"Error opening usage file for node 1, [USAGE01.DAT]"},
     [](const Bbs& b) {
       unchanged(b, "USAGE01.DAT");
       EXPECT_TRUE(same_bytes(b.bytes("tarvex.dat"), ann + ben + quinn_recorded));
       reports_written(b);
     }},
    {"UsageFileLocked",
     [](Bbs& b) { b.hold(b.f("USAGE01.DAT")); },
     0,
     {"Error opening usage file for node 1, [USAGE01.DAT]"},
     [](const Bbs& b) {
       unchanged(b, "USAGE01.DAT");
       EXPECT_TRUE(same_bytes(b.bytes("tarvex.dat"), ann + ben + quinn_recorded));
     }},
    {"UsageFileMissingAtTheNewDay",
     [](Bbs& b) {
       b.remove("USAGE02.DAT");
       b.last = "maint";
       b.now = "2024-03-15 00:10:00";
     },
     0,
     {"Updating usage file [USAGE02.DAT].", "Timeout", "Error opening usage file for node 2, [USAGE02.DAT].",
      "Renaming [tarvex.dat]->[tarvex2.dat]. Ok."},
     [](const Bbs& b) {
       EXPECT_TRUE(same_bytes(b.bytes("tarvex2.dat"), ann + ben));
       EXPECT_TRUE(same_bytes(b.bytes("tarvex.dat"), ""));
       EXPECT_TRUE(
           same_bytes(b.bytes("USAGE01.DAT"), usage_bytes(usage_history(3, {{2, 9, 30}, {3, 14, 10}}))));
     }},

    // The output directory and the report files in it.
    {"OutputDirectoryMissing",
     [](Bbs& b) { b.out = b.f("nowhere") + "/"; },
     0,
     {"Output directory [", "/nowhere] does not exist.", "Today's Callers      ... ", "Timeout on file [",
      "/nowhere/tx_today.bbs]"},
     recorded},
    {"OutputDirectoryIsAFile",
     [](Bbs& b) {
       b.put("plain", "not a directory");
       b.out = b.f("plain") + "/";
     },
     0,
     {"Timeout on file [", "/plain/tx_today.bbs]"},
     recorded},
    {"OutputDirectoryReadOnly",
     [](Bbs& b) { b.make_read_only(b.f("out")); },
     0,
     {"Timeout on file [", "/out/tx_today.bbs]"},
     [](const Bbs& b) {
       recorded(b);
       EXPECT_FALSE(file_exists(b.out + "tx_today.bbs"));
     }},
    // Another open holding the old report, as the BBS showing it: where an
    // open file can be replaced the new report takes its place and the
    // holder goes on reading the old one whole; Windows refuses the
    // replace, and after the waits the writing in place, so the old one
    // stays there.
    {"ReportFileLocked",
     [](Bbs& b) {
       write_file(b.out + "tx_today.bbs", "earlier report");
       b.hold(b.out + "tx_today.bbs");
     },
     0,
#ifdef _WIN32
     {"Timeout", "/out/tx_today.bbs]", "Last Callers         ... Ok."},
     [](const Bbs& b) {
       recorded(b);
       EXPECT_EQ(read_file(b.out + "tx_today.bbs"), "earlier report");
       EXPECT_TRUE(report_written(b, "tx_lastc.bbs"));
     }},
#else
     {"Today's Callers      ... Ok.", "Last Callers         ... Ok."},
     [](const Bbs& b) {
       recorded(b);
       EXPECT_EQ(read_file(b.out + "tx_today.bbs").substr(0, 1), "\x0C");
       EXPECT_TRUE(report_written(b, "tx_lastc.bbs"));
     }},
#endif
    {"ReportFileIsADirectory",
     [](Bbs& b) { ::mkdir((b.out + "tx_today.bbs").c_str(), 0777); },
     0,
     {"Timeout on file [", "/out/tx_today.bbs]", "Last Callers         ... Ok."},
     recorded},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.id; }

class BadInput : public ::testing::TestWithParam<Case> {};

TEST_P(BadInput, RunEndsSanely) {
  const Case& c = GetParam();
  Bbs b;
  ASSERT_TRUE(b.ready) << "the maintenance run that makes the state file failed";
  c.fault(b);
  if (b.as_nobody) {
    b.release();
    TARVEX_SKIP_ON_WINDOWS("no other user to drop to");
  }
  b.snapshot();
  RunResult r = b.run();
  b.release();
  EXPECT_EQ(r.exit_code, c.exit_code) << "out:\n" << show_bytes(r.out) << "\nerr:\n" << show_bytes(r.err);
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  const Bytes log = read_file(b.log);
  for (const std::string& piece : c.logged)
    EXPECT_NE(log.find(piece), std::string::npos) << piece << "\n" << log;
  if (!c.logged.empty()) {
    const std::string end = "End, Tarvex (" + std::to_string(c.exit_code) + ")";
    EXPECT_NE(log.find(end), std::string::npos) << "the run did not end\n" << log;
  }
  // The BBS's own files are only ever read.
  for (const char* n : {"USER.BBS", "OLDUSER.BBS", "LASTUS01.BBS", "extra.ctl", control_file_name})
    if (b.before.count(n)) unchanged(b, n);
  c.check(b);
}

INSTANTIATE_TEST_SUITE_P(Rows, BadInput, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.id);
                         });

// A FIFO, a socket or a device in place of a data file: refused where it
// is opened, named in the log and on the error stream, never waited for.
// Each position with each kind.
enum class Special { fifo, socket, device };

struct Position {
  const char* id;
  std::string (*path)(const Bbs&);   // where the special file goes
  std::string (*named)(const Bbs&);  // the path as the messages give it
  void (*prepare)(Bbs&);             // nullptr: nothing more
  int exit_code;
  const char* logged;  // the failing step's own line; nullptr for the log itself
};

const Position positions[] = {
    {"ControlFile", [](const Bbs& b) { return b.f(control_file_name); },
     [](const Bbs&) { return std::string(control_file_name); }, nullptr, 0,
     "Error opening control file tarvex.ctl"},
    {"IncludeFile", [](const Bbs& b) { return b.f("extra.ctl"); },
     [](const Bbs&) { return std::string("extra.ctl"); },
     [](Bbs& b) {
       b.put(control_file_name, std::string(control_text) + "#include extra.ctl\r\n");
       b.touch(control_file_name);
     },
     0, "Error opening include file extra.ctl"},
    {"UserFile", [](const Bbs& b) { return b.f("USER.BBS"); }, [](const Bbs& b) { return b.f("USER.BBS"); },
     nullptr, 0, "Error opening user file"},
    {"OldUserFile", [](const Bbs& b) { return b.f("OLDUSER.BBS"); },
     [](const Bbs& b) { return b.f("OLDUSER.BBS"); }, nullptr, 0, "Error opening user file"},
    {"LastUserFile", [](const Bbs& b) { return b.last; }, [](const Bbs& b) { return b.last; }, nullptr, 0,
     "Error opening LASTUSER file"},
    {"TodaysCallers", [](const Bbs& b) { return b.f("tarvex.dat"); },
     [](const Bbs&) { return std::string("tarvex.dat"); }, nullptr, 0, "Callers & Usage update skipped."},
    {"YesterdaysCallers", [](const Bbs& b) { return b.f("tarvex2.dat"); },
     [](const Bbs&) { return std::string("tarvex2.dat"); }, nullptr, 0,
     "Error opening callers file [tarvex2.dat]."},
    {"LastCallers", [](const Bbs& b) { return b.f("lastcall.dat"); },
     [](const Bbs&) { return std::string("lastcall.dat"); }, nullptr, 0,
     "Error opening last n callers file [lastcall.dat]."},
    {"UsageFile", [](const Bbs& b) { return b.f("USAGE01.DAT"); },
     [](const Bbs&) { return std::string("USAGE01.DAT"); }, nullptr, 0,
     "Error opening usage file for node 1"},
    {"StateFile", [](const Bbs& b) { return b.f(state_file_name); },
     [](const Bbs&) { return std::string(state_file_name); }, nullptr, 1,
     "Error opening config file tarvex.cfg"},
    {"KeptCalls", [](const Bbs& b) { return b.f(call_spool_name); },
     [](const Bbs&) { return std::string(call_spool_name); }, nullptr, 0, "Error opening [tarvex.q]."},
    {"LogFile", [](const Bbs& b) { return b.log; }, [](const Bbs& b) { return b.log; }, nullptr, 0, nullptr},
};

class NotARegularFile : public ::testing::TestWithParam<std::tuple<Position, Special>> {};

TEST_P(NotARegularFile, IsRefusedAndNamed) {
  TARVEX_SKIP_ON_WINDOWS("no FIFOs or sockets in the directory (NUL is tried by the unit tests)");
#ifndef _WIN32
  const auto& [pos, kind] = GetParam();
  Bbs b;
  ASSERT_TRUE(b.ready);
  if (pos.prepare) pos.prepare(b);
  const std::string path = pos.path(b);
  b.remove(std::filesystem::path(path).filename().string());
  std::remove(path.c_str());
  if (kind == Special::fifo) {
    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0) << path;
  } else if (kind == Special::device) {
    // A node of its own, not a link: the program's own files are never
    // opened through a link at all.
    ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)), 0) << path;  // as /dev/zero
  } else {
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
    ::close(sock);
  }
  const RunResult r = b.run();
  EXPECT_EQ(r.exit_code, pos.exit_code) << show_bytes(r.err);
  const std::string named = pos.named(b);
  EXPECT_NE(r.err.find("Not a regular file! - File=[" + named + "]"), std::string::npos) << show_bytes(r.err);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_FALSE(S_ISREG(st.st_mode)) << "replaced by a regular file";
  if (!pos.logged) return;
  const Bytes log = b.bytes("tarvex.log");
  EXPECT_NE(log.find("Error, not a regular file [" + named + "]."), std::string::npos) << log;
  EXPECT_NE(log.find(pos.logged), std::string::npos) << log;
  EXPECT_NE(log.find("End, Tarvex (" + std::to_string(pos.exit_code) + ")"), std::string::npos) << log;
  // Without its state file the run keeps the call for the next one.
  if (pos.exit_code == 1) {
    EXPECT_EQ(kept_calls(b.f(call_spool_name)).size(), 1u);
  }
#endif
}

std::string position_name(const ::testing::TestParamInfo<std::tuple<Position, Special>>& info) {
  static const char* const kinds[] = {"Fifo", "Socket", "Device"};
  return std::string(std::get<0>(info.param).id) + kinds[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Positions, NotARegularFile,
                         ::testing::Combine(::testing::ValuesIn(positions),
                                            ::testing::Values(Special::fifo, Special::socket,
                                                              Special::device)),
                         position_name);

// The next caller after the busy moment: `caller` logs off node 2 at
// 10:46, and the BBS runs the program for the call.
RunResult call_on_node_2(Bbs& b, const UserRecord& caller) {
  fixtures::write_last_user(b.f("LASTUS02.BBS"), caller);
  set_mtime(b.f("LASTUS02.BBS"), std::time(nullptr) + 200);
  b.now = "2024-03-14 10:46:00";
  b.argv = {"ta", b.f("LASTUS02.BBS"), b.users, b.out, "/n2", "/b2400", "/t1", "/q", "/l9", "/f" + b.log};
  return b.run();
}
const UserRecord nina = user("Nina Next", 1, 14, 10, 40, 5);
const Bytes nina_recorded = record_bytes(on_node(nina, 2, 2400));

// The board is busy: a call run that cannot get the state file keeps its
// call, and the next run records it before its own, once.
TEST(BusyBoard, AKeptCallIsRecordedByTheNextRunOnce) {
  Bbs b;
  ASSERT_TRUE(b.ready);
  const int32_t total_before = fixtures::read_state_config(b.f(state_file_name)).recorded_total;
  b.hold(b.f(state_file_name));
  RunResult r = b.run();
  b.release();
  EXPECT_EQ(r.exit_code, 1);
  Bytes log = b.bytes("tarvex.log");
  EXPECT_NE(log.find("Timeout waiting for another task."), std::string::npos) << log;
  EXPECT_NE(log.find("Call of Quinn Caller kept for the next run. [tarvex.q]"), std::string::npos) << log;
  EXPECT_EQ(b.bytes("tarvex.dat"), ann + ben);

  // The next caller, on node 2.
  r = call_on_node_2(b, nina);
  EXPECT_EQ(r.exit_code, 0) << show_bytes(r.err);
  EXPECT_TRUE(same_bytes(b.bytes("tarvex.dat"), ann + ben + quinn_recorded + nina_recorded));
  EXPECT_TRUE(same_bytes(b.bytes("lastcall.dat"), ben + quinn_recorded + nina_recorded));
  EXPECT_TRUE(same_bytes(b.bytes("USAGE01.DAT"), usage_bytes(usage1_after)));
  EXPECT_TRUE(same_bytes(b.bytes("USAGE02.DAT"), usage_bytes(usage_history(2, {{1, 9, 15}, {1, 10, 5}}))));
  const ConfigRecord after = fixtures::read_state_config(b.f(state_file_name));
  EXPECT_EQ(value(after.recorded_total), total_before + 25);
  EXPECT_EQ(value(after.new_users_total), 1);
  EXPECT_TRUE(kept_calls(b.f(call_spool_name)).empty());
  log = b.bytes("tarvex.log");
  const size_t kept = log.find("Recording 1 kept call(s). [tarvex.q]");
  const size_t quinn_at = log.find("Added user Quinn Caller.");
  EXPECT_NE(kept, std::string::npos) << log;
  EXPECT_LT(kept, quinn_at);
  EXPECT_LT(quinn_at, log.find("Added user Nina Next."));

  // Node 1's batch file runs again on the same last-user file, which the
  // BBS wrote before any of the runs above.
  set_mtime(b.last, std::time(nullptr) - 100);
  b.argv.clear();
  b.now = "2024-03-14 10:50:00";
  r = b.run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(same_bytes(b.bytes("tarvex.dat"), ann + ben + quinn_recorded + nina_recorded));
}

// Today's callers file held by another process: the call is kept whole,
// and the next run records it (and its last-n entry) once, before its own.
TEST(BusyBoard, ACallTodaysCallersFileRefusedIsRecordedByTheNextRun) {
  Bbs b;
  ASSERT_TRUE(b.ready);
  b.hold(b.f("tarvex.dat"));
  RunResult r = b.run();
  b.release();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(b.bytes("tarvex.dat"), ann + ben);
  EXPECT_EQ(b.bytes("lastcall.dat"), ann + ben);

  r = call_on_node_2(b, nina);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(same_bytes(b.bytes("tarvex.dat"), ann + ben + quinn_recorded + nina_recorded));
  EXPECT_TRUE(same_bytes(b.bytes("lastcall.dat"), ben + quinn_recorded + nina_recorded));
  EXPECT_TRUE(same_bytes(b.bytes("USAGE01.DAT"), usage_bytes(usage1_after)));
  EXPECT_TRUE(kept_calls(b.f(call_spool_name)).empty());
}

// Another run writing the log at the moment this one gets its turn: the
// lines wait, then reach the log whole, in their order.
TEST(BusyBoard, ALogHeldByAnotherRunGetsTheLinesAfterwards) {
  Bbs b;
  ASSERT_TRUE(b.ready);
  HeldFile other = hold_file(b.log, "ab", Share::deny_write, 1);
  ASSERT_TRUE(other.opened);
  const RunResult r = b.run();
  release_file(&other);
  EXPECT_EQ(r.exit_code, 0);
  recorded(b);
  const Bytes log = b.bytes("tarvex.log");
  const size_t begin = log.find("Begin, Tarvex");
  ASSERT_NE(begin, std::string::npos) << log;
  EXPECT_LT(begin, log.find("Added user Quinn Caller."));
  EXPECT_LT(log.find("Added user Quinn Caller."), log.find("End, Tarvex (0)"));
}

}  // namespace
}  // namespace tarvex::test
