// A node's kept call comes before its later calls.  Run in this process,
// with the seam refusing the state file or the spool as another node's
// runs would, and waits that cost nothing.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/fixtures.h"
#include "log/log_writer.h"
#include "platform/platform.h"
#include "recording/call_spool.h"
#include "records/user_record.h"
#include "run/run_sequence.h"
#include "test_support.h"

namespace tarvex::test {
namespace {

// How many more opens of each file are refused, as held by another run.
int refuse_state = 0, refuse_spool = 0, refuse_today = 0;
Platform native;

int refusing_open(const char* path, unsigned flags, Share share) {
  const std::string p = path;
  int* refuse = p == "tarvex.cfg"   ? &refuse_state
                : p == "tarvex.q"   ? &refuse_spool
                : p == "tarvex.dat" ? &refuse_today
                                    : nullptr;
  if (refuse && *refuse > 0) {
    --*refuse;
    return -2;  // told apart below
  }
  return native.open_file(path, flags, share);
}

bool last_refused = false;
int open_seen(const char* path, unsigned flags, Share share) {
  const int fd = refusing_open(path, flags, share);
  last_refused = fd == -2;
  return fd == -2 ? -1 : fd;
}
OpenError open_error_seen() { return last_refused ? OpenError::sharing : native.open_error(); }

class KeptOrder : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    native = platform;
    platform.open_file = open_seen;
    platform.open_error = open_error_seen;
    platform.sleep_ms = [](uint32_t) {};
    platform.sync_file = [](int) { return 0; };
    platform.sync_directory = [](const char*) { return true; };
    platform.program_path = [](const char*, char* out, uint64_t size) { std::snprintf(out, size, "prog"); };
    write_file("prog", "x");
    set_mtime("prog", 1000000000);
    write_file("tarvex.ctl",
               "lines 2\r\nlastcallers 5\r\ncallprivilnolista hidden\r\ncallprivilnolistb twit\r\n"
               "callprivilmaskeda hidden\r\ncallprivilmaskedb twit\r\ncallprivilhidden hidden\r\n");
    set_mtime("tarvex.ctl", 1000000000);
    std::filesystem::create_directory("misc");
  }
  void TearDown() override {
    refuse_state = refuse_spool = refuse_today = 0;
    InTempDir::TearDown();
  }

  static int run_call(int node, const char* name, int minute) {
    const std::string lu = "LASTUS0" + std::to_string(node) + ".BBS";
    fixtures::write_last_user(
        lu,
        fixtures::make_user({.name = name, .times = 3, .minutes = 5, .call = {2024, 3, 14, 10, minute, 0}}));
    set_mtime(lu, std::time(nullptr) + 5);
    set_fake_clock(2024, 3, 14, 11, minute, 0);
    std::vector<std::string> args = {"prog", "ta", lu, "USER.BBS", "misc/", "/n" + std::to_string(node),
                                     "/x",   "/t0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    const int code = run_main(static_cast<int>(argv.size()), argv.data());
    run_exit();
    return code;
  }

  static std::vector<std::string> names_in(const char* file) {
    std::vector<std::string> out;
    for (const CallerRecord& r : fixtures::read_callers_file(file))
      out.push_back(field_text(r.name, sizeof r.name));
    return out;
  }
};

// The spool busy past the run's waiting when it looks for kept calls: its
// own call is kept behind them, and the next run records them in order.
TEST_F(KeptOrder, ARunThatCannotReadTheSpoolKeepsItsCallBehindTheKeptOnes) {
  ASSERT_EQ(run_call(2, "Ann First", 0), 0);
  refuse_state = 1000;  // the state file held by another node: the call is kept
  ASSERT_EQ(run_call(1, "Bea Kept", 10), 1);
  refuse_state = 0;
  refuse_spool = 51;  // more than read_spool's tries, fewer than reading and keeping take
  ASSERT_EQ(run_call(1, "Bea Later", 20), 0);
  EXPECT_EQ(names_in("tarvex.dat"), (std::vector<std::string>{"Ann First"}));
  int damaged = 0;
  std::vector<std::string> waiting;
  for (const KeptCall& k : read_spool(&damaged)) waiting.push_back(field_text(k.call.caller.name, 36));
  EXPECT_EQ(waiting, (std::vector<std::string>{"Bea Kept", "Bea Later"}));

  ASSERT_EQ(run_call(2, "Cal Next", 30), 0);
  const std::vector<std::string> in_order = {"Ann First", "Bea Kept", "Bea Later", "Cal Next"};
  EXPECT_EQ(names_in("tarvex.dat"), in_order);
  EXPECT_EQ(names_in("lastcall.dat"), in_order);
}

// A kept call that today's callers file cannot take at that moment (a
// reader holds it) stays, and so the node's later call goes behind it even
// when the file is free again by then.
TEST_F(KeptOrder, AKeptCallNotRecordedKeepsTheNextOneBehindIt) {
  ASSERT_EQ(run_call(2, "Ann First", 0), 0);
  refuse_state = 1000;
  ASSERT_EQ(run_call(1, "Bea Kept", 10), 1);
  refuse_state = 0;
  refuse_today = 3;  // its look for the call listed, and both tries to record it
  ASSERT_EQ(run_call(1, "Bea Later", 20), 0);
  EXPECT_EQ(names_in("tarvex.dat"), (std::vector<std::string>{"Ann First"}));
  ASSERT_EQ(run_call(2, "Cal Next", 30), 0);
  const std::vector<std::string> in_order = {"Ann First", "Bea Kept", "Bea Later", "Cal Next"};
  EXPECT_EQ(names_in("tarvex.dat"), in_order);
  EXPECT_EQ(names_in("lastcall.dat"), in_order);
}

}  // namespace
}  // namespace tarvex::test
