// Letter r end to end: the user files scanned by the built program, the
// six report files written, and the statistics baselines kept in the state
// file across runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "fixtures/fixtures.h"
#include "records/user_record.h"
#include "test_support.h"

namespace tarvex {
namespace {

using test::Bytes;
using test::show_bytes;

struct User {
  std::string name;
  uint16_t times;
  uint32_t up, down;
};

Bytes user_file(const std::vector<User>& users) {
  Bytes out(user_record_size, '\0');
  out[161] = 12;  // 240-byte records
  for (const User& u : users) {
    UserRecord r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.name, u.name.data(), u.name.size());
    r.times = u.times;
    r.up_kb = u.up;
    r.down_kb = u.down;
    out.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  return out;
}

// The state file holds the ColourTable after a length word, then the
// ConfigRecord after its own.
constexpr size_t config_at = 2 + 112 + 2;

int32_t state_i32(const Bytes& state, size_t field) {
  int32_t v = 0;
  if (config_at + field + 4 <= state.size()) std::memcpy(&v, state.data() + config_at + field, 4);
  return v;
}

std::string visible(const Bytes& b) {
  std::string out;
  for (size_t i = 0; i < b.size(); ++i) {
    if (b[i] == 0x16 && i + 2 < b.size() && b[i + 1] == 0x01) {
      i += 2;
    } else if (b[i] == 0x19 && i + 2 < b.size()) {
      out.append(static_cast<unsigned char>(b[i + 2]), b[i + 1]);
      i += 2;
    } else {
      out.push_back(b[i]);
    }
  }
  return out;
}

// The pieces of expected bytes are returned const: "literal" + piece then
// copies instead of inserting into the temporary, which GCC 12 at -O2 and
// above wrongly warns about (-Wrestrict).
const std::string wide(const std::string& text) { return std::string(13 - text.size(), ' ') + text + " "; }

class TopReportsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = test::copy_program(dir_.path);
    ASSERT_EQ(::mkdir(dir_.file("out").c_str(), 0777), 0);
  }
  test::RunResult run(const std::string& files) {
    return run_at("1995-03-05 10:00:00", {"r", "maint", files, "out/"});
  }
  test::RunResult run_at(const char* now, const std::vector<std::string>& args) {
    test::RunOptions opt;
    opt.cwd = dir_.path;
    opt.program = program_;
    opt.env = {std::string("TARVEX_NOW=") + now};
    return test::run_program(args, opt);
  }
  // The node's last-user file after a call of `name` on 1995-03-`day`.
  void last_user(const char* file, const char* name, uint16_t times, int day, int hour, uint16_t minutes) {
    fixtures::UserFields f;
    f.name = name;
    f.times = times;
    f.minutes = minutes;
    f.call = {1995, 3, day, hour, 0, 0};
    ASSERT_TRUE(fixtures::write_last_user(dir_.file(file), fixtures::make_user(f)));
  }
  Bytes state() const { return test::read_file(dir_.file("tarvex.cfg")); }
  std::string report(const char* name) const { return visible(test::read_file(dir_.file("out/") + name)); }
  test::TempDir dir_;
  std::string program_;
};

