// Names and cities that callers chose, with control bytes in them, through
// the built program: every report that shows a name or a city, and the
// log, shows them as plain text, one '?' for each control byte, while the
// callers files keep the bytes as the caller gave them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "config/config_record.h"
#include "config/keyword_table.h"
#include "fixtures/fixtures.h"
#include "records/user_record.h"
#include "test_support.h"

namespace tarvex {
namespace {

using test::Bytes;
using test::show_bytes;

// The text a display file shows: colour codes left out, repeat codes
// spread out.
Bytes visible(const Bytes& b) {
  Bytes out;
  for (size_t i = 0; i < b.size(); ++i) {
    if (b[i] == 0x16 && i + 2 < b.size() && b[i + 1] == 0x01) {
      i += 2;
      if (static_cast<unsigned char>(b[i]) == 0x10 && i + 1 < b.size()) ++i;  // 0x10 0x90
    } else if (b[i] == 0x19 && i + 2 < b.size()) {
      out.append(static_cast<unsigned char>(b[i + 2]), b[i + 1]);
      i += 2;
    } else {
      out.push_back(b[i]);
    }
  }
  return out;
}

Bytes plain(const Bytes& b) {
  Bytes out = b;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

Bytes pad_right(const Bytes& b, size_t width) { return b + Bytes(width - b.size(), ' '); }

// Callers columns name:20 city:18 (text first), no privilege rule that the callers
// meet, top lists that leave nobody out; the day of the state is today's,
// so no new day turns the callers files over.
void write_state(const std::string& path, DayNumber today, bool use_alias) {
  ConfigRecord rec;
  std::memset(&rec, 0, sizeof rec);
  rec.lines = 1;
  rec.usagelines = 18;
  rec.timeout = 0;
  rec.lastcallers = 10;
  rec.stats_base1 = -1;
  rec.last_run = {today, 3600};
  set_text_field(rec.bbsname, sizeof rec.bbsname, "Test BBS");
  rec.columns[0] = column::name;
  rec.widths[column::name - 1] = 20;
  rec.columns[1] = column::city;
  rec.widths[column::city - 1] = 18;
  const PrivKeys never = {no_level, 0x80000000u};
  rec.callprivilnewb = rec.callprivilnolista = rec.callprivilnolistb = never;
  rec.callprivilmaskeda = rec.callprivilmaskedb = rec.callprivilhidden = never;
  rec.repprivilnolista = rec.repprivilnolistb = rec.repprivilmaskeda = rec.repprivilmaskedb = never;
  rec.repprivilhidden = never;
  rec.callprivilshowrealname = rec.repprivilshowrealname = {no_level, 0};
  if (use_alias) rec.callflags = rec.repflags = opt_usealias;
  ColourTable table = {};
  for (uint16_t& c : table) c = 0x07;
  ASSERT_TRUE(fixtures::write_state_file(path, rec, table));
  ASSERT_TRUE(test::set_mtime(path, static_cast<int64_t>(std::time(nullptr)) + 3600));
}

struct Payload {
  const char* what;
  Bytes name;
  Bytes city;
  Bytes alias = "";  // shown instead of the name when given
  Bytes shown() const { return alias.empty() ? name : alias; }
};

TEST(CallerTextE2E, ControlBytesInNamesAndCitiesShowAsPlainTextInEveryReportAndTheLog) {
  const Payload payloads[] = {
      {"screen clear, blink, fake prompt, bells", Bytes("\x0C\x16\x01\x8FHACKED\x01\x07\x07"), "Leeds"},
      {"ANSI clear screen and fake login", "Ann Lee", Bytes("\x1B[2J\x1B[1;31mlogin: ")},
      {"AVATAR repeat codes", Bytes("Bob\x19\x07\xFF\x19\xDB\xFF"), "York"},
      {"privilege and display codes", Bytes("Eve\x10LT\x0B\x06\x0F\x17"), "Hull"},
      {"top-list name", Bytes("\x0CTOP\x16\x01\x8F\x01\x1B[5m"), Bytes("Del\x7F\x08\x09")},
      {"alias", "Fay Ross", "Bath",
       Bytes("\x1B[5m\x07"
             "Fay\x0C")},
  };
  for (const Payload& p : payloads) {
    SCOPED_TRACE(p.what);
    test::TempDir dir;
    const std::string program = test::copy_program(dir.path);
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    write_state(dir.file("tarvex.cfg"), day_number(1995, 3, 5), !p.alias.empty());

    fixtures::UserFields f;
    f.name = p.name;
    f.city = p.city;
    f.alias = p.alias;
    f.times = 9;
    f.minutes = 20;
    f.up_kb = 100;
    f.down_kb = 300;
    f.call = {1995, 3, 5, 9, 0, 0};
    const UserRecord user = fixtures::make_user(f);
    ASSERT_TRUE(fixtures::write_last_user(dir.file("LASTUS01.BBS"), user));
    ASSERT_TRUE(fixtures::write_user_file(dir.file("USER.BBS"), {user}, 12));
    ASSERT_TRUE(fixtures::write_callers_file(dir.file("tarvex2.dat"), {user}));

    test::RunOptions opt;
    opt.cwd = dir.path;
    opt.program = program;
    opt.env = {"TARVEX_NOW=1995-03-05 09:30:00"};
    const auto r = test::run_program(
        {"rtay", "LASTUS01.BBS", "USER.BBS", "out/", "/n1", "/b2400", "/fTVX.LOG", "/l9"}, opt);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    // The callers lists: the name cell and the city cell, side by side.
    const Bytes row = pad_right(plain(p.shown()), 20) + pad_right(plain(p.city), 18);
    for (const char* list : {"tx_today.bbs", "tx_yeday.bbs", "tx_lastc.bbs"}) {
      const Bytes shown = visible(test::read_file(dir.file("out/") + list));
      EXPECT_NE(shown.find("\xB3" + row + "\xB3"), std::string::npos) << list << "\n" << show_bytes(shown);
    }
    // The top lists: marker, name, a blank and the dot leader.
    for (const char* list : {"tx_kuls.bbs", "tx_kdls.bbs", "tx_calls.bbs", "tx_wrati.bbs", "tx_brati.bbs"}) {
      const Bytes shown = visible(test::read_file(dir.file("out/") + list));
      EXPECT_NE(shown.find(" 1  " + plain(p.shown()) + " ."), std::string::npos) << list << "\n"
                                                                                 << show_bytes(shown);
    }
    // Every display file: the only control bytes are the frames' own, and
    // none of the payload's escapes, bells or privilege codes is left.
    for (const char* file : {"tx_today.bbs", "tx_yeday.bbs", "tx_lastc.bbs", "tx_kuls.bbs", "tx_kdls.bbs",
                             "tx_calls.bbs", "tx_wrati.bbs", "tx_brati.bbs"}) {
      const Bytes shown = visible(test::read_file(dir.file("out/") + file));
      for (char c : shown) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool frame = u == 0x0C || u == 0x0D || u == 0x0A || u == 0x01;
        EXPECT_TRUE(frame || !(u < 0x20 || u == 0x7F)) << file << ": byte " << int{u};
      }
    }

    const Bytes log = test::read_file(dir.file("TVX.LOG"));
    EXPECT_NE(log.find("Added user " + plain(p.name) + ".\r\n"), std::string::npos) << show_bytes(log);
    EXPECT_NE(log.find("Added user to last n callers " + plain(p.name) + ".\r\n"), std::string::npos)
        << show_bytes(log);
    for (char c : log) {
      const unsigned char u = static_cast<unsigned char>(c);
      EXPECT_TRUE(u == 0x0D || u == 0x0A || !(u < 0x20 || u == 0x7F)) << "log byte " << int{u};
    }

    // What the callers files keep is what the caller gave.
    const auto today = fixtures::read_callers_file(dir.file("tarvex.dat"));
    ASSERT_EQ(today.size(), 1u);
    EXPECT_EQ(field_text(today[0].name, sizeof today[0].name), p.name);
    EXPECT_EQ(field_text(today[0].city, sizeof today[0].city), p.city);
    EXPECT_EQ(field_text(today[0].alias, sizeof today[0].alias), p.alias);
  }
}

}  // namespace
}  // namespace tarvex
