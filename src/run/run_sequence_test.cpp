#include "run/run_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/console.h"
#include "platform/platform.h"
#include "test_support.h"

namespace tarvex {
namespace {

// The compiler pads a one-digit day with a blank.
TEST(BuildDate, DayAlwaysHasTwoDigits) {
  EXPECT_EQ(build_date("Jun  5 2026"), "Jun 05 2026");
  EXPECT_EQ(build_date("Dec 22 2026"), "Dec 22 2026");
  EXPECT_EQ(build_date("Jan  1 2027"), "Jan 01 2027");
}

}  // namespace
}  // namespace tarvex

namespace tarvex {
namespace {

class RunSequenceTest : public test::InTempDir {};

bool never_exists_once_state(const char* path) {
  // Another node creates the state file right after this run looked.
  static int calls = 0;
  if (std::string(path) == "tarvex.cfg" && calls++ == 0) return false;
  return test::file_exists(path);
}

TEST_F(RunSequenceTest, StateFileMadeByAnotherNodeMeanwhileIsNotTruncated) {
  // A state file with a recorded total, as another node just wrote it.
  std::string cfg(2190, '\0');
  cfg[0] = 112;
  cfg[114] = static_cast<char>(2074 & 0xFF);
  cfg[115] = static_cast<char>(2074 >> 8);
  cfg[116 + 0x6AF] = 0x2A;  // recorded_total 42
  ASSERT_TRUE(test::write_file("tarvex.cfg", cfg));
  ASSERT_TRUE(test::write_file("prog", "x"));
  ASSERT_TRUE(test::set_mtime("prog", 1000));
  platform.path_exists = never_exists_once_state;
  std::vector<std::string> args = {"prog", "x", "maint", "USER.BBS", "out/", "/x"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  EXPECT_EQ(run_main(static_cast<int>(argv.size()), argv.data()), 0);
  run_exit();
  const std::string after = test::read_file("tarvex.cfg");
  ASSERT_EQ(after.size(), 2190u);
  EXPECT_EQ(static_cast<unsigned char>(after[116 + 0x6AF]), 0x2A);
}

}  // namespace
}  // namespace tarvex
