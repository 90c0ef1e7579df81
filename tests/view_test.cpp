// tarvex-view as the sysop runs it: display files made here, shown as text,
// ANSI colour and an HTML page.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "test_support.h"

namespace tarvex::test {
namespace {

using namespace std::string_literals;

RunResult view(const TempDir& dir, const std::vector<std::string>& args) {
  RunOptions opt;
  opt.cwd = dir.path;
  opt.program = TARVEX_VIEW_BINARY;
  return run_program(args, opt);
}

// A heading, a row with its real-name variant, and the closing prompt.
const Bytes variant_file =
    "\x0C\x0B\x16\x01\x0E"
    "Top \xC4\xC4\r\n"
    "\x10"
    "BS\x10XS"
    "alias\r\n"
    "\x10LS"
    "real\r\n"
    "\x16\x01\x8E\x01\x16\x01\x07"s;

TEST(View, TextForEachLevelAndForAll) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("tx_top.bbs"), variant_file));
  struct Case {
    std::vector<std::string> args;
    Bytes out;
  } cases[] = {
      {{"--text", "tx_top.bbs"}, "Top \u2500\u2500\nalias\nPress ENTER to continue\n"},
      {{"--text", "--level", "normal", "tx_top.bbs"}, "Top \u2500\u2500\nalias\nPress ENTER to continue\n"},
      {{"--text", "--level", "Sysop", "tx_top.bbs"}, "Top \u2500\u2500\nreal\nPress ENTER to continue\n"},
      {{"--text", "--all", "tx_top.bbs"},
       "           Top \u2500\u2500\n"
       "[< sysop]  alias\n"
       "[>= sysop] real\n"
       "           Press ENTER to continue\n"},
  };
  for (const Case& c : cases) {
    RunResult r = view(dir, c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << show_bytes(r.out);
    EXPECT_EQ(r.err, "");
  }
}

// Hex cells of a text in one attribute, as --cells lists them.
Bytes hex_cells(const Bytes& text, const char* attr_flags) {
  Bytes out;
  char buf[8];
  for (unsigned char ch : text) {
    std::snprintf(buf, sizeof buf, "%02X%s", ch, attr_flags);
    out += buf;
  }
  return out;
}

TEST(View, CellsListEveryWrittenCellWithItsAttributeAndFlags) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("tx_top.bbs"), variant_file));
  // The heading in yellow after the clear, the variant the level sees, the
  // prompt in blinking yellow marked as prompt text; blank rows are listed
  // empty and the colour code after the prompt writes no cell.
  Bytes top = "0 0 " + hex_cells("Top \xC4\xC4", "0E00") + "\n";
  Bytes prompt = "0 2 " + hex_cells("Press ENTER to continue", "8E02") + "\n";
  RunResult normal = view(dir, {"--cells", "tx_top.bbs"});
  EXPECT_EQ(normal.exit_code, 0) << normal.err;
  EXPECT_EQ(normal.out, top + "0 1 " + hex_cells("alias", "0E00") + "\n" + prompt);
  RunResult sysop = view(dir, {"--cells", "--level", "sysop", "tx_top.bbs"});
  EXPECT_EQ(sysop.out, top + "0 1 " + hex_cells("real", "0E00") + "\n" + prompt);

  // A second screen after a clear, a gap row, and a byte that is no code.
  ASSERT_TRUE(write_file(dir.file("two.bbs"),
                         "a\x0C"
                         "b\r\n\r\n\x16\x01\x10\x9F"
                         "c\x02"s));
  RunResult two = view(dir, {"--cells", "two.bbs"});
  EXPECT_EQ(two.out, "0 0 610700\n1 0 620300\n1 1 \n1 2 631F00021F01\n") << two.out;
}

TEST(View, AnsiColoursBrightBlinkAndFullWidthRows) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("c.bbs"),
                         "\x16\x01\x1E"
                         "A\x16\x01\xCC"
                         "B\x16\x01\x07\x1B"
                         "\r\n"s));
  RunResult r = view(dir, {"c.bbs"});
  EXPECT_EQ(r.exit_code, 0);
  // yellow on blue; bright red on red, blinking; the unknown ESC underlined
  Bytes want =
      "\x1B[0;93;44mA\x1B[0;91;41;5mB\x1B[0;37;40;4m\u2190\x1B[0;37;40m" + Bytes(77, ' ') + "\x1B[0m\n";
  EXPECT_EQ(r.out, want) << show_bytes(r.out);
  EXPECT_NE(r.err.find("1 bytes of [c.bbs] are no display code"), Bytes::npos) << r.err;
}

