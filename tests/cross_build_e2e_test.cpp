// Two days of a two-node system played through the Linux program and,
// under Wine, through the Windows one: every display file and data file,
// the log and the console output must come out byte for byte the same.
//
// Runs where TARVEX_WINDOWS_PROGRAM names the cross-built tarvex.exe and
// TARVEX_WINE the Wine loader (scripts/windows-test sets both); skipped
// everywhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/fixtures.h"
#include "test_support.h"

namespace tarvex {
namespace {

using test::Bytes;

// Both scratch directories get this same text. The line ends are spelled out as CR LF, so the
// bytes do not depend on how the file is written.
const char control_file[] =
    "% Two lines; underscores stand for spaces.\r\n"
    "bbsname     The_Cross_BBS\r\n"
    "lines       2\r\n"
    "timeout     0\r\n"
    "lastcallers 10\r\n"
    "callprivilnolista hidden/X\r\n"
    "callprivilnolistb twit\r\n"
    "callprivilmaskeda hidden/X\r\n"
    "callprivilmaskedb twit\r\n"
    "callerlines 15\r\n"
    "local       Local\r\n"
    "calloptions no:3 name:20 city:16 line:2 baud:6 time:6 onfor:4\r\n"
    "callno      #       lcyan\r\n"
    "callname    Name    yellow\r\n"
    "callcity    City    lgreen\r\n"
    "callborder  blue\r\n"
    "calltitle   white on blue\r\n"
    "repborder   blue\r\n"
    "reptitle    yellow on blue\r\n"
    "usageborder blue\r\n"
    "usagetitle  white on blue\r\n"
    "usageevenbars lcyan\r\n"
    "usageoddbars  cyan\r\n";

// Only the fields named here are set; the rest keep the defaults of fixtures::UserFields. `up` and
// `down` are both uint32_t, so swapping them would compile unnoticed.
fixtures::UserFields person(const char* name, const char* city, uint16_t times, int16_t priv,
                            uint16_t minutes, uint32_t up, uint32_t down, fixtures::CallStart call) {
  fixtures::UserFields f;
  f.name = name;
  f.city = city;
  f.times = times;
  f.priv = priv;
  f.minutes = minutes;
  f.up_kb = up;
  f.down_kb = down;
  f.call = call;
  return f;
}

// The BBS's files before the first run: the user file and one last-user
// file per call of the scenario.
void write_system(const test::TempDir& dir) {
  // Each caller's minutes are the whole minutes from the call's start to the clock of the step
  // that reads the record: Alice 14:05 to 14:32 is 27, Bob 14:50 to 15:10 is 20, Alice's second
  // call 15:00 to 15:47:30 is 47, Carol 8:48 to 9:00 is 12. Change a start here and the scenario's
  // time has to move with it.
  const auto sam = person("Sysop Sam", "Springfield", 812, 10, 0, 5120, 900, {2024, 3, 13, 22, 0, 0});
  const auto alice = person("Alice Archer", "Riverton", 143, 2, 27, 2300, 9100, {2024, 3, 14, 14, 5, 0});
  const auto bob = person("Bob Baker", "Lakeside", 57, 3, 20, 120, 4400, {2024, 3, 14, 14, 50, 0});
  const auto alice2 = person("Alice Archer", "Riverton", 144, 2, 47, 2310, 9200, {2024, 3, 14, 15, 0, 0});
  const auto carol = person("Carol Cole", "Hillcrest", 1, 2, 12, 0, 35, {2024, 3, 15, 8, 48, 0});
  std::vector<UserRecord> users;
  // Alice goes into the user file once, in her later state (144 calls), while LASTUS01.BBS still
  // holds the earlier one (143 calls).
  for (const auto& u : {sam, alice2, bob, carol}) users.push_back(fixtures::make_user(u));
  ASSERT_TRUE(fixtures::write_user_file(dir.file("USER.BBS"), users, 12));
  ASSERT_TRUE(fixtures::write_last_user(dir.file("LASTUS01.BBS"), fixtures::make_user(alice)));
  ASSERT_TRUE(fixtures::write_last_user(dir.file("LASTUS02.BBS"), fixtures::make_user(bob)));
  ASSERT_TRUE(fixtures::write_last_user(dir.file("ALICE2.BBS"), fixtures::make_user(alice2)));
  ASSERT_TRUE(fixtures::write_last_user(dir.file("CAROL.BBS"), fixtures::make_user(carol)));
  ASSERT_TRUE(test::write_file(dir.file("tarvex.ctl"), control_file));
  // The steps pass "misc/" as the place for display files, so the directory has to exist before
  // the first of them.
  ASSERT_EQ(mkdir(dir.file("misc").c_str(), 0755), 0);
}

struct Step {
  const char* now;
  std::vector<std::string> args;
};

// The order matters: each run continues from the data files the one before it left in the same
// directory, and the clock only moves forward. The fourth step is the first after midnight and
// names "maint" where the others name a last-user file.
const Step scenario[] = {
    {"2024-03-14 14:32:00",
     {"rtayuoni", "LASTUS01.BBS", "USER.BBS", "misc/", "/n1", "/b33600", "/ftarvex.log"}},
    {"2024-03-14 15:10:00", {"ta", "LASTUS02.BBS", "USER.BBS", "misc/", "/n2", "/b14400", "/ftarvex.log"}},
    {"2024-03-14 15:47:30", {"tu+", "ALICE2.BBS", "USER.BBS", "misc/", "/n1", "/b33600", "/ftarvex.log"}},
    {"2024-03-15 00:05:00", {"rtayuoni", "maint", "USER.BBS", "misc/", "/ftarvex.log", "/l9"}},
    {"2024-03-15 09:00:00", {"sayo+n", "CAROL.BBS", "USER.BBS", "misc/", "/n2", "/b2400", "/ftarvex.log"}},
};

// Every file under `dir`, by its path relative to it.
std::vector<std::string> files_under(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) names.push_back(std::filesystem::relative(e.path(), dir).generic_string());
  // Directory iteration has no fixed order, so the names are sorted to make two listings
  // comparable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CrossBuild, ScenarioFilesMatchTheLinuxBuild) {
  const char* exe = std::getenv("TARVEX_WINDOWS_PROGRAM");
  const char* wine = std::getenv("TARVEX_WINE");
  if (!exe || !*exe || !wine || !*wine)
    GTEST_SKIP() << "set TARVEX_WINDOWS_PROGRAM and TARVEX_WINE (scripts/windows-test does)";
  test::TempDir linux_dir, windows_dir;
  write_system(linux_dir);
  write_system(windows_dir);
  // An ASSERT inside write_system leaves only that function, so the test has to ask here whether
  // the setup failed.
  ASSERT_FALSE(HasFatalFailure());