TEST_F(TopReportsRun, BaselinesAreSavedOnceThenFollowTheUserFiles) {
  ASSERT_TRUE(test::write_file(dir_.file("USER.BBS"),
                               user_file({{"Alpha One", 9, 100, 300}, {"Beta Two", 3, 50, 0}})));
  ASSERT_TRUE(test::write_file(dir_.file("OLD.BBS"), user_file({{"Gamma Three", 20, 70, 10}})));

  test::RunResult r = run("USER.BBS;OLD.BBS");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("! First run! Saving current statistics...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\xFE Reading users [OLD.BBS] ... [     1] \b\b\b\b\b\b\b\b     2]\n"),
            std::string::npos)
      << show_bytes(r.out);
  for (const char* f :
       {"tx_kuls.bbs", "tx_kdls.bbs", "tx_calls.bbs", "tx_wrati.bbs", "tx_brati.bbs", "tx_sys.bbs"})
    EXPECT_TRUE(test::file_exists(dir_.file("out/") + f)) << f;

  Bytes st = state();
  EXPECT_EQ(state_i32(st, 0x6A3), 32);
  EXPECT_EQ(state_i32(st, 0x6A7), 310);
  EXPECT_EQ(state_i32(st, 0x6AB), 220);
  EXPECT_EQ(state_i32(st, 0x7CF), day_number(1995, 3, 5));
  const std::string zero_row =
      "\xB3" + wide("0") + "\xB3" + wide("0.0") + "\xB3" + wide("0.0") + "\xB3" + wide("0.0");
  const std::string sys = report("tx_sys.bbs");
  EXPECT_NE(sys.find("\xB3 Calls         " + zero_row), std::string::npos) << sys;
  EXPECT_NE(sys.find("\xB3 Downloads(Kb) " + zero_row), std::string::npos);
  EXPECT_NE(sys.find("\xB3 Uploads (Kb)  " + zero_row), std::string::npos);
  EXPECT_NE(sys.find(" Active:" + std::string(11, ' ') + "2  InActive:" + std::string(11, ' ') + "1 "),
            std::string::npos)
      << sys;
  // After a reset the nolist and masked pairs hold privilege 0, which
  // together leave out every user.  Make them match nobody.
  EXPECT_EQ(report("tx_calls.bbs").find("Gamma"), std::string::npos);
  for (size_t above : {0x7E7, 0x7E1}) st[config_at + above] = 12;
  for (size_t below : {0x7F3, 0x7ED}) {
    st[config_at + below] = static_cast<char>(-2);
    st[config_at + below + 1] = static_cast<char>(-1);
  }
  ASSERT_TRUE(test::write_file(dir_.file("tarvex.cfg"), st));

  // More calls and downloads: the rows show what came since.
  ASSERT_TRUE(test::write_file(dir_.file("USER.BBS"),
                               user_file({{"Alpha One", 14, 100, 400}, {"Beta Two", 3, 50, 0}})));
  r = run("USER.BBS;OLD.BBS");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("First run"), std::string::npos);
  st = state();
  EXPECT_EQ(state_i32(st, 0x6A3), 32);
  EXPECT_NE(report("tx_sys.bbs").find("\xB3 Calls         \xB3" + wide("5")), std::string::npos)
      << report("tx_sys.bbs");
  EXPECT_NE(report("tx_sys.bbs").find("\xB3 Downloads(Kb) \xB3" + wide("100")), std::string::npos);
  EXPECT_NE(report("tx_calls.bbs").find("+Gamma Three"), std::string::npos) << report("tx_calls.bbs");
  EXPECT_NE(report("tx_calls.bbs").find(" Alpha One"), std::string::npos);

  // A user removed: the baselines come down to the new totals.
  ASSERT_TRUE(test::write_file(dir_.file("USER.BBS"), user_file({{"Beta Two", 3, 50, 0}})));
  r = run("USER.BBS;OLD.BBS");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  st = state();
  EXPECT_EQ(state_i32(st, 0x6A3), 23);
  EXPECT_EQ(state_i32(st, 0x6A7), 10);
  EXPECT_EQ(state_i32(st, 0x6AB), 120);
  EXPECT_NE(report("tx_sys.bbs").find("\xB3 Calls         " + zero_row), std::string::npos);
  EXPECT_EQ(report("tx_calls.bbs").find("Alpha"), std::string::npos);
}

TEST_F(TopReportsRun, MissingUserFileWritesNoReportAndSavesNothing) {
  ASSERT_TRUE(test::write_file(dir_.file("USER.BBS"), user_file({{"Alpha One", 9, 100, 300}})));
  test::RunResult r = run("USER.BBS;GONE.BBS");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("! Error - cannot open user file! [GONE.BBS]\n"), std::string::npos) << r.err;
  EXPECT_FALSE(test::file_exists(dir_.file("out/tx_kuls.bbs")));
  EXPECT_FALSE(test::file_exists(dir_.file("out/tx_sys.bbs")));
  EXPECT_EQ(state_i32(state(), 0x6A3), -1);
}

