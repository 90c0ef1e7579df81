// The README's main-job command, scripts/demo, run with the programs of this
// build: two days of calls on the sample system must leave every display
// file the report letters ask for, each one readable and holding its data.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "records/user_record.h"
#include "test_support.h"

namespace tarvex::test {
namespace {

// Runs the demo shell script end to end and checks what it leaves behind. The Demo fixture runs
// the script once into a scratch directory, and its tests read that one result: the terminal
// report, the display files as the viewer renders them, the HTML pages and the log. The report
// doubles as the source of expected values, since the calls it announces are parsed and compared
// with the lists and log the run wrote. The DemoDirectory tests start runs of their own, because
// they vary the directory the script is given.
const std::string demo_script = std::string(TARVEX_SOURCE_DIR) + "/scripts/demo";

// With no `dir`, in a new scratch directory under `tmp`.
RunResult run_demo(const std::string& cwd, const std::string& dir, const std::string& tmp = "",
                   const std::vector<std::string>& more = {}) {
  RunOptions opt;
  opt.program = demo_script;
  opt.cwd = cwd;  // not the repository: the script finds its own way
  // Under an emulator the script starts the programs through it.
  static const TempDir wrappers;
  opt.env = {"TARVEX=" + shell_runnable(TARVEX_BINARY, wrappers.path),
             "TARVEX_VIEW=" + shell_runnable(TARVEX_VIEW_BINARY, wrappers.path),
             "TARVEX_SAMPLE=" + shell_runnable(TARVEX_SAMPLE_BINARY, wrappers.path)};
  // Set only on request, so that a test can look into a temporary directory of its own for what
  // the script leaves.
  if (!tmp.empty()) opt.env.push_back("TMPDIR=" + tmp);
  std::vector<std::string> args = {"--no-build"};
  if (!dir.empty()) args.insert(args.end(), {"--dir", dir});
  args.insert(args.end(), more.begin(), more.end());
  return run_program(args, opt);
}

// Renders a display file as text in a separate process. Callers check the exit code and the error
// stream as well as the text, since a byte that does not decode is expected to show up there.
RunResult view_text(const std::string& file) {
  RunOptions opt;
  opt.program = TARVEX_VIEW_BINARY;
  return run_program({"--text", file}, opt);
}

// Counts matches that do not overlap, as each search resumes behind the last match: "aa" is found
// twice in "aaaa". The text sought must not be empty, or the search would never move on.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Splits at newlines and drops them. A final newline adds no empty line, and a last line without
// one is still kept.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One call as the demo announces it: "Node 2: Joseph King (user 45) at ...".
struct Call {
  int day = 0;  // 1 Friday, 2 Saturday
  std::string name;
  long user = 0;
};

// The tests share one run because it is costly and they only read its results. They must not
// change the directory, or the outcome would depend on their order.
class Demo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    where_ = new TempDir;
    dir_ = where_->file("demo");
#ifndef _WIN32
    run_ = new RunResult(run_demo(where_->path, dir_));
#endif
  }
  // Runs before each test body, so on Windows, where run_ stays null, no body gets to dereference
  // it.
  void SetUp() override { TARVEX_SKIP_ON_WINDOWS("scripts/demo is a shell script"); }
  static void TearDownTestSuite() {
    delete run_;
    delete where_;
  }

  static std::string misc(const std::string& name) { return dir_ + "/misc/" + name + ".bbs"; }

  // Rebuilds the list of calls from the report, in the order announced. A day's heading applies to
  // the call lines below it until the next heading; a call before any heading would keep day 0.
  static std::vector<Call> calls() {
    std::vector<Call> out;
    int day = 0;
    // The name is all that stands before " (user "; the ", new" of a first-time caller is optional
    // and not kept. "Node 2: Joseph King (user 45) at" gives the name "Joseph King" and user 45.
    std::regex call_line(R"(^Node [1-4]: (.+) \(user ([0-9]+)(, new)?\) at )");
    for (const std::string& line : lines_of(run_->out)) {
      if (line.rfind("Friday", 0) == 0) day = 1;
      if (line.rfind("Saturday", 0) == 0) day = 2;
      std::smatch m;
      if (std::regex_search(line, m, call_line)) out.push_back({day, m[1], std::stol(m[2])});
    }
    return out;
  }