  for (const auto& step : scenario) {
    // Both programs get the same fixed clock; with the real one, times in their files and output
    // could differ.
    const std::string now = std::string("TARVEX_NOW=") + step.now;
    test::RunOptions on_linux;
    on_linux.cwd = linux_dir.path;
    on_linux.env = {now};
    const test::RunResult l = test::run_program(step.args, on_linux);

    test::RunOptions on_windows;
    on_windows.cwd = windows_dir.path;
    // Wine's own debug messages would land in the error output that is compared below.
    on_windows.env = {now, "WINEDEBUG=-all"};
    on_windows.program = wine;
    // Wine is the program started, so the Windows program becomes its first argument and the
    // step's own arguments follow it.
    std::vector<std::string> args = {exe};
    args.insert(args.end(), step.args.begin(), step.args.end());
    const test::RunResult w = test::run_program(args, on_windows);

    // These checks do not stop the test, so a failing step still leaves the later steps and the
    // file comparison to run.
    EXPECT_EQ(l.exit_code, 0) << step.now << "\n" << l.err;
    EXPECT_EQ(w.exit_code, l.exit_code) << step.now << "\n" << w.err;
    EXPECT_EQ(test::show_bytes(w.out), test::show_bytes(l.out)) << step.now;
    EXPECT_EQ(test::show_bytes(w.err), test::show_bytes(l.err)) << step.now;
  }

  const std::vector<std::string> names = files_under(linux_dir.path);
  // The loop at the end visits only the names found on the Linux side, so a file that only the
  // Windows program made shows up here.
  EXPECT_EQ(files_under(windows_dir.path), names);
  // The scenario reached every kind of file.
  for (const char* kept : {"tarvex.cfg", "tarvex.dat", "tarvex2.dat", "lastcall.dat", "USAGE01.DAT",
                           "USAGE02.DAT", "tarvex.log", "misc/tx_today.bbs", "misc/tx_use1.bbs"})
    EXPECT_NE(std::find(names.begin(), names.end(), kept), names.end()) << kept;
  for (const auto& name : names) {
    const Bytes l = test::read_file(linux_dir.file(name));
    const Bytes w = test::read_file(windows_dir.file(name));
    // Comparing inside EXPECT_TRUE keeps the contents out of the failure message, which gives the
    // two sizes instead.
    EXPECT_TRUE(l == w) << name << " differs: " << l.size() << " bytes on Linux, " << w.size()
                        << " on Windows";
  }
}

}  // namespace
}  // namespace tarvex
