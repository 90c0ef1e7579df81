// Callers' secrets: the password field of a caller's record never reaches a
// file the program writes, and the files that hold callers' records are
// the owner's and the group's only.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "fixtures/fixtures.h"
#include "recording_test_fixture.h"
#include "test_support.h"

namespace tarvex::test {
namespace {

namespace fs = std::filesystem;

// The BBS's own files, which the program only reads.
bool is_input(const std::string& name) {
  return name == "USER.BBS" || name.rfind("LASTUS", 0) == 0 || name == "tarvex.ctl";
}

// A board of two nodes whose callers' last-user files carry `password`.
struct Board {
  TempDir dir;
  std::string program;
  std::string password;

  explicit Board(const std::string& pw) : password(pw) {
    program = copy_program(dir.path);
    set_mtime(program, 1000000000);
    write_file(dir.file("tarvex.ctl"),
               "lines 2\r\nlastcallers 5\r\ncallprivilnolista hidden\r\ncallprivilnolistb twit\r\n"
               "callprivilmaskeda hidden\r\ncallprivilmaskedb twit\r\n");
    std::vector<UserRecord> users = {user("Helen King", 12), user("Ivan Ross", 3)};
    fixtures::write_user_file(dir.file("USER.BBS"), users, 23);
  }

  UserRecord user(const char* name, uint16_t times, int day = 14, int hour = 9) const {
    return fixtures::make_user({.name = name,
                                .city = "Harbour",
                                .times = times,
                                .minutes = 20,
                                .call = {2024, 3, day, hour, 0, 0},
                                .down_kb = 300,
                                .down_today_kb = 40,
                                .fill = 0x5C,
                                .password = password});
  }

  std::string last_user(int node, const UserRecord& r) {
    const std::string path = dir.file("LASTUS0" + std::to_string(node) + ".BBS");
    fixtures::write_last_user(path, r);
    set_mtime(path, std::time(nullptr) + 100);
    return path;
  }

  RunResult run(const std::string& letters, const std::string& last, int node, const std::string& now,
                int wait = 60) {
    RunOptions opt;
    opt.cwd = dir.path;
    opt.program = program;
    opt.env = {"TARVEX_NOW=" + now};
    return run_program({letters, last, dir.file("USER.BBS"), dir.path + "/misc/", "/n" + std::to_string(node),
                        "/b33600", "/t" + std::to_string(wait), "/q", "/l9", "/f" + dir.file("tarvex.log")},
                       opt);
  }

  // A day and a half of calls: the first run, a second node, a call kept
  // in tarvex.q while another run holds the state file, the new day's
  // first call with a sort, and every report.
  void play() {
    fs::create_directory(dir.file("misc"));
    RunResult r = run("rta", last_user(1, user("Helen King", 12, 14, 9)), 1, "2024-03-14 09:30:00");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run("ta", last_user(2, user("Ivan Ross", 3, 14, 10)), 2, "2024-03-14 10:30:00");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    HeldFile held = hold_file(dir.file("tarvex.cfg"), "r+b", Share::deny_all);
    ASSERT_TRUE(held.opened);
    r = run("ta", last_user(1, user("Helen King", 13, 14, 15)), 1, "2024-03-14 15:30:00", 0);
    release_file(&held);
    ASSERT_EQ(r.exit_code, 1) << "the call is kept for the next run";
    kept = read_file(dir.file("tarvex.q"));
    r = run("sta", last_user(2, user("Ivan Ross", 4, 15, 8)), 2, "2024-03-15 08:30:00");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run("rtayu+o+ni", "maint", 1, "2024-03-15 09:00:00");
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // Every file the program wrote, by name (the log left out: its times
  // follow the machine's clock).
  std::vector<std::string> written() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir.path)) {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), dir.path).generic_string();
      const std::string name = e.path().filename().string();
      if (!is_input(name) && name != "tarvex.log" && e.path() != fs::path(program)) names.push_back(rel);
    }
    return names;
  }

  Bytes kept;  // tarvex.q while it held the kept call
};

struct PasswordCase {
  const char* what;
  std::string password;
};

const PasswordCase password_cases[] = {
    {"plain text", "bobpw123"},
    // An MD5 digest: sixteen bytes of any value, a zero among them.
    {"MD5 digest", std::string("\x9a\x1f\x00\xc4\x7e\x31\xd2\x88\xf0\x0b\x5c\x6d\xe1\x42\x97\x3b", 16)},
};

TEST(PrivacyEndToEnd, NoPasswordIsStoredAndTheBulletinsAreTheSame) {
  Board none("");  // the same board with an empty password field
  ASSERT_NO_FATAL_FAILURE(none.play());
  for (const PasswordCase& c : password_cases) {
    SCOPED_TRACE(c.what);
    Board b(c.password);
    ASSERT_NO_FATAL_FAILURE(b.play());
    const Bytes field = fixtures::record_bytes(b.user("Helen King", 12)).substr(112, 16);
    ASSERT_EQ(field, Bytes(c.password + std::string(16 - c.password.size(), '\0')));
    ASSERT_NE(b.kept.find("Helen King"), std::string::npos) << "the kept call was in tarvex.q";
    EXPECT_EQ(b.kept.find(field), std::string::npos) << "tarvex.q";
    const std::vector<std::string> names = b.written();
    for (const char* must : {"tarvex.dat", "tarvex2.dat", "lastcall.dat", "tarvex.cfg", "tarvex.jnl",
                             "tarvex.q", "USAGE01.DAT", "misc/tx_today.bbs"})
      EXPECT_NE(std::find(names.begin(), names.end(), must), names.end()) << must;
    for (const std::string& name : names) {
      const Bytes got = read_file(b.dir.file(name));
      EXPECT_EQ(got.find(field), std::string::npos) << name << " holds the password";
      // Every byte else as on the board whose callers had no password (but
      // for the stamps of the run's own clock in the state and spool files).
      if (name != "tarvex.cfg" && name != "tarvex.q" && name != "tarvex.jnl") {
        EXPECT_TRUE(same_bytes(got, read_file(none.dir.file(name)))) << name;
      }
    }
  }
}

