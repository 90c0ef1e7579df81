// Names on the command line that are not plain ASCII reach the file system
// unchanged: on Windows the program reads its command line as wide
// characters, since the ANSI argv has already lost what its code page
// cannot hold.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace tarvex {
namespace {

TEST(CommandLineE2E, Utf8NamesReachTheFileSystem) {
  test::TempDir dir;
  const std::string out = "out-\xE6\x97\xA5\xE6\x9C\xAC";  // "out-" and two CJK letters
  const std::string log = "log-\xD0\x96\xC3\xA9.log";      // Cyrillic Zhe, e acute
  ASSERT_EQ(mkdir(dir.file(out).c_str(), 0755), 0);
  test::RunOptions opt;
  opt.cwd = dir.path;
  const auto r = test::run_program({"i", "maint", "USER.BBS", out + "/", "/f" + log, "/x"}, opt);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_GT(test::file_size(dir.file(out + "/tx_info.bbs")), 100);
  EXPECT_NE(test::read_file(dir.file(log)).find("End, Tarvex (0)"), std::string::npos);
}

}  // namespace
}  // namespace tarvex
