#include "display/report_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "display/display_writer.h"
#include "io/console.h"
#include "log/log_writer.h"
#include "platform/platform.h"
#include "test_support.h"

namespace tarvex {
namespace {

using test::Bytes;
using test::show_bytes;

std::string console_text;

void capture_console(int stream, const void* buf, uint64_t n) {
  if (stream == 1) console_text.append(static_cast<const char*>(buf), n);
}

class ReportFileTest : public test::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    console_text.clear();
    platform.console_write = capture_console;
    // Bytes as they are, even when the tests run on a terminal.
    platform.console_text = [](int) { return ConsoleText::bytes; };
    test::set_fake_clock(2024, 3, 5, 14, 30, 0);
    config.timeout = 0;
    log_open(&run_log, "run.log", "TVX ", 0, 9, "!+?*$-#: ");
  }
  Bytes log_text() {
    log_close(&run_log);
    return test::read_file("run.log");
  }
};

TEST_F(ReportFileTest, TableKeepsRowsAndSpellingsTheReportsCountOn) {
  struct Row {
    int n;
    const char* file;
    const char* title;
    const char* label;
  };
  const Row rows[] = {
      {0, "tx_kuls.bbs", "Top Kb Uploaded", "Kb"},
      {3, "tx_rank.bbs", "Top Users", "Rank"},
      {6, "tx_today.bbs", "Today's Callers", ""},
      {7, "tx_use1.bbs", "Quartly Usage", "Online/Hr"},
      {9, "tx_use3.bbs", "Weekly Usage", "Online/Hr"},
      {12, "tx_drops.bbs", "Top Carrier Droppers", "Droped"},
      {14, "tx_leech.bbs", "Top Z-Modem Leeches", "Times"},
      {18, "tx_sys.bbs", "System Stats", ""},
      {19, "tx_yeday.bbs", "Yesterday's Callers", ""},
      {20, "tx_lastc.bbs", "Last Callers", ""},
      {21, "tx_node.bbs", "Node Usage", ""},
  };
  for (const Row& r : rows) {
    EXPECT_STREQ(report_table[r.n].file, r.file) << r.n;
    EXPECT_STREQ(report_table[r.n].title, r.title) << r.n;
    EXPECT_STREQ(report_table[r.n].label, r.label) << r.n;
  }
  for (const ReportEntry& e : report_table) {
    ASSERT_NE(e.file, nullptr);
    ASSERT_NE(e.title, nullptr);
    ASSERT_NE(e.label, nullptr);
  }
}

TEST_F(ReportFileTest, FramingBytes) {
  struct Case {
    const char* name;
    uint16_t options;
    uint16_t pressenter, resetcolour;
    Bytes want;
  };
  // Between the frames one line "x" in attribute 0x1E.
  const Bytes body = "\x16\x01\x1Ex\r\n";
  const Case cases[] = {
      {"plain", 0, 0x0E, 0x07, "\x0C" + body + "\x16\x01\x03\x16\x01\x0E\x01\x16\x01\x07"},
      {"no more", opt_nomore, 0x0E, 0x07, "\x0C\x0B" + body + "\x16\x01\x03\x16\x01\x0E\x01\x16\x01\x07"},
      {"centred prompt", opt_centreprompt, 0x0E, 0x07,
       "\x0C" + body + "\x16\x01\x03\x19\x20\x1A\x16\x01\x0E\x01\x16\x01\x07"},
      {"both", opt_nomore | opt_centreprompt, 0x0E, 0x07,
       "\x0C\x0B" + body + "\x16\x01\x03\x19\x20\x1A\x16\x01\x0E\x01\x16\x01\x07"},
      {"pressenter equal to resetcolour", 0, 0x0E, 0x0E, "\x0C" + body + "\x16\x01\x03\x16\x01\x0E\x01"},
      {"pressenter 0x10", 0, 0x10, 0x03, "\x0C" + body + "\x16\x01\x03\x16\x01\x10\x90\x01\x16\x01\x03"},
      {"prompt colours equal to 3", 0, 0x03, 0x03, "\x0C" + body + "\x16\x01\x03\x01"},
      // Other option bits do not touch the frame.
      {"other bits", 0xFFE7, 0x0E, 0x07, "\x0C" + body + "\x16\x01\x03\x16\x01\x0E\x01\x16\x01\x07"},
  };
  for (const Case& c : cases) {
    colours[colour::pressenter] = c.pressenter;
    colours[colour::resetcolour] = c.resetcolour;
    console_text.clear();
    {
      ReportFile report("./", "frame.bbs", "Frame", c.options, 0, colours);
      ASSERT_TRUE(report.ok()) << c.name;
      DisplayWriter& w = report.writer;
      dw_colour(w, 0x1E);
      dw_write(w, "x");
      dw_newline(w);
    }
    EXPECT_EQ(show_bytes(test::read_file("frame.bbs")), show_bytes(c.want)) << c.name;
    EXPECT_EQ(console_text, "\xFE Frame                ... Ok.\n") << c.name;
  }
}

