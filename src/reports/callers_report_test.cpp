/*
 * Checks the callers report byte by byte: a test lays out columns, rules and colours in the
 * configuration, makes caller records, and compares what comes out with the packed bytes it
 * expects. Whole-report tests write the records to a callers file, run write_callers_report and
 * read the display file in out/. Row and selection tests fill a CallersReport by hand and call
 * select_caller before the row writers, since the rows take their texts and colours from it.
 * Expected bytes are either put together from small pieces (C, R, P, row_end) or packed by a
 * DisplayWriter through capture(). The last tests replace the platform's read or write function
 * for the length of one report and put the native one back afterwards.
 */
#include "reports/callers_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "display/display_writer.h"
#include "io/console.h"
#include "platform/shown_text.h"
#include "platform/stream.h"
#include "test_support.h"

namespace tarvex {
namespace {

using test::Bytes;
using test::read_file;
using test::show_bytes;
using test::write_file;

// Distinct attributes, none of them 3 (the margin's) or 0x10.
constexpr uint8_t a_no = 0x21, a_name = 0x22, a_city = 0x23, a_line = 0x24, a_baud = 0x25, a_baudk = 0x26,
                  a_time = 0x27, a_onfor = 0x28, a_calls = 0x29, a_priv = 0x2A, a_tdnkb = 0x2B, a_dnkb = 0x2C,
                  a_tupkb = 0x2D, a_space = 0x2E, a_baudo = 0x2F, a_bbs = 0x31, a_title = 0x32, a_sub = 0x33,
                  a_border = 0x34, a_shadow = 0x35, a_new = 0x36, a_enter = 0x37, a_reset = 0x38,
                  a_hname = 0x39, a_hcity = 0x3A, a_real = 0x3B;

// The pieces of expected bytes are returned const: "literal" + piece then
// copies instead of inserting into the temporary, which GCC 12 at -O2 and
// above wrongly warns about (-Wrestrict).
// The colour code of attribute a.
const Bytes C(uint8_t a) { return Bytes("\x16\x01", 2) + static_cast<char>(a); }
// A run of n bytes c as the packed file holds it.
const Bytes R(char c, int n) {
  // A run is worth its three bytes from four on, so shorter ones stand as they are: R(' ', 3) is
  // three spaces, R('0', 4) is 0x19, '0', 4. Equal bytes that meet in the same colour form one run
  // in the file, so an expected text must not split them over two pieces.
  if (n < 4) return Bytes(static_cast<size_t>(n), c);
  // The count is a single byte, so n may be 255 at most.
  return Bytes("\x19", 1) + c + static_cast<char>(n);
}
const Bytes crlf = "\r\n";
// A Maximus privilege code: 0x10, its kind (B, X or L), the level letter.
Bytes P(char kind, char letter) { return Bytes{'\x10', kind, letter}; }
const Bytes shade2 = "\xB0\xB0";
// The tail of every row and of the framed lines that have a shadow.
Bytes row_end() { return C(a_border) + "\xB3" + C(a_shadow) + shade2 + crlf; }

// A rule of no_level without keys asks for nothing and would match (the cases for hidden callers
// below rely on that), so a rule that must not match needs a key the caller lacks.
const PrivKeys never = {no_level, 0x80000000u};  // key X, which no test caller holds

// The record is zeroed first, so keys, flags and counters not set here are 0. The defaults avoid
// the special cases: times 5 is not a new user (times 1 is), baud 14400 is not a local call (baud
// 0 is), and priv 2 lies between the levels the rule tests use.
CallerRecord caller(const char* name, const char* city, const char* alias = "") {
  CallerRecord r;
  std::memset(&r, 0, sizeof r);
  set_text_field(r.name, sizeof r.name, name);
  set_text_field(r.city, sizeof r.city, city);
  set_text_field(r.alias, sizeof r.alias, alias);
  r.times = 5;
  r.priv = 2;
  r.node = 1;
  r.baud = 14400;
  // The hour sits from bit 11 up and the minute from bit 5 up, so 14:05 is 14 * 2048 + 5 * 32 =
  // 28832; the low five bits stay 0.
  r.call_time = static_cast<uint16_t>((14 << 11) | (5 << 5));
  return r;
}

// The callers file is the records' memory images end to end without a header, 240 bytes apiece.
Bytes records(const std::vector<CallerRecord>& rs) {
  Bytes b;
  for (const auto& r : rs) b.append(reinterpret_cast<const char*>(&r), sizeof r);
  return b;
}

class CallersReportTest : public test::InTempDir {
 protected:
  // The base's SetUp comes first because "out" is a relative path and has to be made where the
  // test runs. The report tests pass "out/" as their display directory.
  void SetUp() override {
    InTempDir::SetUp();
    platform.console_on = false;
    reset();
    std::filesystem::create_directory("out");
  }

  // A configuration in which no privilege rule matches the test callers.
  void reset() {
    // Everything is cleared, so a test that calls reset() again between its cases carries nothing
    // over from the case before.
    std::memset(&config, 0, sizeof config);
    std::memset(colours, 0, sizeof colours);
    const std::pair<int, uint8_t> set[] = {
        {colour::callno, a_no},
        {colour::callname, a_name},
        {colour::callcity, a_city},
        {colour::callline, a_line},
        {colour::callbaud, a_baud},
        {colour::callbaudk, a_baudk},
        {colour::calltime, a_time},
        {colour::callonfor, a_onfor},
        {colour::callcalls, a_calls},
        {colour::callprivil, a_priv},
        {colour::calltotaldnkb, a_tdnkb},
        {colour::calldnkb, a_dnkb},
        {colour::calltotalupkb, a_tupkb},
        {colour::callspace, a_space},
        {colour::callbaudo, a_baudo},
        {colour::callbbs, a_bbs},
        {colour::calltitle, a_title},
        {colour::callsubtitle, a_sub},
        {colour::callborder, a_border},
        {colour::callshadow, a_shadow},
        {colour::callnewuser, a_new},
        {colour::pressenter, a_enter},
        {colour::resetcolour, a_reset},
        {colour::callhiddenname, a_hname},
        {colour::callhiddencity, a_hcity},
        {colour::callrealname, a_real},
    };
    // A colour entry is the column's code less one, which lets later tests index the table with
    // code - 1.
    for (const auto& [entry, attr] : set) colours[entry] = attr;
    // After the memset a rule would stand at level 0 without keys, which a caller of priv 2
    // reaches; the rules are therefore set to one that cannot match.
    config.callprivilnewb = never;
    config.callprivilnolista = never;
    config.callprivilnolistb = never;
    config.callprivilmaskeda = never;
    config.callprivilmaskedb = never;
    config.callprivilhidden = never;
    // Here no_level turns the real-name row off altogether, unlike in the listing rules, so a
    // record gives one row unless a test sets a level.
    config.callprivilshowrealname = {no_level, 0};
    // The mask texts differ from the names and cities of the test callers, so a comparison tells a
    // masked text from a real one.
    set_text_field(config.local, sizeof config.local, "Local");
    set_text_field(config.namemask, sizeof config.namemask, "*Hidden*");
    set_text_field(config.citymask, sizeof config.citymask, "*Secret*");
    set_text_field(config.newusermask, sizeof config.newusermask, "New caller");
    set_text_field(config.bbsname, sizeof config.bbsname, "Test BBS");
  }

  // Column list of (code or -gap, width) pairs.
  void columns(std::initializer_list<std::pair<int, int>> list) {
    // The list is kept by position but widths by column code: {{-3, 0}, {2, 200}} stores -3, 2, 0
    // in the list and 200 in widths[1]. A gap carries its size in the negative code, so its second
    // number is not used. A negative width means the cell is right-aligned.
    int i = 0;
    for (const auto& [code, width] : list) {
      config.columns[i++] = static_cast<int16_t>(code);
      if (code > 0) config.widths[code - 1] = static_cast<int16_t>(width);
    }
    // The 0 ends the list. Tests call columns() again with shorter lists, and without it the tail
    // of the longer list would still count.
    config.columns[i] = 0;
  }
  void heading(int code, const char* text) {
    set_text_field(config.headings[code - 1], sizeof config.headings[0], text);
  }

  // The bytes that `body` puts into a display file of its own.
  static Bytes capture(const std::function<void(DisplayWriter&)>& body) {
    // The writer is finished before the stream it writes to is closed, and the file is read back
    // after both. The file has a name of its own, so a capture does not disturb a report in out/.
    Stream* s = stream_open("capture.bin", "wb", Share::deny_none);
    EXPECT_NE(s, nullptr);
    DisplayWriter w;
    EXPECT_EQ(dw_begin(w, s), 1);
    body(w);
    dw_end(w);
    stream_close(s);
    return read_file("capture.bin");
  }