  // The name a callers list shows: hidden users go under the name mask of
  // the sample control file, every name is cut to 20 characters.
  static std::string listed_name(const Call& c) {
    Bytes users = read_file(dir_ + "/USER.BBS");
    UserRecord first{}, u{};
    // The first record tells how long the records are. If the file is too short to hold it,
    // `first` stays zeroed and the zero stride is caught below.
    if (users.size() >= sizeof first) std::memcpy(&first, users.data(), sizeof first);
    // The length is stored in units of 20 bytes, so a stored 50 would mean records 1000 bytes
    // apart. User n starts n strides into the file, which leaves record 0 to the header.
    size_t stride = static_cast<size_t>(first.reclen_div20) * 20;
    size_t at = stride * static_cast<size_t>(c.user);
    // The text returned here names the user and matches no listed caller, so the comparison fails
    // with a readable reason instead of reading past the end.
    if (stride == 0 || at + sizeof u > users.size()) return "(user " + std::to_string(c.user) + " missing)";
    std::memcpy(&u, users.data() + at, sizeof u);
    // Tested before the cut to 20 characters, as the mask replaces the name whole. All hidden
    // callers thus share one key, and their calls add up under it.
    if (u.user_flags & user_hidden_flag) return "<Name withheld>";
    return c.name.substr(0, 20);
  }

  static TempDir* where_;
  static std::string dir_;
  static RunResult* run_;
};

TempDir* Demo::where_ = nullptr;
std::string Demo::dir_;
RunResult* Demo::run_ = nullptr;

TEST_F(Demo, WritesEveryDisplayFileTheLettersAskForAndAPageOfEach) {
  ASSERT_EQ(run_->exit_code, 0) << run_->out << run_->err;
  EXPECT_NE(run_->out.find(dir_), std::string::npos) << "says where it ran";
  EXPECT_EQ(run_->out.find('\x1b'), std::string::npos) << "plain text when the output is no terminal";

  std::map<std::string, std::string> expected = {
      {"tx_kuls", "Top Kb Uploaded"},   {"tx_kdls", "Top Kb Downloaded"},    {"tx_calls", "Top Callers"},
      {"tx_wrati", "Worst File Ratio"}, {"tx_brati", "Best File Ratio"},     {"tx_sys", "System Stats"},
      {"tx_today", "Today's Callers"},  {"tx_yeday", "Yesterday's Callers"}, {"tx_lastc", "Last Callers"},
      {"tx_use1", "Weekly Usage"},      {"tx_use2", "Monthly Usage"},        {"tx_use3", "Quarterly Usage"},
      {"tx_node", "Node Usage"},        {"tx_info", "Version 1.08"},
  };
  const char* graph_titles[] = {"Weekly Usage", "Monthly Usage", "Quarterly Usage"};
  // Adds twelve names, tx_01u1 to tx_04u3, to the fourteen above: one graph for each node and
  // period.
  for (int node = 1; node <= 4; ++node)
    for (int g = 1; g <= 3; ++g)
      expected["tx_0" + std::to_string(node) + "u" + std::to_string(g)] = graph_titles[g - 1];

  for (const auto& [name, title] : expected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(file_exists(misc(name)));
    RunResult shown = view_text(misc(name));
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_EQ(shown.err, "") << "every byte decodes";
    EXPECT_NE(shown.out.find(title), std::string::npos) << shown.out;
    // The information page is the one file not required to carry the board's name.
    if (name != "tx_info") {
      EXPECT_NE(shown.out.find("Harbour Lights BBS"), std::string::npos);
    }
    Bytes page = read_file(dir_ + "/html/" + name + ".html");
    EXPECT_NE(page.find("<html"), std::string::npos);
    EXPECT_NE(page.find(title), std::string::npos);
  }
  // The titles are the same for all nodes, so this checks that each graph is really that of the
  // node in its file name.
  for (int node = 1; node <= 4; ++node) {
    RunResult shown = view_text(misc("tx_0" + std::to_string(node) + "u1"));
    EXPECT_NE(shown.out.find("Days/Node  " + std::to_string(node)), std::string::npos) << shown.out;
  }
}