// A paged report: no form feed and no closing prompt; 0x0B with its own
// option bit.
TEST_F(ReportFileTest, PagedReportsMakeTheirOwnPages) {
  for (uint16_t options : {uint16_t{0}, uint16_t{opt_nomore | opt_centreprompt}}) {
    {
      ReportFile report("./", "paged.bbs", "Paged", options, 0, colours, ReportKind::paged);
      ASSERT_TRUE(report.ok());
      DisplayWriter& w = report.writer;
      dw_write(w, "x");
    }
    EXPECT_EQ(show_bytes(test::read_file("paged.bbs")), show_bytes(options ? "\x0Bx" : "x")) << options;
  }
  EXPECT_EQ(console_text, "\xFE Paged                ... Ok.\n\xFE Paged                ... Ok.\n");
}

// fail(): the source of the report failed; the file is written, but no
// success is claimed.
TEST_F(ReportFileTest, AFailedSourceIsShownAsFailed) {
  {
    ReportFile report("./", "half.bbs", "Half", 0, 0, colours, ReportKind::paged);
    DisplayWriter& w = report.writer;
    dw_write(w, "half");
    report.fail();
  }
  EXPECT_EQ(test::read_file("half.bbs"), "half");
  EXPECT_EQ(console_text, "\xFE Half                 ... Failed.\n");
  EXPECT_EQ(log_text().find("Ok."), std::string::npos);
}

TEST_F(ReportFileTest, ProgressLinesOnConsoleAndLog) {
  { ReportFile report("./", "a.bbs", "A title longer than twenty", 0, 0, colours); }
  { ReportFile report("./", "b.bbs", "Short", 0, 0, colours); }
  EXPECT_EQ(console_text,
            "\xFE A title longer than twenty ... Ok.\n"
            "\xFE Short                ... Ok.\n");
  EXPECT_EQ(log_text(),
            "- 05 Mar 14:30:00 TVX  - A title longer than twenty ... Ok.\r\n"
            "- 05 Mar 14:30:00 TVX  - Short                ... Ok.");
}

TEST_F(ReportFileTest, QuietRunPrintsNothing) {
  platform.console_on = false;
  { EXPECT_TRUE(ReportFile("./", "a.bbs", "Quiet", 0, 0, colours).ok()); }
  { EXPECT_FALSE(ReportFile("./missing/", "b.bbs", "Quiet", 0, 0, colours).ok()); }
  EXPECT_EQ(console_text, "");
  EXPECT_EQ(test::read_file("a.bbs").substr(0, 1), "\x0C");
}

