// Letter i through the built program: the page is written into the output
// directory, and a directory that does not exist costs that report only.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>

#include "config/config_record.h"
#include "test_support.h"

namespace tarvex {
namespace {

using test::Bytes;
using test::show_bytes;

// A state file as the program keeps it: every colour 0 and the settings of
// a reset, but no retries for busy files.  Its time lies after the
// program's, so it is taken as stored.
void write_state_without_retries(const std::string& path) {
  ConfigRecord rec;
  std::memset(&rec, 0, sizeof rec);
  rec.lines = 1;
  rec.usagelines = 18;
  rec.timeout = 0;
  rec.stats_base1 = -1;
  rec.usagedays1 = 7;
  rec.usagedays2 = 30;
  rec.usagedays3 = 90;
  Bytes f;
  f += Bytes("\x70\x00", 2) + Bytes(112, '\0');
  f += Bytes("\x1A\x08", 2) + Bytes(reinterpret_cast<const char*>(&rec), sizeof rec);
  ASSERT_EQ(f.size(), 2190u);
  ASSERT_TRUE(test::write_file(path, f));
  ASSERT_TRUE(test::set_mtime(path, static_cast<int64_t>(std::time(nullptr)) + 3600));
}

TEST(DisplayE2E, LetterIWritesTheInformationPage) {
  test::TempDir dir;
  const std::string program = test::copy_program(dir.path);
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
  test::RunOptions opt;
  opt.cwd = dir.path;
  opt.program = program;
  const auto r = test::run_program({"I", "maint", "USER.BBS", "out/", "/fTVX.LOG", "/l9"}, opt);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\xFE Information          ... Ok.\n"), std::string::npos) << r.out;
  const Bytes page = test::read_file(dir.file("out/tx_info.bbs"));
  ASSERT_GT(page.size(), 100u);
  EXPECT_EQ(show_bytes(page.substr(0, 4)), show_bytes("\x0C\x16\x01\x03"));
  // A fresh state file has every colour 0: the prompt ends the file.
  EXPECT_EQ(show_bytes(page.substr(page.size() - 7)), show_bytes(Bytes("\x16\x01\x03\x16\x01\x00\x01", 7)));
  EXPECT_NE(test::read_file(dir.file("TVX.LOG")).find("- Information          ... Ok."), std::string::npos);
}

TEST(DisplayE2E, MissingOutputDirectoryIsReportedAndTheRunGoesOn) {
  test::TempDir dir;
  const std::string program = test::copy_program(dir.path);
  write_state_without_retries(dir.file("tarvex.cfg"));
  test::RunOptions opt;
  opt.cwd = dir.path;
  opt.program = program;
  const auto r = test::run_program({"i", "maint", "USER.BBS", "missing/", "/fTVX.LOG", "/l9"}, opt);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;

  const size_t at = r.out.find("\xFE Information          ... ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const size_t end = r.out.find('\n', at);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(r.out.substr(at, end - at).find("Ok."), std::string::npos) << show_bytes(r.out);

  const Bytes log = test::read_file(dir.file("TVX.LOG"));
  EXPECT_NE(log.find("- Information          ... "), std::string::npos) << log;
  EXPECT_NE(log.find(" on file [missing/tx_info.bbs]\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Ok."), std::string::npos) << log;
  // The run reached its end after the failed report.
  EXPECT_NE(log.find("End, Tarvex (0)"), std::string::npos) << log;
  EXPECT_FALSE(test::file_exists(dir.file("missing")));
}

// Said once a run, however many reports then fail to open; only of a
// directory that is not there.
TEST(DisplayE2E, MissingOutputDirectoryIsNamedOnceARun) {
  const struct {
    const char* prefix;
    const char* missing;  // the directory named, or nullptr for none
  } cases[] = {{"missing/", "missing"},
               {"out/gone/tx", "out/gone"},
               {"out//", nullptr},
               {"plain/", nullptr},  // a file: the reports fail, but it is there
               {"tx", nullptr}};     // the current directory
  for (const auto& c : cases) {
    test::TempDir dir;
    const std::string program = test::copy_program(dir.path);
    write_state_without_retries(dir.file("tarvex.cfg"));
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0777), 0);
    ASSERT_TRUE(test::write_file(dir.file("plain"), "a file"));
    test::RunOptions opt;
    opt.cwd = dir.path;
    opt.program = program;
    const auto r = test::run_program({"iun", "maint", "USER.BBS", c.prefix, "/fTVX.LOG"}, opt);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const Bytes log = test::read_file(dir.file("TVX.LOG"));
    auto count = [](const std::string& text, const std::string& what) {
      size_t n = 0;
      for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
      return n;
    };
    if (c.missing) {
      const std::string name = c.missing;
      EXPECT_EQ(count(log, "TVX  Output directory [" + name + "] does not exist.\r\n"), 1u)
          << c.prefix << log;
      EXPECT_EQ(count(r.err, "! Output directory does not exist! [" + name + "]\n"), 1u) << c.prefix << r.err;
      // Each report still says which file it could not open.
      EXPECT_EQ(count(log, "TVX  Error opening ["), 5u) << log;  // tx_info, tx_use1 to 3, tx_node
    } else {
      EXPECT_EQ(count(log, "Output directory"), 0u) << c.prefix << log;
      EXPECT_EQ(count(r.err + r.out, "Output directory"), 0u) << c.prefix;
    }
  }
}

}  // namespace
}  // namespace tarvex