  // A row of one cell, `text` in `attr` between the border's bars and
  // followed by the shadow, packed by the writer itself.
  static Bytes one_cell_row(uint8_t attr, const std::string& text) {
    // The text goes through dw_write, so a cell such as "1111" comes out as a run without the test
    // working that out. It is passed as a C string and must not hold a zero byte.
    return capture([&](DisplayWriter& w) {
      dw_colour(w, a_border);
      dw_putc(w, 0xB3);
      dw_colour(w, attr);
      dw_write(w, text.c_str());
      dw_colour(w, a_border);
      dw_putc(w, 0xB3);
      dw_colour(w, a_shadow);
      dw_write(w, "\xB0\xB0");
      dw_newline(w);
    });
  }

  // The rows of `r` as write_listed_caller writes them, with no margin.
  Bytes listed_rows(const CallerRecord& r, int* selected = nullptr) {
    // The report starts out zeroed, so row_bound is 0 and the first row makes the layout from the
    // present column list. Width and margin are set by hand, since write_callers_report is not run
    // here. `callers` has to live until the row is written because the shown texts may point into
    // its own buffers.
    CallersReport callers{};
    callers.record = r;
    callers.total_width = callers_width(config);
    callers.margin = 0;
    return capture([&](DisplayWriter& w) {
      const bool listed = select_caller(config, colours, callers) != Listing::left_out;
      // Tells the test 0 for a listed record and 1 for one left out; a record left out gives an
      // empty capture.
      if (selected) *selected = listed ? 0 : 1;
      if (listed) write_listed_caller(config, colours, callers, w);
    });
  }
};

// ---- Whole reports -------------------------------------------------------

// Columns no:-3 name:20 s:2 city:15, 40 wide: the margin is (75 - 40) / 2 = 17.
void small_layout(ConfigRecord& config) {
  // Total width is 3 + 20 + 2 + 15 = 40, the -3 counting as 3. The city stands fourth in the list
  // but has code 3, so its width goes to widths[2].
  config.columns[0] = 1;
  config.widths[0] = -3;
  config.columns[1] = 2;
  config.widths[1] = 20;
  config.columns[2] = -2;
  config.columns[3] = 3;
  config.widths[2] = 15;
  config.columns[4] = 0;
  set_text_field(config.headings[0], 41, "No");
  set_text_field(config.headings[1], 41, "Name");
  set_text_field(config.headings[2], 41, "City");
  // Gaps share the heading at index 14. It is cut to the size of the gap, so "gap" over two
  // columns shows as "ga".
  set_text_field(config.headings[14], 41, "gap");
}

// The callers file has to exist though it is empty: a file that cannot be opened would leave no
// display file at all. With no record the headings' lower rule is followed directly by the bottom
// line, and the page still ends with the prompt.
TEST_F(CallersReportTest, EmptyCallersFileGivesOneClosedPage) {
  small_layout(config);
  ASSERT_TRUE(write_file("tarvex.dat", ""));
  write_callers_report(config, colours, "out/", "tarvex.dat", 6);

  // Margin and border colour open the framed lines. The margin is written in attribute 3, so the
  // border's colour code is needed again on every line.
  const Bytes m = C(3) + R(' ', 17) + C(a_border);
  Bytes want = "\x0C";
  want += m + "\xDA" + R('\xC4', 40) + "\xBF" + crlf;
  // " %-19s" of the BBS name, "%19s " of the title: 20 + 20 columns.
  want += m + "\xB3" + C(a_bbs) + " Test BBS" + R(' ', 11) + C(a_title) + R(' ', 4) + "Today's Callers " +
          C(a_border) + "\xB3" + crlf;
  const Bytes rule = m + "\xC3" + R('\xC4', 40) + "\xB4" + C(a_shadow) + shade2 + crlf;
  want += rule;
  // " No", "Name" + 16, the gap's heading cut to 2 ("ga"), "City" + 11.
  want += m + "\xB3" + C(a_sub) + " NoName" + R(' ', 16) + "gaCity" + R(' ', 11) + row_end();
  want += rule;
  want += m + "\xC0" + R('\xC4', 40) + "\xD9" + C(a_shadow) + shade2 + crlf;
  // The shadow line starts three columns past the margin, 17 + 3 = 20 spaces, and is one longer
  // than the table, 40 + 1 = 41. Nothing stands between the spaces, so they pack as a single run.
  want += C(3) + R(' ', 20) + C(a_shadow) + R('\xB0', 41) + crlf;
  // The prompt is not centred without opt_centreprompt, so two colour codes follow each other with
  // no spaces between them.
  want += C(3) + C(a_enter) + "\x01" + C(a_reset);

  const Bytes got = read_file("out/tx_today.bbs");
  EXPECT_EQ(show_bytes(got), show_bytes(want));
}

// Columns no:-3 name:20 city:13, 36 wide, margin 19; the title line with a
// page number: " %-14s", "Page%3d ", "%12s ".
void paged_layout(ConfigRecord& config) {
  // The width is 3 + 20 + 13 = 36 and (75 - 36) / 2 is cut down to 19, so an odd remainder falls
  // to the right side.
  config.columns[0] = 1;
  config.widths[0] = -3;
  config.columns[1] = 2;
  config.widths[1] = 20;
  config.columns[2] = 3;
  config.widths[2] = 13;
  config.columns[3] = 0;
  set_text_field(config.headings[0], 41, "#");
  set_text_field(config.headings[1], 41, "Caller");
  set_text_field(config.headings[2], 41, "From");
}

// The title line has to fill the 36 columns: 15 for the BBS name, 8 for "Page%3d " and 13 for the
// title. " Test BBS" is 9 long, hence 6 spaces; "Last Callers" fills its 12 exactly, so the caller
// passes the page number and title as one text without padding.
Bytes paged_page_top(const Bytes& page_text) {
  const Bytes m = C(3) + R(' ', 19) + C(a_border);
  const Bytes rule = m + "\xC3" + R('\xC4', 36) + "\xB4" + C(a_shadow) + shade2 + crlf;
  Bytes b = "\x0C";
  b += m + "\xDA" + R('\xC4', 36) + "\xBF" + crlf;
  b += m + "\xB3" + C(a_bbs) + " Test BBS" + R(' ', 6) + C(a_title) + page_text + C(a_border) + "\xB3" + crlf;
  b += rule;
  b += m + "\xB3" + C(a_sub) + "  #Caller" + R(' ', 14) + "From" + R(' ', 9) + row_end();
  b += rule;
  return b;
}

// The paddings are fixed: `no` must have one digit to fill three columns after two spaces, and
// `name` must be 8 characters long, as "Caller 1" is, to fill 20 with 12 spaces.
Bytes paged_row(int no, const char* name) {
  const Bytes m = C(3) + R(' ', 19) + C(a_border);
  return m + "\xB3" + C(a_no) + "  " + std::to_string(no) + C(a_name) + name + R(' ', 12) + C(a_city) +
         "Town" + R(' ', 9) + row_end();
}

// The shadow line follows the same sum as in the small layout: 19 + 3 = 22 spaces and 36 + 1 = 37
// shades.
Bytes paged_page_bottom() {
  const Bytes m = C(3) + R(' ', 19) + C(a_border);
  return m + "\xC0" + R('\xC4', 36) + "\xD9" + C(a_shadow) + shade2 + crlf + C(3) + R(' ', 22) + C(a_shadow) +
         R('\xB0', 37) + crlf;
}

// Five records at two rows a page make pages of 2, 2 and 1. A page with records still to come ends
// with 0x04 and the last one with 0x01.
TEST_F(CallersReportTest, PagesOfTwoRowsWithMoreAndCentredPrompt) {
  paged_layout(config);
  config.callerlines = 2;
  config.callflags = opt_nomore | opt_centreprompt;
  std::vector<CallerRecord> rs;
  for (int i = 1; i <= 5; ++i) rs.push_back(caller(("Caller " + std::to_string(i)).c_str(), "Town"));
  ASSERT_TRUE(write_file("lastcall.dat", records(rs)));
  write_callers_report(config, colours, "out/", "lastcall.dat", 20);

  const Bytes more = C(3) + C(a_enter) + "\x04" + C(a_reset);
  // opt_nomore puts 0x0B at the start of the file, once, before the 0x0C that opens the first
  // page.
  Bytes want = "\x0B";
  want += paged_page_top("Page  1 Last Callers ") + paged_row(1, "Caller 1") + paged_row(2, "Caller 2") +
          paged_page_bottom() + more;
  want += paged_page_top("Page  2 Last Callers ") + paged_row(3, "Caller 3") + paged_row(4, "Caller 4") +
          paged_page_bottom() + more;
  want += paged_page_top("Page  3 Last Callers ") + paged_row(5, "Caller 5") + paged_page_bottom();
  // opt_centreprompt moves the closing prompt by 26 spaces in the margin's colour; the 0x04
  // prompts between pages stay at the left.
  want += C(3) + R(' ', 26) + C(a_enter) + "\x01" + C(a_reset);

  EXPECT_EQ(show_bytes(read_file("out/tx_lastc.bbs")), show_bytes(want));
}

TEST_F(CallersReportTest, NoPageLengthPutsAllRowsOnOnePageWithoutNumber) {
  paged_layout(config);
  // Without a page length the title line has no page field, and its 8 columns go to the two
  // halves: 18 + 18 instead of 15 + 8 + 13, both 36.
  config.callerlines = 0;
  std::vector<CallerRecord> rs;
  for (int i = 1; i <= 3; ++i) rs.push_back(caller(("Caller " + std::to_string(i)).c_str(), "Town"));
  ASSERT_TRUE(write_file("tarvex2.dat", records(rs)));
  write_callers_report(config, colours, "out/", "tarvex2.dat", 19);

  // " %-17s" and "%17s ": a title longer than its share is not cut.
  const Bytes m = C(3) + R(' ', 19) + C(a_border);
  const Bytes rule = m + "\xC3" + R('\xC4', 36) + "\xB4" + C(a_shadow) + shade2 + crlf;
  Bytes want = "\x0C";
  want += m + "\xDA" + R('\xC4', 36) + "\xBF" + crlf;
  want += m + "\xB3" + C(a_bbs) + " Test BBS" + R(' ', 9) + C(a_title) + "Yesterday's Callers " +
          C(a_border) + "\xB3" + crlf;
  want += rule;
  want += m + "\xB3" + C(a_sub) + "  #Caller" + R(' ', 14) + "From" + R(' ', 9) + row_end();
  want += rule;
  want += paged_row(1, "Caller 1") + paged_row(2, "Caller 2") + paged_row(3, "Caller 3");
  want += paged_page_bottom();
  want += C(3) + C(a_enter) + "\x01" + C(a_reset);

  EXPECT_EQ(show_bytes(read_file("out/tx_yeday.bbs")), show_bytes(want));
}

// At 75 columns the margin is 0, and then write_margin leaves out its own colour code as well, so
// a framed line begins with the border's colour.
TEST_F(CallersReportTest, WideTableHasNoMarginButShadowKeepsThreeSpaces) {
  columns({{2, 40}, {3, 35}});
  heading(2, "Name");
  heading(3, "City");
  ASSERT_TRUE(write_file("tarvex.dat", records({caller("Ann Lee", "Leeds")})));
  write_callers_report(config, colours, "out/", "tarvex.dat", 6);

  // 75 wide: " %-36s" and "%37s ".
  const Bytes rule = "\xC3" + R('\xC4', 75) + "\xB4" + C(a_shadow) + shade2 + crlf;
  Bytes want = "\x0C";
  want += C(a_border) + "\xDA" + R('\xC4', 75) + "\xBF" + crlf;
  // The bar has no colour code before it: the top line ended in the border's colour, no margin
  // came between, and the writer does not repeat a colour that still holds.
  want += "\xB3" + C(a_bbs) + " Test BBS" + R(' ', 28) + C(a_title) + R(' ', 22) + "Today's Callers " +
          C(a_border) + "\xB3" + crlf;
  // `rule` is kept without its colour code for the same reason. After the title line, which ends
  // in the border's colour, it is complete; after a row or the headings, which end in the shadow's
  // colour, C(a_border) has to be put before it.
  want += rule;
  want += C(a_border) + "\xB3" + C(a_sub) + "Name" + R(' ', 36) + "City" + R(' ', 31) + row_end();
  want += C(a_border) + rule;
  want += C(a_border) + "\xB3" + C(a_name) + "Ann Lee" + R(' ', 33) + C(a_city) + "Leeds" + R(' ', 30) +
          row_end();
  want += C(a_border) + "\xC0" + R('\xC4', 75) + "\xD9" + C(a_shadow) + shade2 + crlf;
  // The shadow line keeps its three spaces even at margin 0, too few to pack, and then 75 + 1 = 76
  // shades.
  want += C(3) + "   " + C(a_shadow) + R('\xB0', 76) + crlf;
  want += C(3) + C(a_enter) + "\x01" + C(a_reset);

  EXPECT_EQ(show_bytes(read_file("out/tx_today.bbs")), show_bytes(want));
}

// Page after page the frame is the same but for the page number, which
// grows to four digits and once packs as a run ("1111"); with no margin
// each line's first colour code rests on the colour the line before left.
// The whole file is what the general writer packs of the list spelt out
// line by line, through the last, shorter page.
TEST_F(CallersReportTest, EveryPageIsFramedAsTheWriterPacksItSpeltOut) {
  columns({{2, 40}, {3, 35}});
  heading(2, "Name");
  heading(3, "City");
  config.callerlines = 2;
  // The count is chosen to pass page 1111, the first four-digit page number whose digits make a
  // run, and to leave a single row for the last page.
  const int calls = 2223;  // 1112 pages, the last with one row
  std::vector<CallerRecord> rs;
  for (int i = 1; i <= calls; ++i)
    rs.push_back(caller(("Caller " + std::to_string(i)).c_str(), i % 2 ? "Leeds" : "Town"));
  ASSERT_TRUE(write_file("tarvex.dat", records(rs)));
  write_callers_report(config, colours, "out/", "tarvex.dat", 6);

  // The list is spelt out with plain writer calls, one line at a time, so packed runs and elided
  // colour codes in `want` are the writer's own doing and not assumed here.
  const Bytes want = capture([&](DisplayWriter& w) {
    auto rule = [&](const char* left, const char* right, bool shadow) {
      dw_colour(w, a_border);
      dw_write(w, left);
      dw_repeat(w, 0xC4, 75);
      dw_write(w, right);
      if (shadow) {
        dw_colour(w, a_shadow);
        dw_write(w, "\xB0\xB0");
      }
      dw_newline(w);
    };
    auto row_tail = [&] {
      dw_colour(w, a_border);
      dw_write(w, "\xB3");
      dw_colour(w, a_shadow);
      dw_write(w, "\xB0\xB0");
      dw_newline(w);
    };
    int listed = 0;
    // `listed` drives both loops: the row loop stops at two rows or at the last caller, and the
    // page loop ends once that caller is out, so no empty page follows.
    for (int page = 1; listed < calls; ++page) {
      dw_putc(w, 0x0C);
      rule("\xDA", "\xBF", false);
      dw_write(w, "\xB3");
      dw_colour(w, a_bbs);
      dw_printf(w, " %-33s", "Test BBS");
      dw_colour(w, a_title);
      // The three formats give 34 + 8 + 33 = 75 columns up to page 999. From page 1000 on %3d
      // takes four digits and the line grows by one.
      dw_printf(w, "Page%3d %32s ", page, "Today's Callers");
      dw_colour(w, a_border);
      dw_write(w, "\xB3");
      dw_newline(w);
      rule("\xC3", "\xB4", true);
      dw_colour(w, a_border);
      dw_write(w, "\xB3");
      dw_colour(w, a_sub);
      dw_printf(w, "%-40s%-35s", "Name", "City");
      row_tail();
      rule("\xC3", "\xB4", true);
      for (int row = 0; row < 2 && listed < calls; ++row) {
        ++listed;
        dw_colour(w, a_border);
        dw_write(w, "\xB3");
        dw_colour(w, a_name);
        dw_printf(w, "%-40s", ("Caller " + std::to_string(listed)).c_str());
        dw_colour(w, a_city);
        dw_printf(w, "%-35s", listed % 2 ? "Leeds" : "Town");
        row_tail();
      }
      rule("\xC0", "\xD9", true);
      dw_colour(w, 3);
      dw_write(w, "   ");
      dw_colour(w, a_shadow);
      dw_repeat(w, 0xB0, 76);
      dw_newline(w);
      dw_colour(w, 3);
      dw_colour(w, a_enter);
      // The row loop has already advanced `listed`, so this asks whether calls remain after the
      // page just written.
      dw_putc(w, listed < calls ? 0x04 : 0x01);
      dw_colour(w, a_reset);
    }
  });
  const Bytes got = read_file("out/tx_today.bbs");
  // Makes sure the case the count was chosen for is really in the file: "1111" packed as a run,
  // then the space of the format and the 17 that pad the 15-letter title to 32, 18 in one run.
  ASSERT_NE(got.find("Page" + R('1', 4) + R(' ', 18) + "Today's Callers "), Bytes::npos);
  ASSERT_EQ(got.size(), want.size());
  // Going by blocks of 4096 bytes, the first block that differs ends the test and is the one
  // printed, with its place, instead of the whole file. The sizes were found equal before, so both
  // blocks are in range.
  for (size_t at = 0; at < got.size(); at += 4096)
    ASSERT_EQ(show_bytes(got.substr(at, 4096)), show_bytes(want.substr(at, 4096))) << "at byte " << at;
}

// The row of a one-column "no" report with the number right-aligned in 3.
Bytes number_row(int n) {
  // One column of 3 leaves a margin of (75 - 3) / 2 = 36. The two spaces are fixed, so n must have
  // one digit.
  const Bytes m = C(3) + R(' ', 36) + C(a_border);
  return m + "\xB3" + C(a_no) + "  " + std::to_string(n) + row_end();
}

TEST_F(CallersReportTest, LeftOutRecordLeavesGapUnlessRenumbered) {
  columns({{1, -3}});
  CallerRecord fresh = caller("Nina New", "Nowhere");
  // A times of 1 makes her a new user, and without opt_listnewusers such a caller is left out.
  fresh.times = 1;
  ASSERT_TRUE(write_file("tarvex.dat", records({caller("A", "X"), fresh, caller("B", "Y")})));

  for (bool renumber : {false, true}) {
    // The number normally comes from the records read, so the two rows are 1 and 3. With
    // flag_renumbercalls it comes from the rows listed and they are 1 and 2.
    config.flags = renumber ? flag_renumbercalls : 0;
    write_callers_report(config, colours, "out/", "tarvex.dat", 6);
    const Bytes got = read_file("out/tx_today.bbs");
    EXPECT_NE(got.find(number_row(1)), Bytes::npos) << renumber;
    EXPECT_EQ(got.find(number_row(2)) != Bytes::npos, renumber) << show_bytes(got);
    EXPECT_EQ(got.find(number_row(3)) != Bytes::npos, !renumber) << show_bytes(got);
  }
}

TEST_F(CallersReportTest, MissingCallersFileLeavesDisplayFileAlone) {
  small_layout(config);
  // The old content is there to show that the display file is not even emptied when the callers
  // file cannot be opened.
  ASSERT_TRUE(write_file("out/tx_today.bbs", "yesterday's list"));
  write_callers_report(config, colours, "out/", "tarvex.dat", 6);
  EXPECT_EQ(read_file("out/tx_today.bbs"), "yesterday's list");
}

TEST_F(CallersReportTest, RecordCutShortEndsTheListCleanly) {
  columns({{1, -3}});
  Bytes file = records({caller("A", "X"), caller("B", "Y")});
  // The file is 2 * 240 + 100 = 580 bytes long, which holds two whole records; the rest must
  // neither make a row nor keep the list waiting for one.
  file += Bytes(100, 'Z');  // a partial third record
  ASSERT_TRUE(write_file("tarvex.dat", file));
  // With two lines a page the second record fills the page exactly. The 100 bytes after it must
  // not count as another record, or the page would end with the 0x04 prompt and an empty page
  // might follow.
  for (int lines : {0, 2}) {
    config.callerlines = static_cast<int16_t>(lines);
    write_callers_report(config, colours, "out/", "tarvex.dat", 6);
    const Bytes got = read_file("out/tx_today.bbs");
    EXPECT_NE(got.find(number_row(2)), Bytes::npos);
    EXPECT_EQ(got.find(number_row(3)), Bytes::npos);
    EXPECT_EQ(got.find(C(a_enter) + "\x04"), Bytes::npos) << lines;
    const Bytes close = C(3) + C(a_enter) + "\x01" + C(a_reset);
    ASSERT_GE(got.size(), close.size());
    EXPECT_EQ(got.substr(got.size() - close.size()), close) << lines;
  }
}

TEST_F(CallersReportTest, TenThousandCallsMakeOneCompleteFile) {
  // Five columns are just enough for the number of the last row, 10000, which packs as "1" and a
  // run of four zeros.
  columns({{1, -5}, {2, 20}, {3, 20}});
  std::vector<CallerRecord> rs(10000, caller("Some Caller", "Some Town"));
  ASSERT_TRUE(write_file("lastcall.dat", records(rs)));
  write_callers_report(config, colours, "out/", "lastcall.dat", 20);

  const Bytes got = read_file("out/tx_lastc.bbs");
  size_t lines = 0;
  for (size_t p = got.find(crlf); p != Bytes::npos; p = got.find(crlf, p + 2)) ++lines;
  EXPECT_EQ(lines, 7u + 10000u);  // five frame lines above the rows, bottom and shadow below
  EXPECT_NE(got.find(C(a_no) + "1" + R('0', 4) + C(a_name)), Bytes::npos);
  const Bytes close = C(3) + C(a_enter) + "\x01" + C(a_reset);
  ASSERT_GT(got.size(), 300000u);
  EXPECT_EQ(got.substr(got.size() - close.size()), close);
}

// ---- Cells -----------------------------------------------------------------

struct CellCase {
  const char* what;
  int code;
  int width;
  uint16_t flags;
  std::function<void(CallerRecord&)> set;
  uint8_t attr;
  Bytes cell;  // the packed bytes between the cell's colour code and the row end
};

TEST_F(CallersReportTest, CellTexts) {
  auto baud = [](uint32_t b) { return [b](CallerRecord& r) { r.baud = b; }; };
  auto at = [](int h, int m) {
    // The low five bits are set to 7 to show that they do not reach the cell.
    return [h, m](CallerRecord& r) { r.call_time = static_cast<uint16_t>((h << 11) | (m << 5) | 7); };
  };
  auto onfor = [](uint16_t m) { return [m](CallerRecord& r) { r.minutes_on = m; }; };
  auto priv = [](int16_t p) { return [p](CallerRecord& r) { r.priv = p; }; };
  const uint16_t h24 = flag_use24hours;
  // The three speed columns differ in where they turn to thousands: for 9600 and 14400, code 5
  // gives 9600 and 14.4k, code 6 gives 9.6k and 14.4k, code 16 gives the plain numbers. Kilobytes
  // of more than five digits are divided by 1024 and cut down: 123456 becomes 120m, 100000 becomes
  // 97m, 12345 stays. Time online turns to hours at 60 minutes, 75 being 1:15, and the cell is
  // blank from 6000 on.
  const std::vector<CellCase> cases = {
      {"baud local", 5, 6, 0, baud(0), a_baud, "Local "},
      {"baud 9600", 5, 6, 0, baud(9600), a_baud, "9600  "},
      {"baud 14400", 5, 6, 0, baud(14400), a_baud, "14.4k "},
      {"baud 28800", 5, -6, 0, baud(28800), a_baud, " 28.8k"},
      {"baudk local", 6, -6, 0, baud(0), a_baudk, " Local"},
      {"baudk 9600", 6, -6, 0, baud(9600), a_baudk, "  9.6k"},
      {"baudk 14400", 6, -6, 0, baud(14400), a_baudk, " 14.4k"},
      {"baudk 28800", 6, 6, 0, baud(28800), a_baudk, "28.8k "},
      {"baudo local", 16, 6, 0, baud(0), a_baudo, "Local "},
      {"baudo 9600", 16, 6, 0, baud(9600), a_baudo, "9600  "},
      {"baudo 14400", 16, 6, 0, baud(14400), a_baudo, "14400 "},
      {"baudo 28800", 16, -6, 0, baud(28800), a_baudo, " 28800"},
      {"00:05 12h", 7, 7, 0, at(0, 5), a_time, "12:05a "},
      {"00:05 24h", 7, 7, h24, at(0, 5), a_time, "00:05  "},
      {"13:30 12h", 7, -7, 0, at(13, 30), a_time, "  1:30p"},
      {"13:30 24h", 7, 7, h24, at(13, 30), a_time, "13:30  "},
      {"12:00 12h", 7, 7, 0, at(12, 0), a_time, "12:00p "},
      {"onfor 45", 8, -5, 0, onfor(45), a_onfor, "   45"},
      {"onfor 75", 8, -5, 0, onfor(75), a_onfor, " 1:15"},
      {"onfor 5999", 8, -5, 0, onfor(5999), a_onfor, "99:59"},
      {"onfor 6000", 8, -5, 0, onfor(6000), a_onfor, R(' ', 5)},
      {"tdnkb 123456 in 5", 11, 5, 0, [](CallerRecord& r) { r.down_kb = 123456; }, a_tdnkb, "120m "},
      {"tdnkb 12345 in 5", 11, 5, 0, [](CallerRecord& r) { r.down_kb = 12345; }, a_tdnkb, "12345"},
      {"dnkb 123456 in 5", 12, -5, 0, [](CallerRecord& r) { r.down_today_kb = 123456; }, a_dnkb, " 120m"},
      {"tupkb 100000 in 5", 13, 5, 0, [](CallerRecord& r) { r.up_kb = 100000; }, a_tupkb, "97m  "},
      {"tupkb 0", 13, -5, 0, [](CallerRecord& r) { r.up_kb = 0; }, a_tupkb, R(' ', 4) + "0"},
      {"line", 4, -3, 0, [](CallerRecord& r) { r.node = 7; }, a_line, "  7"},
      {"calls", 9, 5, 0, [](CallerRecord& r) { r.times = 65535; }, a_calls, "65535"},
      {"priv normal", 10, 8, 0, priv(2), a_priv, "Normal  "},
      {"priv twit", 10, -8, 0, priv(-2), a_priv, R(' ', 4) + "Twit"},
      {"priv hidden", 10, 8, 0, priv(11), a_priv, "Hidden  "},
      {"priv 12", 10, 8, 0, priv(12), a_priv, R(' ', 8)},
      {"priv -3", 10, 8, 0, priv(-3), a_priv, R(' ', 8)},
      {"priv 32767", 10, 8, 0, priv(32767), a_priv, R(' ', 8)},
      {"name:-20", 2, -20, 0, [](CallerRecord&) {}, a_name, R(' ', 13) + "Ann Lee"},
      {"name over 20", 2, -20, 0,
       [](CallerRecord& r) { set_text_field(r.name, sizeof r.name, "Bartholomew Fitzgerald-Smith"); }, a_name,
       "Bartholomew Fitzgera"},
      {"name:8", 2, 8, 0, [](CallerRecord&) {}, a_name, "Ann Lee "},
      {"name cut to 5", 2, -5, 0, [](CallerRecord&) {}, a_name, "Ann L"},
      {"city:15", 3, 15, 0, [](CallerRecord&) {}, a_city, "Springfield" + R(' ', 4)},
      {"city cut to 15", 3, 15, 0,
       [](CallerRecord& r) { set_text_field(r.city, sizeof r.city, "Llanfairpwllgwyngyll"); }, a_city,
       "Llanfairpwllgwy"},
      {"city without zero", 3, 40, 0,
       [](CallerRecord& r) {
         // The field is filled to its last byte with no ending zero, so the length must come from
         // the field's size, 36. A read that ran on into the alias would show its Y bytes.
         std::memset(r.city, 'X', sizeof r.city);
         std::memset(r.alias, 'Y', sizeof r.alias);
       },
       a_city, R('X', 36) + R(' ', 4)},
      {"gap", -4, 0, 0, [](CallerRecord&) {}, a_space, R(' ', 4)},
  };
  // The name is found at priv + 2: -2 gives "Twit", 2 gives "Normal" and 11 gives "Hidden". Levels
  // outside -2 to 11 have no entry and leave the cell blank.
  const char* levels[14] = {"Twit",    "A1",    "Disgrace", "Limited",   "Normal", "Worthy", "Privil",
                            "Favored", "Extra", "Clerk",    "AsstSysop", "A2",     "Sysop",  "Hidden"};
  for (int i = 0; i < 14; ++i) set_text_field(config.privnames[i], sizeof config.privnames[0], levels[i]);

  for (const auto& c : cases) {
    columns({{c.code, c.width}});
    config.flags = c.flags;
    CallerRecord r = caller("Ann Lee", "Springfield");
    c.set(r);
    const Bytes got = listed_rows(r);
    const Bytes want = C(a_border) + "\xB3" + C(c.attr) + c.cell + row_end();
    EXPECT_EQ(show_bytes(got), show_bytes(want)) << c.what;
  }
}

TEST_F(CallersReportTest, NumberColumnCountsRecordsReadOrRowsListed) {
  columns({{1, -3}});
  for (bool renumber : {false, true}) {
    config.flags = renumber ? flag_renumbercalls : 0;
    CallersReport callers{};
    callers.record = caller("Ann Lee", "Leeds");
    callers.total_width = callers_width(config);
    // The two counters differ, so the number shown tells which of them was used. They are set by
    // hand because the row writer is called directly, without the report that would count.
    callers.records_read = 7;
    callers.rows_listed = 5;
    const Bytes got = capture([&](DisplayWriter& w) {
      select_caller(config, colours, callers);
      write_caller_row(config, colours, callers, w);
    });
    EXPECT_EQ(show_bytes(got),
              show_bytes(C(a_border) + "\xB3" + C(a_no) + (renumber ? "  5" : "  7") + row_end()));
  }
}

TEST_F(CallersReportTest, ColumnsWithoutCellArePaddedAtTheRowEnd) {
  // Codes 14 and 17 have a width but no cell, yet they count in the table: 6 + 4 + 5 + 3 = 18.
  // Their 4 + 3 = 7 columns are not left where they stand but added at the row's end, in the
  // colour of the last cell, so the border still lines up.
  columns({{2, 6}, {14, 4}, {3, -5}, {17, 3}});
  EXPECT_EQ(callers_width(config), 18);
  const Bytes got = listed_rows(caller("Bo", "Ely"));
  // name "Bo" + 4, city "  Ely", then the 7 columns of upkb and wrote.
  const Bytes want =
      C(a_border) + "\xB3" + C(a_name) + "Bo" + R(' ', 4) + C(a_city) + "  Ely" + R(' ', 7) + row_end();
  EXPECT_EQ(show_bytes(got), show_bytes(want));
}

TEST_F(CallersReportTest, MarginGoesBeforeTheBorder) {
  columns({{2, 6}});
  CallersReport callers{};
  callers.record = caller("Bo", "Ely");
  callers.total_width = callers_width(config);
  // The value the report itself would work out: (75 - 6) / 2 = 34.
  callers.margin = 34;
  const Bytes got = capture([&](DisplayWriter& w) {
    select_caller(config, colours, callers);
    write_caller_row(config, colours, callers, w);
    // With margin 0 write_margin must add nothing, not even the colour it is given, so the
    // expected bytes stop at the row's end.
    callers.margin = 0;
    write_margin(callers, w, a_title);
  });
  EXPECT_EQ(show_bytes(got),
            show_bytes(C(3) + R(' ', 34) + C(a_border) + "\xB3" + C(a_name) + "Bo" + R(' ', 4) + row_end()));
}

// ---- Which callers are listed, and how -------------------------------------

struct ListCase {
  const char* what;
  uint16_t flags;
  uint16_t callflags;
  std::function<void()> rules;
  std::function<void(CallerRecord&)> set;
  int result;  // 0 listed, 1 left out
  const char* name;
  uint8_t name_attr;
  const char* city;
  uint8_t city_attr;
};

TEST_F(CallersReportTest, ListingRules) {
  auto none = [] {};
  auto new_user = [](CallerRecord& r) { r.times = 1; };
  auto hidden = [](CallerRecord& r) { r.user_flags = user_hidden_flag; };
  auto as_is = [](CallerRecord&) {};
  const uint16_t list = opt_listnewusers, mask = opt_usenamemask, hid = opt_usehiddennames;
  // The rules ending in a match a caller at or above their level, those ending in b a caller below
  // it. A match of a nolist rule leaves the caller out. A match of a mask rule shows the mask if
  // opt_usenamemask is set and otherwise leaves the caller out too. The city is masked along with
  // the name when flag_cityhide is set.
  const std::vector<ListCase> cases = {
      {"plain", 0, 0, none, as_is, 0, "Ann Lee", a_name, "Leeds", a_city},
      {"new user, not listed", 0, 0, none, new_user, 1, "", 0, "", 0},
      {"new user listed", 0, list, none, new_user, 0, "Ann Lee", a_new, "Leeds", a_city},
      {"new user listed masked", flag_callmasknewusers, list, none, new_user, 0, "New caller", a_new, "Leeds",
       a_city},
      {"mask of new users needs listing", flag_callmasknewusers, 0, none, new_user, 1, "", 0, "", 0},
      {"callprivilnewb below", 0, 0,
       [this] {
         config.callprivilnewb = {0, 0};
       },
       [](CallerRecord& r) { r.priv = -1; }, 1, "", 0, "", 0},
      {"callprivilnewb not below", 0, 0,
       [this] {
         config.callprivilnewb = {0, 0};
       },
       as_is, 0, "Ann Lee", a_name, "Leeds", a_city},
      {"nolista at level", 0, list,
       [this] {
         config.callprivilnolista = {10, 0};
       },
       [](CallerRecord& r) { r.priv = 10; }, 1, "", 0, "", 0},
      {"nolista under level", 0, list,
       [this] {
         config.callprivilnolista = {10, 0};
       },
       [](CallerRecord& r) { r.priv = 9; }, 0, "Ann Lee", a_name, "Leeds", a_city},
      {"nolista keys held", 0, 0,
       [this] {
         // A rule without a level goes by its keys alone: 0x101 contains 0x100 and matches, and
         // the further key does not matter.
         config.callprivilnolista = {no_level, 0x100};
       },
       [](CallerRecord& r) { r.keys = 0x101; }, 1, "", 0, "", 0},
      {"nolista keys missing", 0, 0,
       [this] {
         config.callprivilnolista = {no_level, 0x100};
       },
       [](CallerRecord& r) { r.keys = 0x1; }, 0, "Ann Lee", a_name, "Leeds", a_city},
      {"nolistb below", 0, 0,
       [this] {
         config.callprivilnolistb = {0, 0};
       },
       [](CallerRecord& r) { r.priv = -2; }, 1, "", 0, "", 0},
      {"maskeda without usenamemask", 0, 0,
       [this] {
         config.callprivilmaskeda = {2, 0};
       },
       as_is, 1, "", 0, "", 0},
      {"maskeda", 0, mask,
       [this] {
         config.callprivilmaskeda = {2, 0};
       },
       as_is, 0, "*Hidden*", a_hname, "Leeds", a_city},
      {"maskeda with cityhide", flag_cityhide, mask,
       [this] {
         config.callprivilmaskeda = {2, 0};
       },
       as_is, 0, "*Hidden*", a_hname, "*Secret*", a_hcity},
      {"maskedb without usenamemask", 0, 0,
       [this] {
         // The standard caller's priv 2 is below 3, so the rule matches; at level 2 it would not,
         // as a later case shows.
         config.callprivilmaskedb = {3, 0};
       },
       as_is, 1, "", 0, "", 0},
      {"maskedb with cityhide", flag_cityhide, mask,
       [this] {
         config.callprivilmaskedb = {3, 0};
       },
       as_is, 0, "*Hidden*", a_hname, "*Secret*", a_hcity},
      {"maskedb not below", flag_cityhide, mask,
       [this] {
         config.callprivilmaskedb = {2, 0};
       },
       as_is, 0, "Ann Lee", a_name, "Leeds", a_city},
      {"masked new user", 0, list | mask,
       [this] {
         // Both the new-user colour and the mask would apply here; the mask wins, in name and in
         // colour.
         config.callprivilmaskeda = {2, 0};
       },
       new_user, 0, "*Hidden*", a_hname, "Leeds", a_city},
      {"hidden, names used, no mask", 0, hid,
       [this] {
         // This rule asks for nothing, so the user's own hidden flag decides. Hiding takes three
         // things together: the flag in the record, opt_usehiddennames, and this rule being met.
         config.callprivilhidden = {no_level, 0};
       },
       hidden, 1, "", 0, "", 0},
      {"hidden, names used, mask", flag_cityhide, hid | mask,
       [this] {
         config.callprivilhidden = {no_level, 0};
       },
       hidden, 0, "*Hidden*", a_hname, "*Secret*", a_hcity},
      {"hidden, names not used", 0, 0,
       [this] {
         config.callprivilhidden = {no_level, 0};
       },
       hidden, 0, "Ann Lee", a_name, "Leeds", a_city},
      {"hidden rule, flag not set", 0, hid,
       [this] {
         config.callprivilhidden = {no_level, 0};
       },
       as_is, 0, "Ann Lee", a_name, "Leeds", a_city},
      {"hidden flag, level not reached", 0, hid,
       [this] {
         // The caller's priv 2 does not reach 5, so the hidden flag in the record has no effect.
         config.callprivilhidden = {5, 0};
       },
       hidden, 0, "Ann Lee", a_name, "Leeds", a_city},
      {"alias used", 0, opt_usealias, none, [](CallerRecord& r) { set_text_field(r.alias, 21, "Annie"); }, 0,
       "Annie", a_name, "Leeds", a_city},
      {"alias of one character", 0, opt_usealias, none,
       [](CallerRecord& r) { set_text_field(r.alias, 21, "A"); }, 0, "Ann Lee", a_name, "Leeds", a_city},
      {"alias not used", 0, 0, none, [](CallerRecord& r) { set_text_field(r.alias, 21, "Annie"); }, 0,
       "Ann Lee", a_name, "Leeds", a_city},
  };
  for (const auto& c : cases) {
    // The reset comes before the flags and the case's rules because it clears the whole
    // configuration, and a rule left from the case before could match this caller.
    reset();
    config.flags = c.flags;
    config.callflags = c.callflags;
    c.rules();
    CallersReport callers{};
    callers.record = caller("Ann Lee", "Leeds");
    c.set(callers.record);
    EXPECT_EQ(select_caller(config, colours, callers) == Listing::left_out ? 1 : 0, c.result) << c.what;
    // The texts and colours mean something for a listed caller alone.
    if (c.result != 0) continue;
    EXPECT_EQ(callers.shown_name, c.name) << c.what;
    EXPECT_EQ(callers.name_colour, c.name_attr) << c.what;
    EXPECT_EQ(callers.shown_city, c.city) << c.what;
    EXPECT_EQ(callers.city_colour, c.city_attr) << c.what;
  }
}

// The shown name is an alias, so the record gives two rows: the B and X codes go before the row
// all the others see, the L code before the real-name row. The level picks the letter in all three
// codes.
TEST_F(CallersReportTest, RealNameVariantForSysops) {
  columns({{2, 10}, {3, -6}});
  config.callflags = opt_usealias;
  config.callprivilshowrealname = {10, 0};  // sysop: letter S

  int selected = -1;
  const Bytes got = listed_rows(caller("Ann Lee", "Leeds", "Annie"), &selected);
  EXPECT_EQ(selected, 0);
  // The real-name row has one colour for all its cells, so no code parts name and city. The 3
  // spaces after "Ann Lee" and the 1 before "Leeds" join into a run of 4, while in the first row
  // the city's colour code keeps them apart.
  const Bytes want = P('B', 'S') + P('X', 'S') + C(a_border) + "\xB3" + C(a_name) + "Annie" + R(' ', 5) +
                     C(a_city) + " Leeds" + row_end() + P('L', 'S') + C(a_border) + "\xB3" + C(a_real) +
                     "Ann Lee" + R(' ', 4) + "Leeds" + row_end();
  EXPECT_EQ(show_bytes(got), show_bytes(want));
}

TEST_F(CallersReportTest, RealNameVariantShowsTheMaskedCallersRealCity) {
  columns({{2, 10}, {3, -6}});
  // The city mask applies to the first row only; the second must show the record's own city as
  // well as its name.
  config.flags = flag_cityhide;
  config.callflags = opt_usealias | opt_usenamemask;
  config.callprivilmaskeda = {2, 0};
  config.callprivilshowrealname = {8, 0};  // asstsysop: letter A
  set_text_field(config.namemask, sizeof config.namemask, "**");
  set_text_field(config.citymask, sizeof config.citymask, "##");

  const Bytes got = listed_rows(caller("Ann Lee", "Leeds"));
  const Bytes want = P('B', 'A') + P('X', 'A') + C(a_border) + "\xB3" + C(a_hname) + "**" + R(' ', 8) +
                     C(a_hcity) + R(' ', 4) + "##" + row_end() + P('L', 'A') + C(a_border) + "\xB3" +
                     C(a_real) + "Ann Lee" + R(' ', 4) + "Leeds" + row_end();
  EXPECT_EQ(show_bytes(got), show_bytes(want));
}

// A second row is written only if the shown name hides the real one. An alias of one character is
// ignored, one that differs in case alone is shown but hides nothing, and an alias that is
// switched off is not looked at. With a real alias in use, level 11 or no_level still gives one
// row.
TEST_F(CallersReportTest, OneRowWhenNoRealNameVariantApplies) {
  columns({{2, 10}});
  struct Case {
    const char* what;
    uint16_t callflags;
    int16_t level;
    const char* alias;
    Bytes shown;
  };
  const Case cases[] = {
      {"no alias", opt_usealias, 10, "", "Ann Lee   "},
      {"alias of one character", opt_usealias, 10, "X", "Ann Lee   "},
      {"alias equal but for case", opt_usealias, 10, "ANN LEE", "ANN LEE   "},
      {"aliases not used", 0, 10, "Annie", "Ann Lee   "},
      {"level hidden", opt_usealias, 11, "Annie", "Annie" + R(' ', 5)},
      {"no level", opt_usealias, no_level, "Annie", "Annie" + R(' ', 5)},
  };
  for (const auto& c : cases) {
    config.callflags = c.callflags;
    config.callprivilshowrealname = {c.level, 0};
    const Bytes got = listed_rows(caller("Ann Lee", "Leeds", c.alias));
    EXPECT_EQ(show_bytes(got), show_bytes(C(a_border) + "\xB3" + C(a_name) + c.shown + row_end())) << c.what;
  }
}

// ---- Cells made by hand, rows packed as they go, files streamed -------------

// The cells that carry numbers, against the printf formats that define them.
TEST_F(CallersReportTest, NumberCellsAreWhatPrintfMakesOfThem) {
  // `want` spells out the expected text with printf, and `set` puts the value into the record. The
  // width of 12 is wide enough to show these texts uncut; the kilobyte column is given 5, since it
  // is there that long numbers are cut.
  struct Case {
    int code;
    std::function<void(CallerRecord&, uint32_t)> set;
    std::function<std::string(uint32_t)> want;
    std::vector<uint32_t> values;
    int width = 12;
  };
  auto printed = [](const char* fmt, auto v) {
    char b[64];
    std::snprintf(b, sizeof b, fmt, v);
    return std::string(b);
  };
  // Speeds under 1000 keep a space from the least width of four: 300 is " 0.3k". Of the values
  // halfway between tenths, 950 / 1000.0 lies just below 0.95 and prints 0.9, while 1050 / 1000.0
  // lies just above 1.05 and prints 1.1, so adding half a tenth and cutting would not match.
  auto speed = [&](uint32_t b) { return printed("%4.1fk", b / 1000.0); };
  // Speeds between two tenths (x.x5) included: printf rounds those by the
  // binary value, to either side.
  const std::vector<uint32_t> bauds = {
      1,     300,   950,   1050,  1250,  1750,  2450,   9950,    9960,       9999,       10000,
      14450, 14550, 28800, 33600, 99950, 99999, 115200, 1000050, 2147483650, 4294967250, 4294967295u};
  // The values stand on both sides of the change from five to six digits (99999 stays, 100000
  // becomes 97m) and of a whole number of megabytes: 1048575 gives 1023m, 1048576 gives 1024m.
  const std::vector<uint32_t> kbs = {0, 9, 99999, 100000, 1048575, 1048576, 123456789, 4294967295u};
  const auto kb_text = [&](uint32_t kb) {
    const std::string full = printed("%lu", static_cast<unsigned long>(kb));
    return full.size() > 5 ? printed("%lu", static_cast<unsigned long>(kb / 1024)) + "m" : full;
  };
  // Hours up to 31 and minutes up to 63 fit the bits though no clock shows them; the cell has to
  // follow the same formula there. Hour 31 and minute 63 give 31 % 12 = 7, so "7:63p".
  std::vector<uint32_t> times;  // every hour and minute the packed time can hold
  for (uint32_t h = 0; h < 32; ++h)
    for (uint32_t m : {0u, 5u, 10u, 59u, 63u}) times.push_back(h << 11 | m << 5);
  const auto at = [](CallerRecord& r, uint32_t t) { r.call_time = static_cast<uint16_t>(t); };
  const auto clock12 = [&](uint32_t t) {
    const int h = static_cast<int>(t >> 11), m = static_cast<int>((t >> 5) & 0x3F);
    char b[32];
    // Hours 0 and 12 both leave 0 and are shown as 12, told apart by the letter: 12:05a and
    // 12:05p. Hours from 24 on count as p.
    std::snprintf(b, sizeof b, "%d:%02d%c", h % 12 == 0 ? 12 : h % 12, m, h < 12 ? 'a' : 'p');
    return std::string(b);
  };
  const Case cases[] = {
      {5, [](CallerRecord& r, uint32_t v) { r.baud = v; },
       [&](uint32_t b) { return b >= 10000 ? speed(b) : printed("%ld", static_cast<long>(b)); }, bauds},
      {6, [](CallerRecord& r, uint32_t v) { r.baud = v; }, speed, bauds},
      {16, [](CallerRecord& r, uint32_t v) { r.baud = v; },
       [&](uint32_t b) { return printed("%ld", static_cast<long>(b)); }, bauds},
      {7, at, clock12, times},
      {8,
       [](CallerRecord& r, uint32_t v) { r.minutes_on = static_cast<uint16_t>(v); },
       [&](uint32_t m) {
         if (m < 60) return printed("%d", static_cast<int>(m));
         char b[32];
         std::snprintf(b, sizeof b, "%d:%02d", static_cast<int>(m / 60), static_cast<int>(m % 60));
         return m < 6000 ? std::string(b) : std::string();
       },
       {0, 1, 59, 60, 61, 600, 5999, 6000, 65535}},
      {9,
       [](CallerRecord& r, uint32_t v) { r.times = static_cast<uint16_t>(v); },
       [&](uint32_t v) { return printed("%u", v); },
       {0, 7, 10, 999, 65535}},
      {4,
       [](CallerRecord& r, uint32_t v) { r.node = static_cast<uint8_t>(v); },
       [&](uint32_t v) { return printed("%d", static_cast<int>(v)); },
       {0, 9, 10, 255}},
      {11, [](CallerRecord& r, uint32_t v) { r.down_kb = v; }, kb_text, kbs, 5},
  };
  for (const Case& c : cases) {
    columns({{c.code, c.width}});
    for (uint32_t v : c.values) {
      CallerRecord r = caller("Ann Lee", "Leeds");
      c.set(r, v);
      // The cell, cut or padded to its width, packed by the writer itself.
      const size_t width = static_cast<size_t>(c.width);
      // A text too long for the column loses its end: 4294967295 KB is "4194303m", and in 5
      // columns "41943" is left.
      std::string text = c.want(v).substr(0, width);
      // The widths here are all positive, so the blanks go after the text. An empty text, as for
      // 6000 minutes, becomes a cell of blanks.
      text.resize(width, ' ');
      const Bytes want = one_cell_row(colour_attr(colours, c.code - 1), text);
      EXPECT_EQ(show_bytes(listed_rows(r)), show_bytes(want)) << "column " << c.code << " value " << v;
    }
  }
}

// A caller's name and city are shown with each control byte (below 0x20,
// and 0x7F) replaced, at every place in them; the bytes around those stay.
TEST_F(CallersReportTest, CallersTextsAreShownWithoutControlBytes) {
  const std::string name = "Ann Marie Lee-Smith!";  // the 20 bytes a name keeps
  const std::string city = "Llanfair, Gwynedd, Wales, UK \x80\xFF~ ";
  // The first two are inside the range below 0x20, the second being its upper end, and 0x7F stands
  // apart. A zero byte is not tried because it would end the text.
  for (const char bad : {'\x01', '\x1F', '\x7F'}) {
    for (size_t at = 0; at < city.size(); ++at) {
      std::string n = name, c = city;
      // The city is the longer text, so its length drives the loop and the name stays whole once
      // `at` is past its end. The city also holds 0x80 and 0xFF, which must come through
      // unchanged.
      if (at < n.size()) n[at] = bad;
      c[at] = bad;
      CallersReport callers{};
      callers.record = caller(n.c_str(), c.c_str());
      ASSERT_EQ(select_caller(config, colours, callers), Listing::named);
      EXPECT_EQ(callers.shown_name, shown_text(n)) << int(bad) << " at " << at;
      EXPECT_EQ(callers.shown_city, shown_text(c)) << int(bad) << " at " << at;
    }
  }
}

// Rows are packed as they are put together unless a text of the control
// file they may show holds a 0x16; then they are spelt out and packed by
// the writer.  A 0x16 in the city mask, never shown here, makes the second
// way: both give the same file, on layouts where runs go on across cells,
// past 255 bytes and past elided colour codes, with real-name variants.
TEST_F(CallersReportTest, RowsPackedAsTheyGoMatchRowsPackedByTheWriter) {
  struct Layout {
    const char* what;
    std::function<void()> set;
  };
  const Layout layouts[] = {
      {"distinct colours", [] {}},
      {"one colour for every cell, a space's",
       [this] {
         for (int code = 1; code <= 16; ++code) colours[code - 1] = 0x20;
       }},
      {"cell colours 0x10 and 0x16",
       [this] {
         colours[colour::callname] = 0x10;
         colours[colour::callcity] = 0x16;
       }},
  };
  // The texts are picked to make runs cross cell limits: trailing blanks in a name, a city of
  // blanks alone, and names, city and counters of equal digits. The last city holds the bytes of a
  // colour code, which are replaced before the row is made and so do not force the spelt-out way.
  std::vector<CallerRecord> rs = {caller("Ann Lee", "Leeds", "Annie"), caller("Bob    ", "    "),
                                  caller("1111", "2222", "3333"), caller("Cy", "\x16\x01 city")};
  rs[1].baud = 0;
  rs[2].times = 1111;
  rs[2].minutes_on = 1111;
  rs[3].down_kb = 44444;
  ASSERT_TRUE(write_file("tarvex.dat", records(rs)));
  for (const Layout& l : layouts) {
    Bytes got[2];
    for (int spelt = 0; spelt < 2; ++spelt) {
      // The layouts change the colours, so these are set anew on each pass, and l.set() has to
      // come after reset() or it would be undone.
      reset();
      // The table is far wider than 75, so there is no margin. With one colour for the cells,
      // "Bob" leaves 197 blanks of its column, the blank city adds 120 and the gap 2: 319 in a
      // row, more than one run can count.
      columns({{1, -4}, {-3, 0}, {2, 200}, {3, -120}, {-2, 0}, {4, 3}, {5, 6}, {8, 5}, {9, -6}, {12, 7}});
      config.callflags = opt_usealias | opt_listnewusers;
      config.callprivilshowrealname = {10, 0};
      set_text_field(config.local, sizeof config.local, "    ");
      // The mask is not shown, since flag_cityhide is off, but its 0x16 alone makes the second
      // pass spell its rows out. Everything else is the same in both passes, so any difference
      // lies in the packing.
      set_text_field(config.citymask, sizeof config.citymask, spelt ? "\x16\x01?" : "*Secret*");
      l.set();
      write_callers_report(config, colours, "out/", "tarvex.dat", 6);
      got[spelt] = read_file("out/tx_today.bbs");
    }
    // Two equal files would prove little about the second rows if none had been written, so one is
    // looked for first.
    ASSERT_NE(got[0].find(P('L', 'S') + C(a_border)), Bytes::npos) << l.what;
    EXPECT_EQ(show_bytes(got[0]), show_bytes(got[1])) << l.what;
  }
}

// A text of the control file that holds a colour code's bytes is packed as
// the writer packs it, the code taking the byte after it for its colour.
TEST_F(CallersReportTest, AControlFileTextHoldingACodeIsPackedAsTheWriterPacksIt) {
  // The code stands at the start of the cell, after a letter, and as a row of 0x16 bytes that
  // could pass for a run. In the first two the first blank of the padding is taken as the code's
  // colour, so the blanks cannot all be counted as one run.
  for (const char* local : {"\x16\x01", "L\x16\x01", "\x16\x16\x16\x16\x16"}) {
    set_text_field(config.local, sizeof config.local, local);
    columns({{5, 9}});
    CallerRecord r = caller("Ann Lee", "Leeds");
    // Baud 0 is what brings the configured text for local calls into the cell.
    r.baud = 0;
    std::string text = local;
    text.resize(9, ' ');
    const Bytes want = one_cell_row(a_baud, text);
    EXPECT_EQ(show_bytes(listed_rows(r)), show_bytes(want)) << show_bytes(local);
  }
}

// The rows of a callers file of `n` records, one per line: five frame lines
// above the rows and two below (one page).
size_t rows_in(const Bytes& file) {
  size_t lines = 0;
  for (size_t p = file.find(crlf); p != Bytes::npos; p = file.find(crlf, p + 2)) ++lines;
  // Holds for a whole report on a single page, so callerlines must be 0; with less than the seven
  // frame lines the unsigned result would wrap round.
  return lines - 7;
}

// The read function put in place below captures nothing, so the case at work reaches it through
// these variables. They are set anew before each report.
const char* changed_path = nullptr;
int64_t changed_size = 0;
int reads_seen = 0;

// A callers file that another node cuts or adds to while the list is read:
// the list takes the whole records the file holds as they come, and ends
// whole.
TEST_F(CallersReportTest, ACallersFileThatChangesWhileReadIsListedToItsEnd) {
  columns({{1, -5}, {2, 20}});
  struct Case {
    const char* what;
    int64_t size_then;  // after the first read
    size_t rows;
  };
  // The records at 240 bytes apiece: 1500 * 240 + 100 = 360100 bytes hold 1500 whole ones and the
  // rest is dropped. When the file grows, resize_file fills it with zero bytes; a zero record has
  // times 0, not 1, so it is no new user and is listed like the others.
  const Case cases[] = {
      {"cut to 1000 records", 1000 * 240, 1000},
      {"cut inside a record", 1500 * 240 + 100, 1500},
      {"grown by 500 records", 2500 * 240, 2500},
  };
  for (const Case& c : cases) {
    std::vector<CallerRecord> rs(2000, caller("Some Caller", "Some Town"));
    ASSERT_TRUE(write_file("tarvex.dat", records(rs)));
    changed_path = "tarvex.dat";
    changed_size = c.size_then;
    reads_seen = 0;
    platform.read_file = [](int fd, void* buf, uint64_t n) {
      // The size changes just before the second read, when the first block has already been taken
      // at the old size. The case that cuts to 1000 records therefore needs a first block of no
      // more than 240000 bytes.
      if (++reads_seen == 2) std::filesystem::resize_file(changed_path, static_cast<uintmax_t>(changed_size));
      return native_platform().read_file(fd, buf, n);
    };
    write_callers_report(config, colours, "out/", "tarvex.dat", 6);
    // The platform table is shared, so the native function goes back before the result is read and
    // before the next case writes its file.
    platform.read_file = native_platform().read_file;
    const Bytes got = read_file("out/tx_today.bbs");
    EXPECT_EQ(rows_in(got), c.rows) << c.what;
    const Bytes close = C(3) + C(a_enter) + "\x01" + C(a_reset);
    ASSERT_GE(got.size(), close.size());
    EXPECT_EQ(got.substr(got.size() - close.size()), close) << c.what;
  }
}

int writes_seen = 0;
int writes_after_failure = 0;

// A write that fails after blocks of the list went out leaves the old list
// as it was and no new file beside it; nothing more is written after it.
TEST_F(CallersReportTest, AWriteFailingInTheMiddleLeavesTheOldList) {
  columns({{1, -5}, {2, 20}, {3, 20}});
  // Five thousand rows are enough to go out in several blocks, so there is a third write to fail.
  std::vector<CallerRecord> rs(5000, caller("Some Caller", "Some Town"));
  ASSERT_TRUE(write_file("tarvex.dat", records(rs)));
  ASSERT_TRUE(write_file("out/tx_today.bbs", "the list of this morning"));
  writes_seen = writes_after_failure = 0;
  platform.write_file = [](int fd, const void* buf, uint64_t n) -> int64_t {
    ++writes_seen;
    // The third write reports failure without writing, after two blocks have really reached the
    // disk. Calls after it are still passed on but counted, so a report that carried on would be
    // noticed.
    if (writes_seen == 3) return -1;
    if (writes_seen > 3) ++writes_after_failure;
    return native_platform().write_file(fd, buf, n);
  };
  write_callers_report(config, colours, "out/", "tarvex.dat", 6);
  platform.write_file = native_platform().write_file;
  // Exactly three shows both that the failure was reached and that it ended the writing.
  EXPECT_EQ(writes_seen, 3);
  EXPECT_EQ(writes_after_failure, 0);
  EXPECT_EQ(read_file("out/tx_today.bbs"), "the list of this morning");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("out"))
    names.push_back(e.path().filename().string());
  // The old list must be the one file in the directory: the blocks already written went to another
  // file, and that one has to be gone.
  EXPECT_EQ(names, std::vector<std::string>{"tx_today.bbs"});
}

}  // namespace
}  // namespace tarvex