// A new program file between two days of calls: the settings are compiled
// afresh, but the day still turns and the statistics keep counting from
// their first day.
TEST_F(TopReportsRun, UpgradeKeepsTheStatisticsAndTheDayTurns) {
  ASSERT_TRUE(test::write_file(dir_.file("tarvex.ctl"), "bbsname Test_BBS\r\n"));
  ASSERT_TRUE(test::write_file(dir_.file("USER.BBS"),
                               user_file({{"Alpha One", 9, 100, 300}, {"Beta Two", 3, 50, 0}})));
  last_user("LASTUS01.BBS", "Alpha One", 9, 5, 9, 20);
  test::RunResult r =
      run_at("1995-03-05 09:30:00", {"rt", "LASTUS01.BBS", "USER.BBS", "out/", "/n1", "/b2400"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  last_user("LASTUS02.BBS", "Cara New", 1, 5, 11, 15);
  r = run_at("1995-03-05 11:20:00", {"t", "LASTUS02.BBS", "USER.BBS", "out/", "/n2", "/b2400"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const Bytes before = state();
  ASSERT_EQ(state_i32(before, 0x6A3), 12);
  ASSERT_EQ(state_i32(before, 0x6B3), 1);  // Cara
  const int32_t minutes = state_i32(before, 0x6AF);
  ASSERT_GT(minutes, 0);

  // The upgrade, then the first call of the next day.
  ASSERT_TRUE(test::set_mtime(program_, std::time(nullptr) + 3600));
  ASSERT_TRUE(test::write_file(
      dir_.file("USER.BBS"),
      user_file({{"Alpha One", 14, 100, 400}, {"Beta Two", 3, 50, 0}, {"Cara New", 1, 0, 0}})));
  last_user("LASTUS01.BBS", "Alpha One", 14, 6, 8, 10);
  r = run_at("1995-03-06 08:15:00",
             {"rt", "LASTUS01.BBS", "USER.BBS", "out/", "/n1", "/b2400", "/frun.log", "/l8"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string log = test::read_file(dir_.file("run.log"));
  EXPECT_NE(log.find("TVX  CFG is outdated by new EXE\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("TVX  Reading new configuration"), std::string::npos) << log;
  EXPECT_EQ(r.out.find("First run"), std::string::npos) << r.out;

  // Friday's two calls are yesterday's now, the new day's one is today's.
  EXPECT_EQ(test::file_size(dir_.file("tarvex2.dat")), 2 * 240);
  EXPECT_EQ(test::file_size(dir_.file("tarvex.dat")), 240);
  const Bytes after = state();
  EXPECT_EQ(state_i32(after, 0x7CF), day_number(1995, 3, 5));
  EXPECT_EQ(state_i32(after, 0x6A3), 12);
  EXPECT_EQ(state_i32(after, 0x6A7), 300);
  EXPECT_EQ(state_i32(after, 0x6AB), 150);
  EXPECT_EQ(state_i32(after, 0x6B3), 1);
  EXPECT_EQ(state_i32(after, 0x6AF), minutes + 10);
  const std::string sys = report("tx_sys.bbs");
  EXPECT_NE(sys.find("* From  5/03/95"), std::string::npos) << sys;
  EXPECT_NE(sys.find("\xB3 Calls         \xB3" + wide("6")), std::string::npos) << sys;
  EXPECT_NE(sys.find("\xB3 Downloads(Kb) \xB3" + wide("100")), std::string::npos) << sys;
  EXPECT_NE(sys.find("New Users     \xB3" + wide("1")), std::string::npos) << sys;
}

}  // namespace
}  // namespace tarvex