TEST_F(ReportFileTest, OpenFailureLogsThePathAndClaimsNoSuccess) {
  {
    ReportFile report("nodir/", "tx_info.bbs", "Information", 0, 0, colours);
    EXPECT_FALSE(report.ok());
    dw_write(report.writer, "lost");
    // The console line stays open until the report ends.
    EXPECT_EQ(console_text.rfind("\xFE Information          ... ", 0), 0u) << show_bytes(console_text);
    EXPECT_NE(console_text.back(), '\n');
  }
  EXPECT_EQ(
      show_bytes(console_text),
      show_bytes("\xFE Information          ... Failed: " + std::string(platform.error_text()) + ". \n"));
  EXPECT_NE(std::string(platform.error_text()), "") << "the system's reason";
  // The level characters are not part of the text: "? Timeout" from the
  // retry, then the detail; then an error line of its own, since the
  // detail is left out below level 8.
  EXPECT_EQ(log_text(),
            "- 05 Mar 14:30:00 TVX  - Information          ...  Timeout on file [nodir/tx_info.bbs]\r\n"
            "! 05 Mar 14:30:00 TVX  Error opening [nodir/tx_info.bbs].\r\n");
}

TEST_F(ReportFileTest, LongPathsWork) {
  std::string dir = "./";
  for (int i = 0; i < 6; ++i) {
    dir += std::string(40, static_cast<char>('a' + i)) + "/";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  }
  const std::string name = std::string(100, 'n') + ".bbs";
  { EXPECT_TRUE(ReportFile(dir.c_str(), name.c_str(), "Long", 0, 0, colours).ok()); }
  EXPECT_EQ(test::read_file(dir + name).substr(0, 1), "\x0C");
}

OpenError saved_replace(const char* from, const char* to) { return native_platform().replace_file(from, to); }

// The files of the directory, for what a report leaves behind.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(test::fs_path(dir)))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void write_one_line(const ColourTable& colours, const char* dir, const char* file, const char* text) {
  ReportFile report(dir, file, "Line", 0, 0, colours, ReportKind::paged);
  ASSERT_TRUE(report.ok());
  dw_write(report.writer, text);
}

// Nothing holds the old report while the new one is made: a reader (the
// BBS showing it) reads it whole meanwhile, and two reports of one name
// made at once each take the name whole in turn, never a mix, and leave
// nothing beside it.
TEST_F(ReportFileTest, TheOldReportStaysWholeWhileTheNewOneIsMade) {
  ASSERT_TRUE(test::write_file("both.bbs", "the old report"));
  {
    ReportFile first("./", "both.bbs", "Both", 0, 0, colours, ReportKind::paged);
    ASSERT_TRUE(first.ok());
    dw_write(first.writer, "first");
    {
      ReportFile second("./", "both.bbs", "Both", 0, 0, colours, ReportKind::paged);
      ASSERT_TRUE(second.ok());
      dw_write(second.writer, "second, longer");
      Stream* reader = stream_open("both.bbs", "rb", Share::deny_none);
      ASSERT_NE(reader, nullptr);
      char buf[64] = {};
      EXPECT_EQ(std::string(buf, stream_read(reader, buf, sizeof buf)), "the old report");
      stream_close(reader);
    }
    EXPECT_EQ(test::read_file("both.bbs"), "second, longer");
  }
  EXPECT_EQ(test::read_file("both.bbs"), "first");
  EXPECT_EQ(files_in("."), (std::vector<std::string>{"both.bbs", "run.log"}));
  EXPECT_EQ(console_text, "\xFE Both                 ... \xFE Both                 ... Ok.\nOk.\n");
}

