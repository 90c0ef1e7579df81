// Letters a, t and y through the built program: each list goes into the
// output directory, and a callers file that is missing leaves its display
// file as it was while the other lists are written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "records/user_record.h"
#include "test_support.h"

namespace tarvex {
namespace {

using test::Bytes;
using test::show_bytes;

// Runs the built program on a few callers and checks the display files it writes. Two tests store
// a ready state file with write_state, fill the data files with callers_file records and compare
// each list with what one_page builds; the third writes a control file instead, so its settings
// must first pass through the compile. C, R and P make the pieces of the expected text. one_page
// repeats the widths, headings and colours that write_state stores, so the two must change
// together. The colour values all differ, which makes a swapped colour fail the comparison.
constexpr uint8_t a_no = 0x21, a_name = 0x22, a_city = 0x23, a_bbs = 0x31, a_title = 0x32, a_sub = 0x33,
                  a_border = 0x34, a_shadow = 0x35, a_enter = 0x37, a_reset = 0x38;

// The AVATAR colour code: 0x16, 0x01 and then the attribute byte.
Bytes C(uint8_t a) { return Bytes("\x16\x01", 2) + static_cast<char>(a); }
// The AVATAR repeat code takes 3 bytes whatever the count, so a run shorter than 4 is written out:
// R(' ', 9) is 3 bytes, R(' ', 2) two blanks. Keep n from 0 to 255: a negative n becomes a huge
// string size, and a larger one does not fit the count byte.
Bytes R(char c, int n) {
  if (n < 4) return Bytes(static_cast<size_t>(n), c);
  return Bytes("\x19", 1) + c + static_cast<char>(n);
}
const Bytes crlf = "\r\n";
// A Maximus privilege code: 0x10, its kind (B, X or L), the level letter.
Bytes P(char kind, char letter) { return Bytes{'\x10', kind, letter}; }

// Columns no:-3 name:-20 city:13 (36 wide, margin 19), one page, and no
// privilege rule that the test callers meet.  The file is dated after the
// program, so it is used as stored.
void write_state(const std::string& path) {
  uint16_t table[colour_count] = {};
  table[colour::callno] = a_no;
  table[colour::callname] = a_name;
  table[colour::callcity] = a_city;
  table[colour::callbbs] = a_bbs;
  table[colour::calltitle] = a_title;
  table[colour::callsubtitle] = a_sub;
  table[colour::callborder] = a_border;
  table[colour::callshadow] = a_shadow;
  table[colour::pressenter] = a_enter;
  table[colour::resetcolour] = a_reset;

  ConfigRecord rec;
  // The record is stored as raw bytes, so whatever is not set below has to be zero. The zero after
  // the third entry of columns also ends the column list.
  std::memset(&rec, 0, sizeof rec);
  rec.lines = 1;
  rec.usagelines = 18;
  rec.timeout = 0;
  rec.stats_base1 = -1;
  set_text_field(rec.bbsname, sizeof rec.bbsname, "Test BBS");
  // An entry of columns is a column number counted from 1, while widths and headings are indexed
  // from 0: column 2 has its width in widths[1].
  rec.columns[0] = 1;
  // The sign of a width is the alignment: negative puts the text at the right, as in "  #",
  // positive at the left.
  rec.widths[0] = -3;
  rec.columns[1] = 2;
  rec.widths[1] = -20;
  rec.columns[2] = 3;
  rec.widths[2] = 13;
  set_text_field(rec.headings[0], 41, "#");
  set_text_field(rec.headings[1], 41, "Caller");
  set_text_field(rec.headings[2], 41, "From");
  // The rule asks for key bit 31, and callers_file leaves the keys at zero, so no caller can match
  // it.
  const PrivKeys never = {no_level, 0x80000000u};
  rec.callprivilnewb = rec.callprivilnolista = rec.callprivilnolistb = never;
  rec.callprivilmaskeda = rec.callprivilmaskedb = rec.callprivilhidden = never;
  rec.callprivilshowrealname = {no_level, 0};

  // Each part follows its own length, low byte first: 0x0070 is 112 bytes of colours, 0x081A is
  // 2074 bytes of record, and with the two lengths that makes 2190. The explicit 2 is needed
  // because the zero byte would otherwise end the literal.
  Bytes f = Bytes("\x70\x00", 2) + Bytes(reinterpret_cast<const char*>(table), sizeof table);
  f += Bytes("\x1A\x08", 2) + Bytes(reinterpret_cast<const char*>(&rec), sizeof rec);
  ASSERT_EQ(f.size(), 2190u);
  ASSERT_TRUE(test::write_file(path, f));
  ASSERT_TRUE(test::set_mtime(path, static_cast<int64_t>(std::time(nullptr)) + 3600));
}

Bytes callers_file(const std::vector<std::pair<const char*, const char*>>& people) {
  Bytes b;
  for (const auto& [name, city] : people) {
    UserRecord r;
    // Zeroing leaves the alias empty and the keys clear; tests that need either set it in the
    // returned bytes.
    std::memset(&r, 0, sizeof r);
    set_text_field(r.name, sizeof r.name, name);
    set_text_field(r.city, sizeof r.city, city);
    r.times = 9;
    r.priv = 2;
    b.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  return b;
}

// The whole display file of one page listing `rows`, built from the layout.
Bytes one_page(const Bytes& title_cell, const std::vector<std::pair<const char*, const char*>>& rows) {
  // Every framed line starts with this: 19 blanks in colour 3, then the border colour, ready for
  // the frame character.
  const Bytes m = C(3) + R(' ', 19) + C(a_border);
  const Bytes rule = m + "\xC3" + R('\xC4', 36) + "\xB4" + C(a_shadow) + "\xB0\xB0" + crlf;
  const Bytes end = C(a_border) + "\xB3" + C(a_shadow) + "\xB0\xB0" + crlf;
  Bytes b = "\x0C";
  b += m + "\xDA" + R('\xC4', 36) + "\xBF" + crlf;
  // The BBS name cell and the title cell share the 36 columns: " Test BBS" and 9 blanks take 18,
  // and a title such as "Last Callers " behind 5 blanks takes the other 18.
  b +=
      m + "\xB3" + C(a_bbs) + " Test BBS" + R(' ', 9) + C(a_title) + title_cell + C(a_border) + "\xB3" + crlf;
  b += rule;
  // The headings have one colour for the whole line and follow the alignment of their columns: 2
  // blanks before "#", 14 before "Caller", 9 after "From".
  b += m + "\xB3" + C(a_sub) + "  #" + R(' ', 14) + "Caller" + "From" + R(' ', 9) + end;
  b += rule;
  int no = 0;
  for (const auto& [name, city] : rows) {
    // The name is padded in front and the city behind: "Ann Lee" gets 20 - 7 = 13 blanks, "Leeds"
    // 13 - 5 = 8. A name over 20 or a city over 13 letters would make the count negative, which R
    // cannot take.
    const int name_pad = 20 - static_cast<int>(std::strlen(name));
    const int city_pad = 13 - static_cast<int>(std::strlen(city));
    b += m + "\xB3" + C(a_no) + "  " + std::to_string(++no) + C(a_name) + R(' ', name_pad) + name +
         C(a_city) + city + R(' ', city_pad) + end;
  }
  b += m + "\xC0" + R('\xC4', 36) + "\xD9" + C(a_shadow) + "\xB0\xB0" + crlf;
  // The lower shadow ends under the side shadow: 22 + 37 = 59 columns, the same as 19 + 1 + 36 + 1
  // + 2 for a framed line.
  b += C(3) + R(' ', 22) + C(a_shadow) + R('\xB0', 37) + crlf;
  b += C(3) + C(a_enter) + "\x01" + C(a_reset);
  return b;
}

TEST(CallersReportE2E, LettersATYWriteTheirListsAndAMissingFileLeavesItsList) {
  test::TempDir dir;
  const std::string program = test::copy_program(dir.path);
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
  write_state(dir.file("tarvex.cfg"));
  ASSERT_TRUE(
      test::write_file(dir.file("lastcall.dat"), callers_file({{"Ann Lee", "Leeds"}, {"Bob Ray", "York"}})));
  ASSERT_TRUE(test::write_file(dir.file("tarvex2.dat"), callers_file({{"Cy Oakes", "Hull"}})));
  // There is no tarvex.dat, so this text shows whether the program empties or replaces the list
  // before it finds that out.
  ASSERT_TRUE(test::write_file(dir.file("out/tx_today.bbs"), "the list as it was"));

  test::RunOptions opt;
  opt.cwd = dir.path;
  opt.program = program;
  const auto r = test::run_program({"aty", "maint", "USER.BBS", "out/", "/fTVX.LOG", "/l9"}, opt);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;

  // " %-17s" and "%17s " of the titles.
  EXPECT_EQ(show_bytes(test::read_file(dir.file("out/tx_lastc.bbs"))),
            show_bytes(one_page(R(' ', 5) + "Last Callers ", {{"Ann Lee", "Leeds"}, {"Bob Ray", "York"}})));
  EXPECT_EQ(show_bytes(test::read_file(dir.file("out/tx_yeday.bbs"))),
            show_bytes(one_page("Yesterday's Callers ", {{"Cy Oakes", "Hull"}})));
  EXPECT_EQ(test::read_file(dir.file("out/tx_today.bbs")), "the list as it was");

  // The list name is padded, so the dots line up: 12 letters and 9 blanks here, 19 and 2 on the
  // next line.
  EXPECT_NE(r.out.find("\xFE Last Callers         ... Ok.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\xFE Yesterday's Callers  ... Ok.\n"), std::string::npos) << r.out;
  // The list that failed has no console line at all; its only trace is the error in the log.
  EXPECT_EQ(r.out.find("Today's Callers"), std::string::npos) << r.out;
  const Bytes log = test::read_file(dir.file("TVX.LOG"));
  EXPECT_NE(log.find("TVX  Error opening callers file [tarvex.dat].\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("- Last Callers         ... Ok."), std::string::npos) << log;
  EXPECT_NE(log.find("- Yesterday's Callers  ... Ok."), std::string::npos) << log;
}

TEST(CallersReportE2E, UnwritableDisplayFileCostsOnlyThatList) {
  test::TempDir dir;
  const std::string program = test::copy_program(dir.path);
  write_state(dir.file("tarvex.cfg"));
  ASSERT_TRUE(test::write_file(dir.file("lastcall.dat"), callers_file({{"Ann Lee", "Leeds"}})));
  ASSERT_TRUE(test::write_file(dir.file("tarvex2.dat"), callers_file({{"Cy Oakes", "Hull"}})));
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
  // A directory where the last callers' display file should go.
  ASSERT_EQ(mkdir(dir.file("out/tx_lastc.bbs").c_str(), 0755), 0);

  test::RunOptions opt;
  opt.cwd = dir.path;
  opt.program = program;
  const auto r = test::run_program({"ay", "maint", "USER.BBS", "out/", "/fTVX.LOG", "/l9"}, opt);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // The line is begun before the failure, so the title is there but "Ok." must not follow it. The
  // next list still has to come out whole.
  EXPECT_NE(r.out.find("\xFE Last Callers         ... "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Last Callers         ... Ok."), std::string::npos) << r.out;
  EXPECT_EQ(show_bytes(test::read_file(dir.file("out/tx_yeday.bbs"))),
            show_bytes(one_page("Yesterday's Callers ", {{"Cy Oakes", "Hull"}})));
  const Bytes log = test::read_file(dir.file("TVX.LOG"));
  EXPECT_NE(log.find(" on file [out/tx_lastc.bbs]"), std::string::npos) << log;
}

// The settings as a sysop writes them: the compiled layout, colours, masks
// and the real-name rows for sysops reach the list.
TEST(CallersReportE2E, ControlFileSettingsShapeTheList) {
  test::TempDir dir;
  const std::string program = test::copy_program(dir.path);
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
  ASSERT_TRUE(test::write_file(dir.file("tarvex.ctl"),
                               "% callers list\r\n"
                               "bbsname Test_BBS\r\n"
                               "callno # lcyan\r\ncallname Caller yellow\r\ncallcity From lgreen\r\n"
                               "callborder blue\r\ncallshadow grey\r\ncallbbs white\r\ncalltitle brown\r\n"
                               "callsubtitle green\r\ncallrealname lred\r\ncallhiddenname lmagenta\r\n"
                               "pressenter red\r\nresetcolour lgrey\r\n"
                               "calloptions no:-3 name:-20 city:13\r\n"
                               "namemask Hidden_Caller\r\n"
                               "callusealias yes\r\ncallusenamemask yes\r\ncalllistnewusers no\r\n"
                               "callprivilnewb twit\r\ncallprivilnolista hidden\r\ncallprivilnolistb twit\r\n"
                               "callprivilmaskeda /B\r\ncallprivilmaskedb twit\r\ncallprivilhidden hidden\r\n"
                               "callprivilshowrealname sysop\r\ntimeout 0\r\n"));
  Bytes file = callers_file({{"Ann Lee", "Leeds"}, {"Bob Ray", "York"}, {"Nina New", "Nowhere"}});
  // r points into the buffer of `file`, so the string must not grow or be reassigned while the
  // records are edited through it.
  UserRecord* r = reinterpret_cast<UserRecord*>(file.data());
  set_text_field(r[0].alias, sizeof r[0].alias, "Annie");
  r[1].keys = 1u << 9;  // key B
  // With "calllistnewusers no" a caller on the first call is left out, while the 9 calls that
  // callers_file gives keep the others in.
  r[2].times = 1;
  ASSERT_TRUE(test::write_file(dir.file("lastcall.dat"), file));

  test::RunOptions opt;
  opt.cwd = dir.path;
  opt.program = program;
  const auto run = test::run_program({"a", "maint", "USER.BBS", "out/"}, opt);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  const Bytes got = test::read_file(dir.file("out/tx_lastc.bbs"));

  // Unlike in one_page, m already ends with the frame character here, which is why the bottom line
  // below has to cut it off again.
  const Bytes m = C(3) + R(' ', 19) + C(0x01) + "\xB3";
  const Bytes end = C(0x01) + "\xB3" + C(0x08) + "\xB0\xB0" + crlf;
  // The alias replaces the name in the callname colour, 0x0E. Each caller yields two rows with the
  // same number, told apart by the privilege codes in front, whose letter S comes from
  // "callprivilshowrealname sysop".
  const Bytes alias_row = P('B', 'S') + P('X', 'S') + m + C(0x0B) + "  1" + C(0x0E) + R(' ', 15) + "Annie" +
                          C(0x0A) + "Leeds" + R(' ', 8) + end;
  // The city has no colour code of its own in this row: it stays in the callrealname colour, 0x0C.
  const Bytes real_row =
      P('L', 'S') + m + C(0x0B) + "  1" + C(0x0C) + R(' ', 13) + "Ann Lee" + "Leeds" + R(' ', 8) + end;
  // Bob is masked for his key B; sysops see him by name.
  const Bytes masked_row = P('B', 'S') + P('X', 'S') + m + C(0x0B) + "  2" + C(0x0D) + R(' ', 7) +
                           "Hidden Caller" + C(0x0A) + "York" + R(' ', 9) + end;
  const Bytes unmasked_row =
      P('L', 'S') + m + C(0x0B) + "  2" + C(0x0C) + R(' ', 13) + "Bob Ray" + "York" + R(' ', 9) + end;
  const Bytes bottom = m.substr(0, m.size() - 1) + "\xC0";
  // One search for the joined rows also proves their order and that nothing stands between them,
  // and the corner right after them shows that the list ends with Bob.
  EXPECT_NE(got.find(alias_row + real_row + masked_row + unmasked_row + bottom), Bytes::npos)
      << show_bytes(got);
  EXPECT_EQ(got.find("Nina"), Bytes::npos);
  EXPECT_NE(got.find(C(0x0F) + " Test BBS"), Bytes::npos) << show_bytes(got);
}

}  // namespace
}  // namespace tarvex