TEST_F(Demo, CallersListsHoldTheCallsOfTheirDays) {
  ASSERT_EQ(run_->exit_code, 0) << run_->err;
  std::vector<Call> all = calls();
  std::map<std::string, int> friday, saturday, last;
  // The conditional picks the map to count in; any day other than 1 goes to Saturday.
  for (const Call& c : all) ++(c.day == 1 ? friday : saturday)[listed_name(c)];
  // These are numbers of different names, not of calls: someone who calls twice counts once.
  ASSERT_GE(friday.size(), 8u) << run_->out;
  ASSERT_GE(saturday.size(), 4u) << run_->out;
  EXPECT_GE(friday["<Name withheld>"], 1) << "a hidden caller on the Friday";
  // The last ten calls across both days, so with 23 calls k starts at 13. The test on the size
  // keeps the unsigned subtraction from wrapping when there are fewer than ten.
  for (size_t k = all.size() >= 10 ? all.size() - 10 : 0; k < all.size(); ++k) ++last[listed_name(all[k])];

  struct List {
    const char* file;
    const std::map<std::string, int>* names;
  } lists[] = {{"tx_yeday", &friday}, {"tx_today", &saturday}, {"tx_lastc", &last}};
  for (const List& list : lists) {
    RunResult shown = view_text(misc(list.file));
    ASSERT_EQ(shown.exit_code, 0) << list.file;
    for (const auto& [name, times] : *list.names) {
      // The count must match exactly, so a call listed twice fails just as a missing one does.
      EXPECT_EQ(count_of(shown.out, name), static_cast<size_t>(times)) << list.file << ": " << name << "\n"
                                                                       << shown.out;
    }
  }
}

// Hours with a bar in the bottom bar row, the line above the hour axis.
int hours_with_bars(const std::string& graph) {
  std::vector<std::string> lines = lines_of(graph);
  // Starts at 1 so that there is always a line above the axis to look at.
  for (size_t k = 1; k < lines.size(); ++k)
    if (lines[k].find("\u2514") != std::string::npos) {  // the axis' corner
      const std::string& row = lines[k - 1];
      // A bar is drawn either as two full blocks or as one full block between two halves. The
      // second form holds a single full block, so no bar is counted under both.
      return static_cast<int>(count_of(row, "\u2588\u2588") + count_of(row, "\u2590\u2588\u258c"));
    }
  // Without an axis the result is below every minimum the tests ask for, so a page with no graph
  // fails.
  return -1;
}

TEST_F(Demo, UsageGraphsHaveBarsInSeveralHours) {
  ASSERT_EQ(run_->exit_code, 0) << run_->err;
  for (int g = 1; g <= 3; ++g) {
    std::string name = "tx_use" + std::to_string(g);
    EXPECT_GE(hours_with_bars(view_text(misc(name)).out), 8) << name;
    for (int node = 1; node <= 4; ++node) {
      name = "tx_0" + std::to_string(node) + "u" + std::to_string(g);
      EXPECT_GE(hours_with_bars(view_text(misc(name)).out), 3) << name;
    }
  }
  std::string nodes = view_text(misc("tx_node")).out;
  for (const char* row : {"Node  1", "Node  2", "Node  3", "Node  4", "System", "Overall"})
    EXPECT_NE(nodes.find(row), std::string::npos) << row << "\n" << nodes;
}

