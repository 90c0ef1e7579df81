// Letters u, o and n run by the built program over usage files and a state
// file built here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "config/state_file.h"
#include "test_support.h"

namespace tarvex {
namespace {

using test::Bytes;
using test::show_bytes;

constexpr uint8_t bbs = 0x1F, title = 0x1E, subtitle = 0x1B, border = 0x09, shadow = 0x08, axis = 0x0A,
                  even = 0x0C, odd = 0x0D, avgind = 0x0E, labsides = 0x0B, labbottom = 0x07, press = 0x8F,
                  reset = 0x02;

const char hours_text[] = "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23";

// Minutes of hour `hour` on record `rec` (1 today .. 90).
using Minutes = std::function<int32_t(int rec, int hour)>;

// A usage file whose records 0..days are in use.
Bytes usage_file(int days, const Minutes& minutes) {
  Bytes b;
  auto put = [&b](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  for (int rec = 0; rec < 91; ++rec) {
    put(rec <= days ? 1 : 0, 2);
    for (int h = 0; h < 24; ++h) put(static_cast<uint32_t>(rec >= 1 && rec <= days ? minutes(rec, h) : 0), 4);
  }
  return b;
}

std::string usage_name(int node) {
  char name[32];
  std::snprintf(name, sizeof name, "USAGE%02X.DAT", static_cast<unsigned>(node));
  return name;
}

// A system in a temporary directory: the program, its state file (written
// newer than the program, so it is taken as it is) and usage files.
class UsageRun : public ::testing::Test {
 protected:
  // The records the state file is written from.
  ConfigRecord config = {};
  ColourTable colours = {};

  void SetUp() override {
    program_ = test::copy_program(dir_.path);
    ASSERT_TRUE(test::set_mtime(program_, 1000000000));
    reset_config(config);
    set_text_field(config.bbsname, sizeof config.bbsname, "Test BBS");
    set_text_field(config.usagehrs, sizeof config.usagehrs, hours_text);
    const std::pair<int, uint8_t> attrs[] = {{colour::usagebbs, bbs},
                                             {colour::usagetitle, title},
                                             {colour::usagesubtitle, subtitle},
                                             {colour::usageborder, border},
                                             {colour::usageshadow, shadow},
                                             {colour::usageaxis, axis},
                                             {colour::usageevenbars, even},
                                             {colour::usageoddbars, odd},
                                             {colour::usageavgind, avgind},
                                             {colour::usagelabsides, labsides},
                                             {colour::usagelabbottom, labbottom},
                                             {colour::pressenter, press},
                                             {colour::resetcolour, reset}};
    for (auto [entry, attr] : attrs) colours[entry] = attr;
  }

  void write_state() {
    Bytes b;
    b += static_cast<char>(sizeof(ColourTable));
    b += '\0';
    b.append(reinterpret_cast<const char*>(colours), sizeof(ColourTable));
    b += static_cast<char>(sizeof(ConfigRecord) & 0xFF);
    b += static_cast<char>(sizeof(ConfigRecord) >> 8);
    b.append(reinterpret_cast<const char*>(&config), sizeof(ConfigRecord));
    ASSERT_TRUE(test::write_file(path("tarvex.cfg"), b));
  }

  void write_usage(int node, int days, const Minutes& minutes) {
    ASSERT_TRUE(test::write_file(path(usage_name(node)), usage_file(days, minutes)));
  }

  // "maint" after a first run ever: nothing is recorded or rotated.
  test::RunResult run(const std::string& letters, const std::vector<std::string>& env = {}) {
    write_state();
    test::RunOptions opt;
    opt.cwd = dir_.path;
    opt.program = program_;
    opt.env = {"TARVEX_NOW=2026-03-04 12:00:00"};
    opt.env.insert(opt.env.end(), env.begin(), env.end());
    return test::run_program({letters, "maint", "USER.BBS", dir_.path + "/"}, opt);
  }

  std::string path(const std::string& name) const { return dir_.file(name); }
  Bytes report(const std::string& name) const { return test::read_file(path(name)); }

  test::TempDir dir_;
  std::string program_;
};

// What a caller sees: colour codes dropped, repeat codes expanded, split at
// the line ends.
std::vector<std::string> shown_lines(const Bytes& b) {
  std::string text;
  for (size_t i = 0; i < b.size();) {
    auto at = [&](size_t k) { return static_cast<uint8_t>(b[k]); };
    if (at(i) == 0x16 && i + 2 < b.size() && at(i + 1) == 0x01) {
      i += 3;
      if (at(i - 1) == 0x10 && i < b.size() && at(i) == 0x90) ++i;
    } else if (at(i) == 0x19 && i + 2 < b.size()) {
      text.append(at(i + 2), b[i + 1]);
      i += 3;
    } else {
      text += b[i++];
    }
  }
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(text.substr(from, at - from));
  lines.push_back(text.substr(from));
  return lines;
}

// The cell of `hour` in a shown bar row, found after the label's "%" and
// the 3-column axis.
std::string cell(const std::string& row, int hour) {
  size_t at = row.find('%') + 4;
  for (int h = 0; h < hour; ++h) at += h % 2 ? 3 : 2;
  if (hour > 11) ++at;
  return row.substr(at, hour % 2 ? 3 : 2);
}

Bytes code(uint8_t attr) { return Bytes{'\x16', '\x01', static_cast<char>(attr)}; }
Bytes rep(char c, int n) { return Bytes{'\x19', c, static_cast<char>(n)}; }

TEST_F(UsageRun, SystemGraphIsExact) {
  config.lines = 1;
  config.usagelines = 5;
  config.usagedays2 = 0;
  config.usagedays3 = 0;
  // Today only: hour 0 full, hour 1 40 minutes, every other hour 12.
  write_usage(1, 1, [](int, int h) { return h == 0 ? 60 : h == 1 ? 40 : 12; });
  test::RunResult r = run("u");
  ASSERT_EQ(r.exit_code, 0) << r.err;

  // possible 60, maximum 60 - 1 = 59, average 364 / 24 = 15; thresholds of
  // rows 5..1: 59 47 35 23 11; labels 106 86 66 47 27.
  const Bytes left = code(3) + "   " + code(border) + "\xB3";
  const Bytes right = code(border) + "\xB3" + code(shadow) + "\xB0\xB0\r\n";
  Bytes want = "\x0C";
  want += code(3) + "   " + code(border) + "\xDA\x19\xC4\x46\xBF\r\n";
  want += left + code(bbs) + " Test BBS" + rep(' ', 23) + code(subtitle) + "(Last  1 Days)" + code(title) +
          rep(' ', 11) + "Weekly Usage " + code(border) + "\xB3\r\n";
  want += code(3) + "   " + code(border) + "\xC3\x19\xC4\x46\xB4" + code(shadow) + "\xB0\xB0\r\n";
  // Only hour 0 above 59 and 47; hours 0 and 1 above 35 and 23.
  want += left + code(labsides) + " 106%" + code(axis) + " \xB3 " + code(even) + "\xDB\xDB" + rep(' ', 60) +
          right;
  want += left + code(labsides) + "  86%" + code(axis) + " \xB3 " + code(even) + "\xDB\xDB" + rep(' ', 60) +
          right;
  want += left + code(labsides) + "  66%" + code(axis) + " \xB3 " + code(even) + "\xDB\xDB" + code(odd) +
          "\xDE\xDB\xDD" + rep(' ', 57) + right;
  want += left + code(labsides) + "  47%" + code(axis) + " \xB3 " + code(even) + "\xDB\xDB" + code(odd) +
          "\xDE\xDB\xDD" + rep(' ', 57) + right;
  // Every hour above 11, and 11 is the first threshold below the average.
  want += left + code(labsides) + "  27%" + code(avgind) + "<* " + code(even) + "\xDB\xDB";
  want += code(odd) + "\xDE\xDB\xDD";
  for (int pair = 1; pair < 12; ++pair) {
    if (pair == 6) want += " ";
    want += code(even) + "\xDB\xDB" + code(odd) + "\xDE\xDB\xDD";
  }
  want += " " + right;
  want += Bytes("\x16\x01\x03   ", 6) + code(border) + "\xB3" + rep(' ', 6) + code(axis) +
          "\xC0\x19\xC4\x3E " + right;
  want += Bytes("\x16\x01\x03   ", 6) + code(border) + "\xB3" + code(labbottom) + hours_text + right;
  want += code(3) + "   " + code(border) + "\xC0\x19\xC4\x46\xD9" + code(shadow) + "\xB0\xB0\r\n";
  want += code(reset) + rep(' ', 6) + code(shadow) + rep('\xB0', 71) + "\r\n";
  want += code(3) + code(press) + "\x01" + code(reset);

  Bytes got = report("tx_use1.bbs");
  EXPECT_EQ(got, want) << "got  " << show_bytes(got) << "\nwant " << show_bytes(want);
  EXPECT_FALSE(test::file_exists(path("tx_use2.bbs")));
  EXPECT_FALSE(test::file_exists(path("tx_use3.bbs")));
}

TEST_F(UsageRun, NodeReportIsExact) {
  config.lines = 2;
  // Node 1: 30 minutes in hours 9 and 14 on each of 7 days; node 2 new today.
  write_usage(1, 7, [](int, int h) { return h == 9 || h == 14 ? 30 : 0; });
  write_usage(2, 1, [](int, int) { return 0; });
  test::RunResult r = run("n");
  ASSERT_EQ(r.exit_code, 0) << r.err;

  const Bytes left = code(3) + "   " + code(border) + "\xB3";
  const Bytes right = code(border) + "\xB3" + code(shadow) + "\xB0\xB0\r\n";
  auto row = [&](const Bytes& label, uint8_t colour, const Bytes& percent, char fill, int bar) {
    Bytes b = left + code(labsides) + label + code(colour) + percent + code(axis) + "\xB3" + code(colour);
    b += bar >= 4 ? rep(fill, bar) : Bytes(static_cast<size_t>(bar), fill);
    return b + rep(' ', 53 - bar) + code(labsides) + " " + right;
  };
  Bytes want = "\x0C";
  want += code(3) + "   " + code(border) + "\xDA\x19\xC4\x46\xBF\r\n";
  want += left + code(bbs) + " Test BBS" + rep(' ', 23) + code(subtitle) + "(Last  7 Days)" + code(title) +
          rep(' ', 13) + "Node Usage " + code(border) + "\xB3\r\n";
  want += code(3) + "   " + code(border) + "\xC3\x19\xC4\x46\xB4" + code(shadow) + "\xB0\xB0\r\n";
  want += left + code(subtitle) + rep(' ', 29) + code(even) + "\xDB\xDB\xDB" + code(subtitle) +
          " = Average Usage" + rep(' ', 4) + code(odd) + "\xDB\xDB\xDB" + code(subtitle) + " = Peak Usage  " +
          right;
  want += left + code(subtitle) + rep(' ', 70) + right;
  // Node 1: average 420 / 24 = 17 -> 4%, bar 2; peak 210 -> 50%, bar 26.
  want += row(" Node  1 ", even, "   4% ", '\xDC', 2);
  want += row(rep(' ', 9), odd, "  50% ", '\xDF', 26);
  want += row(" Node  2 ", even, "   0% ", '\xDC', 0);
  want += row(rep(' ', 9), odd, "   0% ", '\xDF', 0);
  // The system over 2 nodes: 4 / 2, 2 / 2; 50 / 2, 26 / 2.
  want += row(" System  ", even, "   2% ", '\xDC', 1);
  want += row(" Overall ", odd, "  25% ", '\xDF', 13);
  want += left + code(labsides) + rep(' ', 15) + code(axis) + "\xC0" + rep('\xC4', 52) + code(labsides) +
          "  " + right;
  want += left + code(labsides) + rep(' ', 15) + code(labbottom) + " 0%" + rep(' ', 46) + "100%  " + right;
  want += code(3) + "   " + code(border) + "\xC0\x19\xC4\x46\xD9" + code(shadow) + "\xB0\xB0\r\n";
  want += code(reset) + rep(' ', 6) + code(shadow) + rep('\xB0', 71) + "\r\n";
  want += code(3) + code(press) + "\x01" + code(reset);

  Bytes got = report("tx_node.bbs");
  EXPECT_EQ(got, want) << "got  " << show_bytes(got) << "\nwant " << show_bytes(want);
}

// Rows of the node report as shown: 5 + 2 per node, then System, Overall.
std::string node_row(const std::vector<std::string>& lines, int index) {
  return index < static_cast<int>(lines.size()) ? lines[static_cast<size_t>(index)] : "";
}

TEST_F(UsageRun, NodeReportSystemRowsAreSharedByThreeNodes) {
  config.lines = 3;
  write_usage(1, 7, [](int, int h) { return h == 9 || h == 14 ? 30 : 0; });
  write_usage(2, 7, [](int, int) { return 0; });
  write_usage(3, 7, [](int, int) { return 0; });
  ASSERT_EQ(run("n").exit_code, 0);
  std::vector<std::string> lines = shown_lines(report("tx_node.bbs"));
  // (29 / 7) / 3 = 1, bar (15 / 7) / 3 = 0; (350 / 7) / 3 = 16, bar (182 / 7) / 3 = 8.
  EXPECT_EQ(node_row(lines, 11), "   \xB3 System     1% \xB3" + std::string(53, ' ') + " \xB3\xB0\xB0");
  EXPECT_EQ(node_row(lines, 12),
            "   \xB3 Overall   16% \xB3" + std::string(8, '\xDF') + std::string(45, ' ') + " \xB3\xB0\xB0");
}

TEST_F(UsageRun, NodeReportOfFilesCreatedTodayCountsOneDay) {
  config.lines = 1;
  write_usage(1, 1, [](int, int h) { return h == 9 ? 30 : 0; });
  ASSERT_EQ(run("n").exit_code, 0);
  std::vector<std::string> lines = shown_lines(report("tx_node.bbs"));
  EXPECT_NE(node_row(lines, 1).find("(Last  1 Days)"), std::string::npos) << node_row(lines, 1);
  // Peak 30 of 60 minutes: 50%, bar (1586 / 60) = 26.
  EXPECT_EQ(node_row(lines, 6),
            "   \xB3           50% \xB3" + std::string(26, '\xDF') + std::string(27, ' ') + " \xB3\xB0\xB0");
}

TEST_F(UsageRun, NodeReportBarsStopAt52) {
  config.lines = 1;
  // 200 minutes an hour: more than the hour holds.
  write_usage(1, 7, [](int, int) { return 200; });
  ASSERT_EQ(run("n").exit_code, 0);
  std::vector<std::string> lines = shown_lines(report("tx_node.bbs"));
  // (140050 / 60) / 7 = 333%; bar (72826 / 60) / 7 = 173, drawn as 52.
  EXPECT_EQ(node_row(lines, 5),
            "   \xB3 Node  1  333% \xB3" + std::string(52, '\xDC') + std::string(1, ' ') + " \xB3\xB0\xB0");
}

TEST_F(UsageRun, NodeReportWithNoReadableDayShowsNothing) {
  config.lines = 1;
  // A directory where the usage file belongs: it can be neither read nor
  // created, so no day is counted.
  ASSERT_EQ(mkdir(path(usage_name(1)).c_str(), 0755), 0);
  ASSERT_EQ(run("n").exit_code, 0);
  std::vector<std::string> lines = shown_lines(report("tx_node.bbs"));
  ASSERT_GE(lines.size(), 8u);
  EXPECT_NE(lines[1].find("(Last  0 Days)"), std::string::npos) << lines[1];
  for (int i : {5, 6, 7, 8})
    EXPECT_EQ(lines[static_cast<size_t>(i)].substr(13, 6), "   0% ") << lines[static_cast<size_t>(i)];
  EXPECT_EQ(lines[5].substr(19, 54), std::string("\xB3") + std::string(53, ' '));
}

// Every bar row of a shown graph, top first.
std::vector<std::string> bar_rows(const Bytes& file, int rows) {
  std::vector<std::string> lines = shown_lines(file);
  if (lines.size() < static_cast<size_t>(3 + rows)) return {};
  return {lines.begin() + 3, lines.begin() + 3 + rows};
}

// Ninety days in use: hour 10 has 30 minutes a day, hour 12 60 minutes a
// day, except that the last week had a quieter hour 12 (10 minutes a day).
int32_t quarter(int rec, int h) {
  if (h == 10) return 30;
  if (h == 12) return rec <= 7 ? 10 : 60;
  return 0;
}

TEST_F(UsageRun, UsagePlusWithDefaultPeriodsDrawsNoPeakMark) {
  config.lines = 2;
  config.usagelines = 10;
  write_usage(1, 90, quarter);
  write_usage(2, 90, quarter);
  ASSERT_EQ(run("u+").exit_code, 0);
  for (const char* name : {"tx_use1.bbs", "tx_use2.bbs", "tx_use3.bbs"}) {
    std::vector<std::string> rows = bar_rows(report(name), 10);
    ASSERT_EQ(rows.size(), 10u) << name;
    for (const std::string& row : rows) EXPECT_EQ(row.find('\xC4'), std::string::npos) << name;
  }
  // Each graph's scale is its own period's: its tallest hour reaches the top.
  const std::pair<const char*, int> tallest[] = {
      {"tx_use1.bbs", 10}, {"tx_use2.bbs", 12}, {"tx_use3.bbs", 12}};
  for (auto [name, hour] : tallest)
    for (const std::string& row : bar_rows(report(name), 10)) EXPECT_EQ(cell(row, hour), "\xDB\xDB") << name;
}

TEST_F(UsageRun, NodePlusAfterSystemMarksTheQuarterlyTotals) {
  config.lines = 1;
  config.usagelines = 5;
  write_usage(1, 90, quarter);
  ASSERT_EQ(run("uo+").exit_code, 0);

  // The system graphs come first and carry no marks.
  for (const std::string& row : bar_rows(report("tx_use1.bbs"), 5))
    EXPECT_EQ(row.find('\xC4'), std::string::npos);

  // Node 1, 7 days: totals 210 and 70, possible 420; the peaks left by the
  // 90-day load are 2700 and 5050, so the maximum is 5049 and the rows'
  // thresholds are 5049 4039 3029 2019 1009.  Hour 12 is marked on the top
  // row, hour 10 (2700) on the fourth; neither week total reaches a row.
  std::vector<std::string> rows = bar_rows(report("tx_01u1.bbs"), 5);
  ASSERT_EQ(rows.size(), 5u);
  const char* want12[] = {"\xC4\xC4", "  ", "  ", "  ", "  "};
  const char* want10[] = {"  ", "  ", "  ", "\xC4\xC4", "  "};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(cell(rows[static_cast<size_t>(i)], 12), want12[i]) << "row " << i;
    EXPECT_EQ(cell(rows[static_cast<size_t>(i)], 10), want10[i]) << "row " << i;
  }
  // (5049 / 420) * 1.08 * 100 = 1298: the label widens its row.
  EXPECT_EQ(rows[0].substr(0, 10), "   \xB3 1298%");
  std::vector<std::string> lines = shown_lines(report("tx_01u1.bbs"));
  EXPECT_NE(lines[1].find("( 7 Days/Node  1)"), std::string::npos) << lines[1];

  // The marks were drawn once: the 30-day graph's peaks are its own totals.
  for (const std::string& row : bar_rows(report("tx_01u2.bbs"), 5))
    EXPECT_EQ(row.find('\xC4'), std::string::npos);
}

TEST_F(UsageRun, FirstPeriodZeroWritesNoFirstGraph) {
  config.lines = 2;
  config.usagedays1 = 0;
  write_usage(1, 3, quarter);
  write_usage(2, 3, quarter);
  ASSERT_TRUE(test::write_file(path("tx_use1.bbs"), "old"));
  ASSERT_TRUE(test::write_file(path("tx_01u1.bbs"), "old"));
  ASSERT_EQ(run("uo").exit_code, 0);
  EXPECT_EQ(report("tx_use1.bbs"), "old");
  EXPECT_EQ(report("tx_01u1.bbs"), "old");
  EXPECT_FALSE(test::file_exists(path("tx_02u1.bbs")));
  for (const char* name :
       {"tx_use2.bbs", "tx_use3.bbs", "tx_01u2.bbs", "tx_01u3.bbs", "tx_02u2.bbs", "tx_02u3.bbs"})
    EXPECT_TRUE(test::file_exists(path(name))) << name;
}

TEST_F(UsageRun, UsageLinesOutOfRangeBecome16AndAreSaved) {
  for (int16_t setting : {4, 51}) {
    SCOPED_TRACE(setting);
    SetUp();
    config.lines = 1;
    config.usagelines = setting;
    write_usage(1, 1, [](int, int) { return 5; });
    ASSERT_EQ(run("u").exit_code, 0);
    std::vector<std::string> lines = shown_lines(report("tx_use1.bbs"));
    // top, title, rule, 16 bar rows, axis, hours, bottom, shadow, prompt
    ASSERT_EQ(lines.size(), 3u + 16 + 5);
    EXPECT_EQ(lines[18].substr(8, 1), "%") << show_bytes(lines[18]);
    EXPECT_EQ(lines[19].substr(0, 11), "   \xB3      \xC0") << show_bytes(lines[19]);
    Bytes state = report("tarvex.cfg");
    ASSERT_EQ(state.size(), 2190u);
    int16_t saved;
    std::memcpy(&saved, state.data() + 116 + offsetof(ConfigRecord, usagelines), 2);
    EXPECT_EQ(saved, 16);
  }
}

// Letter o over 255 nodes: 255 usage files, 765 graphs.  Prints the time it
// took; the figure is collected by hand, nothing depends on it.
TEST_F(UsageRun, BenchmarkLetterOOn255Nodes) {
  config.lines = 255;
  Bytes file = usage_file(90, quarter);
  for (int n = 1; n <= 255; ++n) ASSERT_TRUE(test::write_file(path(usage_name(n)), file));
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run("o").exit_code, 0);
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ bench    ] letter o, 255 nodes, 765 graphs: %lld ms\n", static_cast<long long>(ms));
  std::vector<std::string> lines = shown_lines(report("tx_FFu3.bbs"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[1].find("(90 Days/Node255)"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace tarvex

namespace tarvex {
namespace {

// Each usage file is read once however many graphs sum it: the file calls
// of letter o on 255 nodes stay within a few per usage file and per graph
// (reading every file for every graph would take some 400000).
TEST_F(UsageRun, LetterOReadsEachUsageFileOnce) {
#if defined(TARVEX_SANITIZED)
  GTEST_SKIP() << "the call counter cannot be preloaded under the sanitizers";
#elif !defined(TARVEX_FAULT_LIB)
  GTEST_SKIP() << "no call counter to preload on this system (Windows has no LD_PRELOAD)";
#else
  config.lines = 255;
  Bytes file = usage_file(90, quarter);
  for (int n = 1; n <= 255; ++n) ASSERT_TRUE(test::write_file(path(usage_name(n)), file));
  const std::string counts = path("calls.txt");
  ASSERT_EQ(run("o", {std::string("LD_PRELOAD=") + TARVEX_FAULT_LIB, "TARVEX_FAULT=0",
                      "TARVEX_FAULT_REPORT=" + counts})
                .exit_code,
            0);
  long calls = std::atol(report("calls.txt").c_str());
  std::printf("[ calls    ] letter o, 255 nodes: %ld file calls\n", calls);
  EXPECT_GT(calls, 765 * 3);
  EXPECT_LT(calls, 10 * (255 + 765));
#endif
}

}  // namespace
}  // namespace tarvex
