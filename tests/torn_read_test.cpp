// A display file rewritten thousands of times while another process reads
// it in a tight loop, as the BBS does when it shows the file to a caller at
// that moment: every read is the whole old report or the whole new one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "config/config_record.h"
#include "display/display_writer.h"
#include "display/report_file.h"
#include "io/console.h"
#include "platform/platform.h"
#include "test_support.h"

namespace tarvex {
namespace {

std::string console_text;

void capture_console(int, const void* buf, uint64_t n) {
  console_text.append(static_cast<const char*>(buf), n);
}

// Two reports of different lengths, so that a mix of them is seen in the
// length as well as in the bytes.
void write_report(const std::string& dir, const char* file, char version) {
  const ColourTable colours = {};
  ReportFile report(dir.c_str(), file, "Torn", 0, 0, colours, ReportKind::paged);
  DisplayWriter& w = report.writer;
  const int lines = version == 'A' ? 1500 : 900;
  for (int i = 0; i < lines; ++i) {
    dw_printf(w, "line %05d of version %c: the quick brown fox", i, version);
    dw_newline(w);
  }
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(TornRead, AReaderSeesTheWholeOldOrTheWholeNewReportOnly) {
  test::TempDir dir;
  const Platform saved = platform;
  platform.console_write = capture_console;
  platform.console_text = [](int) { return ConsoleText::bytes; };
  const std::string out = dir.path + "/";
  write_report(out, "a.ref", 'A');
  write_report(out, "b.ref", 'B');
  write_report(out, "tx_today.bbs", 'A');
  console_text.clear();

  std::atomic<bool> done{false};
  test::RunResult reader;
  std::thread watcher([&] {
    test::RunOptions opt;
    opt.program = TARVEX_OPEN_PROBE;
    opt.timeout_seconds = 120;
    reader = test::run_program({out + "tx_today.bbs", "watch", "3", out + "a.ref", out + "b.ref"}, opt);
    done = true;
  });
  long rewrites = 0;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(100);
  while (!done && std::chrono::steady_clock::now() < limit) {
    write_report(out, "tx_today.bbs", rewrites % 2 ? 'A' : 'B');
    ++rewrites;
  }
  watcher.join();
  platform = saved;

  long reads = -1, torn = -1, missing = -1, refused = -1;
  ASSERT_EQ(std::sscanf(reader.out.c_str(), "reads %ld torn %ld missing %ld refused %ld", &reads, &torn,
                        &missing, &refused),
            4)
      << reader.out << reader.err;
  // Rewrites that another open kept from their place (Windows) leave the
  // old report and say "Failed." or end the line at once.
  const long replaced = static_cast<long>(count_of(console_text, "Ok.\n"));
  std::printf(
      "torn-read figures: %ld reads (%ld torn, %ld found no file, %ld refused by sharing), %ld rewrites "
      "(%ld done, %ld kept off by the reader)\n",
      reads, torn, missing, refused, rewrites, replaced, rewrites - replaced);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(missing, 0);
#ifndef _WIN32
  // Only Windows enforces the deny-all hold on the old file against a
  // reader, as it always has while a report is written.
  EXPECT_EQ(refused, 0);
#endif
  EXPECT_GT(reads - refused, 0);
  EXPECT_GT(replaced, 0);
  // No new file is left beside the report.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(test::fs_path(dir.path))) {
    static_cast<void>(e);
    ++files;
  }
  EXPECT_EQ(files, 3u);
}

}  // namespace
}  // namespace tarvex