TEST_F(Demo, LogsEveryRunAtLevelNineWithoutAnError) {
  ASSERT_EQ(run_->exit_code, 0) << run_->err;
  Bytes log = read_file(dir_ + "/tarvex.log");
  ASSERT_FALSE(log.empty());
  // Ties the log to the report: each announced call is one run of the program, and the maintenance
  // is one more.
  EXPECT_EQ(count_of(log, "Begin, Tarvex"), calls().size() + 1) << "every call and the maintenance";
  EXPECT_NE(log.find("\n> "), std::string::npos) << "the control-file trace of level 9";
  EXPECT_EQ(count_of(log, " TVX  Maintenance."), 1u);
  EXPECT_NE(log.find("New day."), std::string::npos);
  EXPECT_EQ(log.find("\n! "), std::string::npos) << log;
}

// The whole scratch directory of the demo (display files, data files, log,
// HTML pages) and its report on the terminal, byte for byte as the last
// accepted build left them in tests/golden.  Every run's clock is set by
// TARVEX_NOW, so only the directory's name differs between runs; a change
// that means to alter an output replaces the golden copy in the same commit.
TEST_F(Demo, LeavesTheGoldenCopyByteForByte) {
  ASSERT_EQ(run_->exit_code, 0) << run_->err;
  namespace fs = std::filesystem;
  const std::string golden = std::string(TARVEX_SOURCE_DIR) + "/tests/golden/demo";
  // Paths are relative to the top, so the two trees can be compared. They are sorted because a
  // directory is walked in no fixed order.
  auto files_in = [](const std::string& top) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(top))
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), top).generic_string());
    std::sort(names.begin(), names.end());
    return names;
  };
  std::vector<std::string> made = files_in(dir_);
  // Stops the test when a file is missing or extra, so the loop below compares only files present
  // on both sides.
  ASSERT_EQ(made, files_in(golden));
  EXPECT_EQ(made.size(), 70u);
  for (const std::string& name : made) {
    SCOPED_TRACE(name);
    // Compared inside EXPECT_TRUE, so a difference reports the file's name without printing the
    // contents of both files.
    EXPECT_TRUE(read_file(dir_ + "/" + name) == read_file(golden + "/" + name))
        << "differs from the golden copy";
  }

  std::string out = run_->out;
  // The scratch path changes from run to run, so each occurrence is replaced by the fixed word the
  // golden report holds.
  for (size_t at = out.find(dir_); at != std::string::npos; at = out.find(dir_, at))
    out.replace(at, dir_.size(), "DEMO_DIR");
  EXPECT_EQ(out, read_file(std::string(TARVEX_SOURCE_DIR) + "/tests/golden/demo.out"));
}

TEST(DemoDirectory, RefusesOneThatIsNotEmpty) {
  TARVEX_SKIP_ON_WINDOWS("scripts/demo is a shell script");
  TempDir where;
  ASSERT_TRUE(write_file(where.file("keep.txt"), "mine"));
  RunResult r = run_demo(where.path, where.path);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("not empty"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(where.file("keep.txt")), "mine");
  // The script must refuse before it writes anything, not after it has begun to fill the
  // directory.
  EXPECT_FALSE(file_exists(where.file("USER.BBS")));
}

TEST(DemoDirectory, ScratchDirectoryIsRemovedUnlessKept) {
  TARVEX_SKIP_ON_WINDOWS("scripts/demo is a shell script");
  for (const bool keep : {false, true}) {
    TempDir where;
    // A new, empty directory, so whatever is found in it afterwards was left by the script.
    const std::string tmp = where.file("tmp");
    ASSERT_TRUE(std::filesystem::create_directory(tmp));
    RunResult r =
        run_demo(where.path, "", tmp, keep ? std::vector<std::string>{"--keep"} : std::vector<std::string>{});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(tmp)) left.push_back(e.path().string());
    if (keep) {
      // Must stop the test on failure, since the lines below use left[0].
      ASSERT_EQ(left.size(), 1u);
      EXPECT_TRUE(file_exists(left[0] + "/misc/tx_today.bbs"));
      EXPECT_TRUE(file_exists(left[0] + "/html/tx_today.html"));
    } else {
      // The message is built only when the check fails, and then left[0] exists.
      EXPECT_TRUE(left.empty()) << left[0];
      EXPECT_NE(r.out.find("--keep"), std::string::npos) << r.out;
    }
  }
}

}  // namespace
}  // namespace tarvex::test
