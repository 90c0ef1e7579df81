#include "config/state_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "config/config_record.h"
#include "log/log_writer.h"
#include "test_support.h"

namespace tarvex {
namespace {

constexpr int64_t t0 = 1'000'000'000;  // a moment for file times

std::string u16le(unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

class StateFileTest : public test::InTempDir {
 protected:
  void SetUp() override {
    test::InTempDir::SetUp();
    test::set_fake_clock(1995, 3, 1, 13, 30, 15);
    ASSERT_TRUE(test::write_file("prog", "program"));
    ASSERT_TRUE(test::set_mtime("prog", t0 - 100));
  }

  // A state file this program would write, with a few recognisable values.
  void write_good_state() {
    config = {};
    config.recorded_total = 4242;
    config.timeout = 3;
    colours[colour::repborder] = 0x1F;
    Stream* s = stream_open(state_file_name, "w+b", Share::deny_all);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(write_state(s, config, colours));
    stream_close(s);
    config = {};
    std::memset(colours, 0, sizeof colours);
  }

  // The records in memory written to the state file, which then has the
  // time `mtime`.
  void write_back(int64_t mtime) {
    Stream* s = stream_open(state_file_name, "r+b", Share::deny_all);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(write_state(s, config, colours));
    stream_close(s);
    ASSERT_TRUE(test::set_mtime(state_file_name, mtime));
  }

  // Runs check_state on the state file as it is on disk; returns the log.
  // `write_back` gets what check_state answers.
  std::string check(bool created = false, bool scan = false, const char* program = "prog", int16_t level = 9,
                    bool* write_back = nullptr) {
    std::remove("run.log");
    EXPECT_NE(log_open(&run_log, "run.log", "TVX ", 0, level, "!+?*$-#: "), nullptr);
    Stream* s = stream_open(state_file_name, "r+b", Share::deny_all);
    EXPECT_NE(s, nullptr);
    const bool answer = check_state(program, s, created, scan, config, colours);
    if (write_back) *write_back = answer;
    stream_close(s);
    log_close(&run_log);
    return test::read_file("run.log");
  }

  static bool has(const std::string& log, const std::string& text) {
    return log.find("TVX  " + text + "\r\n") != std::string::npos;
  }
  // The defaults in force, the stored colours gone (the counters may have
  // been carried over).
  bool was_reset() { return config.timeout == 10 && colours[colour::repborder] == 0; }
  bool was_loaded() { return config.recorded_total == 4242 && colours[colour::repborder] == 0x1F; }
};

TEST_F(StateFileTest, WritesTheFourPartsInPlace) {
  config.lines = 0x0203;
  config.callprivilnewb.keys = 0x11223344;
  colours[0] = 0xABCD;
  colours[55] = 0x0102;
  ASSERT_TRUE(test::write_file(state_file_name, std::string(3000, 'z')));
  Stream* s = stream_open(state_file_name, "r+b", Share::deny_all);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(stream_seek(s, 500));
  ASSERT_TRUE(write_state(s, config, colours));
  stream_close(s);
  const std::string f = test::read_file(state_file_name);
  ASSERT_EQ(f.size(), 3000u);  // rewritten from offset 0, never truncated
  EXPECT_EQ(f.substr(0, 2), u16le(112));
  EXPECT_EQ(f.substr(2, 2), "\xCD\xAB");
  EXPECT_EQ(f.substr(2 + 110, 2), "\x02\x01");
  EXPECT_EQ(f.substr(114, 2), u16le(2074));
  EXPECT_EQ(f.substr(116 + 0x8B, 2), "\x03\x02");
  EXPECT_EQ(f.substr(116 + 0x814 + 2, 4), "\x44\x33\x22\x11");
  EXPECT_EQ(f.substr(2190, 1), "z");
}

TEST_F(StateFileTest, ResetGivesTheDefaults) {
  ASSERT_TRUE(test::write_file(state_file_name, ""));
  config.recorded_total = 99;
  std::memset(config.headings, 'h', sizeof config.headings);
  const std::string log = check(/*created=*/true);
  EXPECT_TRUE(has(log, "Reading new configuration")) << log;
  EXPECT_EQ(+config.last_run.day, 0);
  EXPECT_EQ(+config.last_run.secs, 0);
  EXPECT_EQ(+config.stats_since.day, 728733);
  EXPECT_EQ(+config.stats_since.secs, 13 * 3600 + 30 * 60 + 15);
  EXPECT_EQ(+config.stats_base1, -1);
  EXPECT_EQ(+config.stats_base2 | config.stats_base3 | config.recorded_total | config.new_users_total, 0);
  EXPECT_EQ(+config.lines, 1);
  EXPECT_EQ(+config.usagelines, 18);
  EXPECT_EQ(+config.timeout, 10);
  EXPECT_STREQ(config.namemask, "********************");
  EXPECT_STREQ(config.citymask, "********************");
  EXPECT_STREQ(config.usagetitle1, "Weekly Usage");
  EXPECT_STREQ(config.usagetitle2, "Montly Usage");
  EXPECT_STREQ(config.usagetitle3, "Quarterly Usage");
  EXPECT_EQ(+config.usagedays1, 7);
  EXPECT_EQ(+config.usagedays2, 30);
  EXPECT_EQ(+config.usagedays3, 90);
  EXPECT_EQ(+config.headings[20][40], 0);
  EXPECT_EQ(+config.callprivilhidden.level, 0);
}

// Reads of one file (`failing_path`) fail through the seam; everything
// else works.
Platform native;
const char* failing_path = nullptr;
int failing_fd = -1;
int open_noting_failing(const char* path, unsigned flags, Share share) {
  const int fd = native.open_file(path, flags, share);
  if (std::string(path) == failing_path) failing_fd = fd;
  return fd;
}
int64_t read_failing(int fd, void* buf, uint64_t n) {
  return fd == failing_fd ? -1 : native.read_file(fd, buf, n);
}

// A changed control file that could not be read is read by the next run,
// though its time is no longer newer than the state file written since.
TEST_F(StateFileTest, ControlFileThatCouldNotBeReadIsReadNextTime) {
  write_good_state();
  ASSERT_TRUE(test::set_mtime(state_file_name, t0));
  ASSERT_TRUE(test::write_file(control_file_name, "bbsname Edited\r\n"));
  ASSERT_TRUE(test::set_mtime(control_file_name, t0 + 10));
  native = platform;
  failing_path = control_file_name;
  platform.open_file = open_noting_failing;
  platform.read_file = read_failing;
  std::string log = check();
  platform = native;
  EXPECT_TRUE(has(log, "Control file changed, updating config.")) << log;
  EXPECT_STRNE(config.bbsname, "Edited");
  EXPECT_EQ(+config.control_unread, 1);

  // As the run does at its end: the records in memory written back.
  write_back(t0 + 20);
  config = {};
  log = check();
  EXPECT_TRUE(has(log, "Control file not read last time, updating config.")) << log;
  EXPECT_TRUE(has(log, "Reading new configuration")) << log;
  EXPECT_STREQ(config.bbsname, "Edited");
  EXPECT_EQ(+config.control_unread, 0);
  write_back(t0 + 30);
  EXPECT_FALSE(has(check(), "Reading new configuration")) << "read once is enough";
}

// The state file against the program file: equal times count as older.
// Sub-second steps are 100 ns, the finest Windows keeps.
TEST_F(StateFileTest, ProgramNewerOrAsOldResets) {
  const struct {
    int64_t sec;
    long nsec;
    bool reset;
  } cases[] = {{t0 - 1, 999'999'900, false}, {t0, 0, true}, {t0, 100, true}, {t0 + 50, 0, true}};
  for (const auto& c : cases) {
    write_good_state();
    ASSERT_TRUE(test::set_mtime(state_file_name, t0));
    ASSERT_TRUE(test::set_mtime("prog", c.sec, c.nsec));
    const std::string log = check();
    EXPECT_EQ(has(log, "CFG is outdated by new EXE"), c.reset) << c.sec << "." << c.nsec;
    EXPECT_EQ(was_reset(), c.reset);
    EXPECT_EQ(was_loaded(), !c.reset);
  }
}

// A newer program file resets the settings but keeps the counters of a
// stored record it can trust; a damaged one is reset whole.
TEST_F(StateFileTest, NewerProgramKeepsTheRunStateOfAUsableRecord) {
  const struct {
    const char* what;
    size_t at;   // a byte of the written file to change, or its new size
    int change;  // 0 none, 1 set the byte to 0xFF, 2 cut the file there
    bool kept;
  } cases[] = {{"usable", 0, 0, true},
               {"colour table length", 0, 1, false},
               {"record length", 114, 1, false},
               {"one byte short", 2189, 2, false}};
  for (const auto& c : cases) {
    config = {};
    config.timeout = 3;
    config.last_run = {728700, 3600};
    config.stats_since = {728000, 120};
    config.stats_base1 = 11;
    config.stats_base2 = 22;
    config.stats_base3 = 33;
    config.recorded_total = 44;
    config.new_users_total = 55;
    colours[colour::repborder] = 0x1F;
    Stream* s = stream_open(state_file_name, "w+b", Share::deny_all);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(write_state(s, config, colours));
    stream_close(s);
    std::string f = test::read_file(state_file_name);
    if (c.change == 1) f[c.at] = '\xFF';
    if (c.change == 2) f.resize(c.at);
    ASSERT_TRUE(test::write_file(state_file_name, f));
    ASSERT_TRUE(test::set_mtime(state_file_name, t0));
    ASSERT_TRUE(test::set_mtime("prog", t0 + 50));
    config = {};
    std::memset(colours, 0, sizeof colours);
    const std::string log = check();
    EXPECT_TRUE(has(log, "CFG is outdated by new EXE")) << c.what << "\n" << log;
    EXPECT_TRUE(was_reset()) << c.what;
    if (c.kept) {
      EXPECT_EQ(+config.last_run.day, 728700);
      EXPECT_EQ(+config.last_run.secs, 3600);
      EXPECT_EQ(+config.stats_since.day, 728000);
      EXPECT_EQ(+config.stats_since.secs, 120);
      EXPECT_EQ(+config.stats_base1, 11);
      EXPECT_EQ(+config.stats_base2, 22);
      EXPECT_EQ(+config.stats_base3, 33);
      EXPECT_EQ(+config.recorded_total, 44);
      EXPECT_EQ(+config.new_users_total, 55);
    } else {
      EXPECT_EQ(+config.last_run.day, 0) << c.what;
      EXPECT_EQ(+config.stats_since.day, 728733) << c.what;  // now
      EXPECT_EQ(+config.stats_base1, -1) << c.what;
      EXPECT_EQ(config.stats_base2 | config.stats_base3 | config.recorded_total | config.new_users_total, 0)
          << c.what;
    }
  }
}

TEST_F(StateFileTest, UnreadableProgramIsLoggedWithoutAReset) {
  write_good_state();
  const std::string log = check(false, false, "no/such/prog");
  EXPECT_TRUE(has(log, "Error reading EXE file [no/such/prog]")) << log;
  EXPECT_TRUE(was_loaded());
}

TEST_F(StateFileTest, ControlFileTimeDecidesTheRecompile) {
  const struct {
    int64_t sec;
    long nsec;
    bool recompile;
  } cases[] = {{t0, 0, false}, {t0 - 5, 0, false}, {t0, 100, true}, {t0 + 60, 0, true}};
  ASSERT_TRUE(test::write_file(control_file_name, "bbsname Test\n"));
  for (const auto& c : cases) {
    write_good_state();
    ASSERT_TRUE(test::set_mtime(state_file_name, t0));
    ASSERT_TRUE(test::set_mtime(control_file_name, c.sec, c.nsec));
    const std::string log = check();
    EXPECT_EQ(has(log, "Control file changed, updating config."), c.recompile) << c.sec << "." << c.nsec;
    EXPECT_EQ(has(log, "Reading new configuration"), c.recompile);
    EXPECT_TRUE(was_loaded()) << "a recompile starts from the stored records";
  }
}

TEST_F(StateFileTest, ScanRequestRecompilesEvenWithoutAControlFile) {
  write_good_state();
  const std::string log = check(false, /*scan=*/true);
  EXPECT_TRUE(has(log, "Error opening control file tarvex.ctl")) << log;
  EXPECT_LT(log.find("Error opening control file"), log.find("Config scan requested, updating config"));
  EXPECT_TRUE(has(log, "Reading new configuration"));
  EXPECT_TRUE(was_loaded());
}

TEST_F(StateFileTest, MissingControlFileKeepsTheStoredRecords) {
  write_good_state();
  const std::string log = check();
  EXPECT_TRUE(has(log, "Error opening control file tarvex.ctl")) << log;
  EXPECT_FALSE(has(log, "Reading new configuration"));
  EXPECT_TRUE(was_loaded());
}

// A state file this program did not write must not be read into (or past)
// the records: it is reported and reset as a new one.
// A stored record that cannot be read now may still be sound: the run
// makes do with fresh settings and writes nothing back, whether or not the
// program file is newer, so the counters survive the bad moment.
TEST_F(StateFileTest, UnreadableStateFileIsNotWrittenBack) {
  for (const bool newer_program : {false, true}) {
    write_good_state();
    ASSERT_TRUE(test::set_mtime(state_file_name, t0));
    ASSERT_TRUE(test::set_mtime("prog", newer_program ? t0 + 50 : t0 - 100));
    native = platform;
    failing_path = state_file_name;
    platform.open_file = open_noting_failing;
    platform.read_file = read_failing;
    bool write_back = true;
    const std::string log = check(false, false, "prog", 9, &write_back);
    platform = native;
    EXPECT_TRUE(has(log, "Error reading [tarvex.cfg].")) << newer_program << "\n" << log;
    EXPECT_FALSE(write_back) << newer_program;
    EXPECT_TRUE(was_reset()) << newer_program;
  }
}

TEST_F(StateFileTest, DamagedStateFileIsReset) {
  const std::string colours_part(112, '\x11');
  const std::string config_part(4000, '\x22');
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"config length too long", u16le(112) + colours_part + u16le(4000) + config_part},
      {"colour length too long", u16le(4000) + config_part + u16le(2074) + config_part},
      {"config length too short", u16le(112) + colours_part + u16le(100) + config_part},
      {"zero lengths", u16le(0) + u16le(0) + config_part},
      {"file cut short", u16le(112) + colours_part + u16le(2074) + std::string(500, '\x22')},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(test::write_file(state_file_name, c.bytes));
    ASSERT_TRUE(test::set_mtime(state_file_name, t0));
    config = {};
    std::memset(colours, 0, sizeof colours);
    const std::string log = check(false, false, "prog", 5);
    EXPECT_NE(log.find("? 01 Mar 13:30:15 TVX  Config file [tarvex.cfg] is damaged, resetting\r\n"),
              std::string::npos)
        << c.what << "\n"
        << log;
    EXPECT_TRUE(was_reset()) << c.what;
    EXPECT_EQ(+config.timeout, 10) << c.what;
    EXPECT_EQ(+colours[0], 0) << c.what;
    EXPECT_EQ(+colours[55], 0) << c.what;
  }
}

TEST_F(StateFileTest, StoredTextFieldsAreKeptWithinTheirFields) {
  write_good_state();
  std::string f = test::read_file(state_file_name);
  f.replace(116 + 0x000, 37, std::string(37, 'B'));  // bbsname with no end
  f.replace(116 + 0x7FF, 21, std::string(21, 'N'));  // newusermask with no end
  ASSERT_TRUE(test::write_file(state_file_name, f));
  ASSERT_TRUE(test::set_mtime(state_file_name, t0));
  check();
  EXPECT_EQ(std::string(config.bbsname), std::string(36, 'B'));
  EXPECT_EQ(std::string(config.newusermask), std::string(20, 'N'));
}

}  // namespace
}  // namespace tarvex
