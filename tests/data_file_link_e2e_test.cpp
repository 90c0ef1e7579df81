// The program's own data files are never links on a sound board: one
// planted under such a name is not followed, neither to write what it
// names nor to show it in a bulletin, and the log says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixtures/fixtures.h"
#include "recording/usage_file.h"
#include "test_support.h"

namespace tarvex {
namespace {

using test::Bytes;

TEST(DataFileLinkE2E, ALinkUnderADataFileNameIsNeitherFollowedNorWritten) {
  TARVEX_SKIP_ON_WINDOWS("symbolic links need privileges there");
  // The file a link names, and the reports a run makes after a call.
  const std::string names[] = {"tarvex.dat", "lastcall.dat", usage_file_name(1), "tarvex.cfg"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    const std::string program = test::copy_program(dir.path);
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    const Bytes secret = "a file of the system's own, not the program's";
    ASSERT_TRUE(test::write_file(dir.file("secret"), secret));
    std::filesystem::create_symlink(dir.file("secret"), dir.file(name));
    fixtures::UserFields f;
    f.name = "Ann Lee";
    f.times = 9;
    f.minutes = 20;
    f.call = {1995, 3, 5, 9, 0, 0};
    ASSERT_TRUE(fixtures::write_last_user(dir.file("LASTUS01.BBS"), fixtures::make_user(f)));

    test::RunOptions opt;
    opt.cwd = dir.path;
    opt.program = program;
    opt.env = {"TARVEX_NOW=1995-03-05 09:30:00"};
    const auto r = test::run_program(
        {"ta", "LASTUS01.BBS", "USER.BBS", "out/", "/n1", "/b2400", "/fTVX.LOG", "/l9"}, opt);
    EXPECT_EQ(test::read_file(dir.file("secret")), secret);
    EXPECT_TRUE(std::filesystem::is_symlink(test::fs_path(dir.file(name))));
    const Bytes log = test::read_file(dir.file("TVX.LOG"));
    EXPECT_NE(log.find("Not opening [" + name + "]: it is a link, which the program's own files never are."),
              std::string::npos)
        << log << r.out << r.err;
    for (const char* report : {"out/tx_today.bbs", "out/tx_lastc.bbs"}) {
      if (test::file_exists(dir.file(report))) {
        EXPECT_EQ(test::read_file(dir.file(report)).find("system's own"), std::string::npos) << report;
      }
    }
  }
}

}  // namespace
}  // namespace tarvex