// A kill at any instant of the new day's call, the journal full or the
// rotation half done, leaves no password behind either.
TEST(PrivacyEndToEnd, NoPasswordAtAnyKillPoint) {
#ifndef TARVEX_FAULT_LIB
  GTEST_SKIP() << "needs the fault library";
#else
  const PasswordCase& c = password_cases[0];
  Board b(c.password);
  fs::create_directory(b.dir.file("misc"));
  ASSERT_EQ(b.run("ta", b.last_user(1, b.user("Helen King", 12, 14, 9)), 1, "2024-03-14 09:30:00").exit_code,
            0);
  const std::string last = b.last_user(2, b.user("Ivan Ross", 4, 15, 8));
  int killed = 0;
  for (int k = 1; k < 400; ++k) {
    RunOptions opt;
    opt.cwd = b.dir.path;
    opt.program = b.program;
    opt.env = {"TARVEX_NOW=2024-03-15 08:30:00", "LD_PRELOAD=" + std::string(TARVEX_FAULT_LIB),
               "TARVEX_FAULT=" + std::to_string(k) + ",kill", "TARVEX_FAULT_EXE=" + b.program};
    const RunResult r =
        run_program({"ta", last, b.dir.file("USER.BBS"), b.dir.path + "/misc/", "/n2", "/b33600", "/q"}, opt);
    for (const std::string& name : b.written())
      ASSERT_EQ(read_file(b.dir.file(name)).find(c.password), std::string::npos)
          << name << " after a kill at file call " << k;
    if (r.exit_code == 0) break;  // the run got past its last file call
    ++killed;
  }
  EXPECT_GT(killed, 20) << "the run was killed at its file calls";
#endif
}

#ifndef _WIN32
mode_t mode_of(const std::string& path) {
  struct stat st = {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
#endif

TEST(PrivacyEndToEnd, CallersFilesAreTheOwnersAndTheGroupsOnly) {
  TARVEX_SKIP_ON_WINDOWS("files take the directory's permissions");
#ifndef _WIN32
  struct UmaskCase {
    mode_t umask;
    mode_t data;      // what the program's own files get
    mode_t bulletin;  // display files keep theirs: a first one is 0644
  };
  for (const UmaskCase u : {UmaskCase{022, 0640, 0644}, UmaskCase{002, 0660, 0644}}) {
    SCOPED_TRACE(u.umask);
    const mode_t saved = ::umask(u.umask);
    Board b("bobpw123");
    b.play();
    ::umask(saved);
    for (const char* name : {"tarvex.cfg", "tarvex.dat", "tarvex2.dat", "lastcall.dat", "tarvex.q",
                             "tarvex.jnl", "USAGE01.DAT", "USAGE02.DAT"})
      EXPECT_EQ(mode_of(b.dir.file(name)), u.data) << name;
    EXPECT_EQ(mode_of(b.dir.file("misc/tx_today.bbs")), u.bulletin);
  }
#endif
}

TEST(PrivacyEndToEnd, AFileOthersMayReadIsMadePrivateOnce) {
  TARVEX_SKIP_ON_WINDOWS("POSIX permission bits");
#ifndef _WIN32
  Board b("bobpw123");
  fs::create_directory(b.dir.file("misc"));
  ASSERT_EQ(b.run("ta", b.last_user(1, b.user("Helen King", 12, 14, 9)), 1, "2024-03-14 09:30:00").exit_code,
            0);
  // As an earlier version left them.
  for (const char* name : {"tarvex.dat", "lastcall.dat", "tarvex.cfg"})
    ::chmod(b.dir.file(name).c_str(), 0644);
  // Another user of the machine could read the callers' records until now.
  RunOptions as_nobody;
  as_nobody.program = "/bin/cat";
  as_nobody.as_user = "nobody";
  ASSERT_EQ(run_program({b.dir.file("tarvex.dat")}, as_nobody).exit_code, 0)
      << "the case needs a readable file";

  ASSERT_EQ(b.run("ta", b.last_user(2, b.user("Ivan Ross", 3, 14, 10)), 2, "2024-03-14 10:30:00").exit_code,
            0);
  const Bytes log = read_file(b.dir.file("tarvex.log"));
  for (const char* name : {"tarvex.dat", "lastcall.dat", "tarvex.cfg"}) {
    EXPECT_EQ(mode_of(b.dir.file(name)), 0640u) << name;
    const std::string line = std::string("Made [") + name + "] private to its owner and group.";
    const size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "said once: " << line;
    EXPECT_NE(run_program({b.dir.file(name)}, as_nobody).exit_code, 0) << name << " read by another user";
  }
  // Once private, it is not said again.
  ASSERT_EQ(b.run("ta", b.last_user(1, b.user("Helen King", 13, 14, 11)), 1, "2024-03-14 11:30:00").exit_code,
            0);
  const Bytes again = read_file(b.dir.file("tarvex.log"));
  EXPECT_EQ(again.find("private to its owner", log.size()), std::string::npos);
#endif
}

}  // namespace
}  // namespace tarvex::test