// A link under the report's name, to a file or to nowhere: the link is
// replaced by the report, and what it named is neither written nor made.
TEST_F(ReportFileTest, ALinkUnderTheNameIsReplacedAndItsTargetLeftAlone) {
  TARVEX_SKIP_ON_WINDOWS("symbolic links need privileges there");
  ASSERT_EQ(mkdir("out", 0755), 0);
  ASSERT_TRUE(test::write_file("precious", "the sysop's own file"));
  const std::string precious = std::filesystem::absolute("precious").string();
  struct Case {
    const char* name;
    std::string target;
  };
  const Case cases[] = {{"link.bbs", precious}, {"dangling.bbs", precious + ".none"}};
  for (const Case& c : cases) {
    std::filesystem::create_symlink(c.target, std::string("out/") + c.name);
    write_one_line(colours, "out/", c.name, "new text");
    const std::string path = std::string("out/") + c.name;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) << c.name;
    EXPECT_EQ(test::read_file(path), "new text") << c.name;
  }
  EXPECT_EQ(test::read_file("precious"), "the sysop's own file");
  EXPECT_FALSE(test::file_exists(precious + ".none"));
  EXPECT_EQ(files_in("out"), (std::vector<std::string>{"dangling.bbs", "link.bbs"}));
  EXPECT_EQ(console_text, "\xFE Line                 ... Ok.\n\xFE Line                 ... Ok.\n");
}

// A write that fails leaves the old report whole and no new file beside it.
TEST_F(ReportFileTest, AFailedWriteLeavesTheOldReportAndNoNewFile) {
  ASSERT_TRUE(test::write_file("kept.bbs", "the old report"));
  platform.write_file = [](int, const void*, uint64_t) -> int64_t { return -1; };
  write_one_line(colours, "./", "kept.bbs", "new text");
  platform = saved_platform_;
  platform.console_write = capture_console;
  EXPECT_EQ(test::read_file("kept.bbs"), "the old report");
  EXPECT_EQ(files_in("."), (std::vector<std::string>{"kept.bbs", "run.log"}));
  EXPECT_EQ(console_text, "\xFE Line                 ... Failed.\n");
}

// A report written for the first time that fails leaves no file at all.
TEST_F(ReportFileTest, AFailedFirstWriteLeavesNoFile) {
  platform.write_file = [](int, const void*, uint64_t) -> int64_t { return -1; };
  write_one_line(colours, "./", "first.bbs", "new text");
  platform = saved_platform_;
  EXPECT_EQ(files_in("."), (std::vector<std::string>{"run.log"}));
}

// The new file takes the old one's permissions, and a first one 0644,
// whatever umask the run started with.
// A run killed while it wrote reports leaves their new files; the next run
// removes those, and nothing else that only looks like one.
TEST_F(ReportFileTest, NewReportFilesLeftByAKilledRunAreRemoved) {
  std::filesystem::create_directory("out");
  struct Case {
    const char* name;
    bool removed;
  };
  const Case cases[] = {
      {"tx_today.bbs.Ab3xYz", true},  {"tx_info.bbs.000000", true},    {"tx_today.bbs", false},
      {"tx_today.bbs.Ab3xY", false},  {"tx_today.bbs.Ab3xYz9", false}, {"tx_today.bbs.Ab-xYz", false},
      {"my_today.bbs.Ab3xYz", false}, {"tx_.bbs.Ab3xYz", false},       {"tx_today.ans.Ab3xYz", false},
  };
  for (const Case& c : cases) ASSERT_TRUE(test::write_file(std::string("out/") + c.name, "x"));
  ASSERT_TRUE(test::write_file("tx_today.bbs.Ab3xYz", "x"));  // not in the output directory
  remove_left_reports("out/");
  for (const Case& c : cases)
    EXPECT_EQ(test::file_exists(std::string("out/") + c.name), !c.removed) << c.name;
  EXPECT_TRUE(test::file_exists("tx_today.bbs.Ab3xYz"));
  // A prefix without a directory is the current directory.
  remove_left_reports("");
  EXPECT_FALSE(test::file_exists("tx_today.bbs.Ab3xYz"));
  const Bytes log = log_text();
  EXPECT_NE(log.find("Removed [out/tx_today.bbs.Ab3xYz], left by an interrupted run."), std::string::npos);
}