TEST(View, HtmlPageIsAnEightyColumnDosScreen) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("h.bbs"),
                         "\x0C\x16\x01\x1E<\xDA\xC4\xBF>&\r\n\x16\x01\x8F"
                         "x"s));
  RunResult r = view(dir, {"--html", "out.html", "h.bbs"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  Bytes page = read_file(dir.file("out.html"));
  for (const char* part :
       {"<!DOCTYPE html>", "<meta charset=\"utf-8\">", "<title>h.bbs</title>", "\"DejaVu Sans Mono\"",
        "line-height:1.2;", ".f14{color:#ffff55}", ".b1{background:#0000aa}", ".f7{color:#aaaaaa}",
        "<span class=\"f14 b1\">&lt;\u250C\u2500\u2510&gt;&amp;</span>", "<span class=\"f15 b0 k\">x</span>",
        "as seen by normal"}) {
    EXPECT_NE(page.find(part), Bytes::npos) << part;
  }
  size_t open = page.find("<pre class=\"screen\">");
  size_t close = page.find("</pre>", open);
  ASSERT_NE(open, Bytes::npos);
  Bytes screen = page.substr(open, close - open);
  size_t rows = 0;
  for (char ch : screen) rows += ch == '\n';
  EXPECT_EQ(rows, 25u);  // two rows written, the rest of a 25-line screen blank
  // Rows are filled out to 80 columns: six cells written, then 74 blanks.
  EXPECT_NE(screen.find("&amp;</span><span class=\"f7 b0\">" + Bytes(74, ' ') + "</span>\n"), Bytes::npos);
}

TEST(View, ErrorsGiveAMessageAndANonZeroExit) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("ok.bbs"), "hi"));
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  } cases[] = {
      {{"missing.bbs"}, 1, "cannot read display file [missing.bbs]"},
      {{"--text", "."}, 1, "cannot read display file [.]"},
      {{"--html", "no/such/dir/x.html", "ok.bbs"}, 1, "cannot write [no/such/dir/x.html]"},
      {{"--level", "root", "ok.bbs"}, 2, "unknown privilege [root]"},
      {{"--bogus", "ok.bbs"}, 2, "unknown option [--bogus]"},
      {{}, 2, "Usage: tarvex-view"},
  };
  for (const Case& c : cases) {
    RunResult r = view(dir, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.message;
    EXPECT_NE(r.err.find(c.message), Bytes::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Both tools answer --help and --version on standard output, with the
// version the main program's log names.
TEST(Tools, HelpAndVersion) {
  TempDir dir;
  RunOptions main_opt;
  main_opt.cwd = dir.path;
  main_opt.program = TARVEX_BINARY;
  ASSERT_EQ(run_program({"t", "maint", "USER.BBS", "./", "/x", "/frun.log"}, main_opt).exit_code, 0);
  const Bytes log = read_file(dir.file("run.log"));
  const size_t at = log.find("Begin, Tarvex v");
  ASSERT_NE(at, Bytes::npos) << log;
  const std::string version = log.substr(at + 15, log.find_first_of(" \r", at + 15) - (at + 15));
  ASSERT_FALSE(version.empty());

  const struct {
    const char* program;
    const char* name;
  } tools[] = {{TARVEX_VIEW_BINARY, "tarvex-view"}, {TARVEX_SAMPLE_BINARY, "tarvex-sample"}};
  for (const auto& t : tools) {
    RunOptions opt;
    opt.cwd = dir.path;
    opt.program = t.program;
    RunResult r = run_program({"--version"}, opt);
    EXPECT_EQ(r.exit_code, 0) << t.name;
#ifdef _WIN32
    const char* eol = "\r\n";  // standard output in text mode
#else
    const char* eol = "\n";
#endif
    EXPECT_EQ(r.out, std::string(t.name) + " " + version + eol);
    r = run_program({"--help"}, opt);
    EXPECT_EQ(r.exit_code, 0) << t.name;
    EXPECT_EQ(r.out.rfind(std::string("Usage: ") + t.name + " ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--version"), Bytes::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace tarvex::test