TEST_F(ReportFileTest, TheNewFileKeepsTheOldPermissions) {
  TARVEX_SKIP_ON_WINDOWS("no POSIX permission bits");
#ifndef _WIN32
  struct Case {
    int old_mode;  // -1: no old file
    mode_t umask;
    mode_t want;
  };
  const Case cases[] = {
      {0664, 077, 0664}, {0640, 022, 0640}, {0600, 0, 0600}, {06755, 022, 06755},
      {-1, 077, 0644},   {-1, 022, 0644},   {-1, 0, 0644},
  };
  for (const Case& c : cases) {
    std::remove("shared.bbs");
    if (c.old_mode >= 0) {
      ASSERT_TRUE(test::write_file("shared.bbs", "old"));
      ASSERT_EQ(::chmod("shared.bbs", static_cast<mode_t>(c.old_mode)), 0);
    }
    const mode_t mask = ::umask(c.umask);
    // The platform of a run started under this umask.
    platform.create_temp = native_platform().create_temp;
    write_one_line(colours, "./", "shared.bbs", "new");
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(::stat("shared.bbs", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.want) << std::oct << c.old_mode << " under " << c.umask;
    EXPECT_EQ(test::read_file("shared.bbs"), "new");
  }
  native_platform();
#endif
}

// Where another open keeps the old file from being replaced even after
// the waits (the BBS showing it, on Windows), the report is written over
// the old one in place, held deny-all, rather than lost.
TEST_F(ReportFileTest, AReplaceStillRefusedAfterTheWaitsWritesInPlace) {
  ASSERT_TRUE(test::write_file("busy.bbs", "the old report, longer than the new"));
  static int replaces = 0;
  replaces = 0;
  platform.replace_file = [](const char*, const char*) {
    ++replaces;
    return OpenError::sharing;
  };
  platform.sleep_ms = [](uint32_t) {};
  test::set_fake_clock(2024, 3, 5, 14, 30, 0);
  { write_one_line(colours, "./", "busy.bbs", "new text"); }
  EXPECT_EQ(replaces, 1);
  EXPECT_EQ(test::read_file("busy.bbs"), "new text");
  EXPECT_EQ(files_in("."), (std::vector<std::string>{"busy.bbs", "run.log"}));
  EXPECT_EQ(console_text.substr(console_text.size() - 4), "Ok.\n") << show_bytes(console_text);
}

// A replace refused while the BBS holds the old file is tried again every
// 10 seconds, `tries` times, with the count on the console, as an open is.
TEST_F(ReportFileTest, AReplaceRefusedForAWhileIsRetriedWithTheWaits) {
  ASSERT_TRUE(test::write_file("busy.bbs", "old"));
  static int replaces = 0;
  static int seconds = 0;
  replaces = seconds = 0;
  platform.replace_file = [](const char* from, const char* to) {
    if (++replaces < 3) return OpenError::sharing;
    return saved_replace(from, to);
  };
  // Every sleep moves a clock of its own on by a second.
  platform.sleep_ms = [](uint32_t) { ++seconds; };
  platform.local_time = [](LocalTime* t) {
    *t = {};
    t->year = 124;
    t->mon = 3;
    t->mday = 5;
    t->hour = 14;
    t->min = seconds / 60;
    t->sec = static_cast<int16_t>(seconds % 60);
  };
  {
    ReportFile report("./", "busy.bbs", "Busy", 0, 5, colours, ReportKind::paged);
    ASSERT_TRUE(report.ok());
    dw_write(report.writer, "new");
  }
  EXPECT_EQ(replaces, 3);
  EXPECT_GE(seconds, 20);
  EXPECT_EQ(test::read_file("busy.bbs"), "new");
  EXPECT_EQ(show_bytes(console_text),
            show_bytes("\xFE Busy                 ... Waiting ( 5)\b\b\b\b( 4)\b\b\b\b"
                       "\b\b\b\b\b\b\b\bOk.\n"));
}

}  // namespace
}  // namespace tarvex
