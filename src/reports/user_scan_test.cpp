#include "reports/user_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "config/config_record.h"
#include "io/console.h"
#include "log/log_writer.h"
#include "records/user_record.h"
#include "test_support.h"

namespace tarvex {
namespace {

using test::Bytes;

// Fields of the packed ConfigRecord, copied out for comparing.
int32_t value(int32_t field) { return field; }
using test::show_bytes;

struct User {
  std::string name;
  uint16_t times = 5;
  uint32_t up = 0;
  uint32_t down = 0;
  std::string alias = "";
  int16_t priv = 2;
  uint8_t flags = 0;
  uint32_t keys = 0;
};

Bytes record_bytes(const User& u) {
  UserRecord r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.name, u.name.data(), std::min(u.name.size(), sizeof r.name));
  std::memcpy(r.alias, u.alias.data(), std::min(u.alias.size(), sizeof r.alias));
  r.times = u.times;
  r.priv = u.priv;
  r.user_flags = u.flags;
  r.keys = u.keys;
  r.up_kb = u.up;
  r.down_kb = u.down;
  return Bytes(reinterpret_cast<const char*>(&r), sizeof r);
}

// Record 0 carries the stride; every record occupies `stride` bytes (a
// 240-byte block cut short, or padded with 0xEE that nothing may read).
Bytes user_file(const std::vector<User>& users, uint8_t reclen_div20 = 12) {
  const size_t stride = reclen_div20 ? reclen_div20 * 20u : 180u;
  auto fit = [&](Bytes b) {
    b.resize(std::max(b.size(), stride), '\xEE');
    b.resize(stride);
    return b;
  };
  Bytes rec0(user_record_size, '\0');
  rec0[161] = static_cast<char>(reclen_div20);
  Bytes out = fit(rec0);
  for (const User& u : users) out += fit(record_bytes(u));
  return out;
}

// The file as a caller sees it: repeat codes expanded, colour codes left
// out, split at CR LF.
std::vector<std::string> screen_lines(const Bytes& b) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < b.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(b[i]);
    if (c == 0x16 && i + 2 < b.size() && b[i + 1] == 0x01) {
      i += 2;
      if (b[i] == 0x10 && i + 1 < b.size() && static_cast<unsigned char>(b[i + 1]) == 0x90) ++i;
    } else if (c == 0x19 && i + 2 < b.size()) {
      lines.back().append(static_cast<unsigned char>(b[i + 2]), b[i + 1]);
      i += 2;
    } else if (c == '\r' && i + 1 < b.size() && b[i + 1] == '\n') {
      lines.emplace_back();
      ++i;
    } else {
      lines.back().push_back(static_cast<char>(c));
    }
  }
  return lines;
}

// The twenty entries of a top list without real-name rows, each without
// its place number and trailing pad.
std::vector<std::string> entries(const Bytes& file) {
  std::vector<std::string> lines = screen_lines(file);
  std::vector<std::string> out(20);
  if (lines.size() < 15) return out;
  for (int i = 0; i < 10; ++i) {
    const std::string& row = lines[5 + i];
    size_t bar1 = row.find('\xB3', 1), bar2 = row.find('\xB3', bar1 + 1);
    if (bar1 == std::string::npos || bar2 == std::string::npos) continue;
    auto cut = [](std::string s) {
      s = s.substr(4);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return s;
    };
    out[i] = cut(row.substr(1, bar1 - 1));
    out[i + 10] = cut(row.substr(bar1 + 1, bar2 - bar1 - 1));
  }
  return out;
}

std::string dotted(const std::string& name, int dots, const std::string& value) {
  return name + " " + std::string(static_cast<size_t>(dots), '.') + value;
}

// A value column of the totals page: 14 or 12 characters, the text
// right-aligned before one blank.
std::string wide(const std::string& text) { return std::string(13 - text.size(), ' ') + text + " "; }
std::string narrow(const std::string& text) { return std::string(11 - text.size(), ' ') + text + " "; }

const std::string empty_entry = dotted("", 29, " 0");

std::string console_text;
void capture_console(int, const void* buf, uint64_t n) {
  console_text.append(static_cast<const char*>(buf), static_cast<size_t>(n));
}

class UserScanTest : public test::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    test::set_fake_clock(1995, 3, 5, 12, 0, 0);
    console_text.clear();
    platform.console_write = capture_console;
    // Bytes as they are, even when the tests run on a terminal.
    platform.console_text = [](int) { return ConsoleText::bytes; };
    platform.console_is_terminal = [](int) { return false; };
    configure();
  }
  void configure() {
    std::memset(&config, 0, sizeof config);
    for (int i = 0; i < colour_count; ++i) colours[i] = static_cast<uint16_t>(0x20 + i);
    set_text_field(config.bbsname, sizeof config.bbsname, "Test BBS");
    std::memset(config.namemask, '*', 20);
    // Pairs nobody matches, unless a test says otherwise.
    config.repprivilnolista = {12, 0};
    config.repprivilmaskeda = {12, 0};
    config.repprivilhidden = {12, 0};
    config.repprivilnolistb = {-2, 0};
    config.repprivilmaskedb = {-2, 0};
    config.repprivilshowrealname = {no_level, 0};
  }
  void scan(const std::vector<User>& users, const std::vector<User>& old_users = {}) {
    ASSERT_TRUE(test::write_file("USER.BBS", user_file(users)));
    if (old_users.empty()) {
      scan_users(config, colours, "USER.BBS", "");
    } else {
      ASSERT_TRUE(test::write_file("OLD.BBS", user_file(old_users)));
      scan_users(config, colours, "USER.BBS;OLD.BBS", "");
    }
  }
  static std::vector<std::string> list(const char* file) { return entries(test::read_file(file)); }
  static std::string sys_line(size_t n) {
    std::vector<std::string> lines = screen_lines(test::read_file("tx_sys.bbs"));
    return n < lines.size() ? lines[n] : "";
  }
};

TEST_F(UserScanTest, EqualValuesKeepFileOrderAndATieWithEntry19StaysOut) {
  std::vector<User> users;
  users.push_back({"First", 50});
  users.push_back({"Second", 50});
  for (int i = 3; i <= 20; ++i) users.push_back({"User" + std::to_string(i), static_cast<uint16_t>(51 - i)});
  users.push_back({"Late", 31});  // equal to entry 19 (User20)
  scan(users);

  std::vector<std::string> calls = list("tx_calls.bbs");
  EXPECT_EQ(calls[0], dotted(" First", 22, " 50"));
  EXPECT_EQ(calls[1], dotted(" Second", 21, " 50"));
  EXPECT_EQ(calls[2], dotted(" User3", 22, " 48"));
  EXPECT_EQ(calls[19], dotted(" User20", 21, " 31"));
  for (const std::string& e : calls) EXPECT_EQ(e.find("Late"), std::string::npos) << e;
}

TEST_F(UserScanTest, RatioListsAndTheirFormats) {
  scan({{"Leech", 5, 0, 500}, {"Giver", 5, 10, 0}, {"Fair", 5, 2, 3}});

  std::vector<std::string> worst = list("tx_wrati.bbs");
  EXPECT_EQ(worst[0], dotted(" Leech", 19, " 500:1"));
  EXPECT_EQ(worst[1], dotted(" Fair", 22, " 1:1"));
  EXPECT_EQ(worst[2], dotted("", 27, " 0:1"));  // Giver's ratio 0 does not beat 0

  std::vector<std::string> best = list("tx_brati.bbs");
  EXPECT_EQ(best[0], dotted(" Fair", 18, " 1.500:1"));
  EXPECT_EQ(best[1], dotted(" Leech", 15, " 500.000:1"));
  // Nothing downloaded: never in the best list; empty places keep the start.
  EXPECT_EQ(best[2], dotted("", 18, " 999999.999:1"));
  EXPECT_EQ(best[19], dotted("", 18, " 999999.999:1"));
}

TEST_F(UserScanTest, FewUsersLeaveEmptyPlacesAndLongNamesAreCut) {
  // 19 characters and the marker make 20: value 12345 leaves 5 dots.
  scan({{"Nineteen Characters", 5, 12345}, {"Abcdefghijklmnopqrstuvwxyz", 5, 7}});
  std::vector<std::string> up = list("tx_kuls.bbs");
  EXPECT_EQ(up[0], dotted(" Nineteen Characters", 5, " 12345"));
  EXPECT_EQ(up[1], dotted(" Abcdefghijklmnopqrs", 9, " 7"));
  for (int i = 2; i < 20; ++i) EXPECT_EQ(up[i], empty_entry) << i;
  EXPECT_EQ(list("tx_kdls.bbs")[0], empty_entry);
}

TEST_F(UserScanTest, SecondFileUsersAreMarkedAndCountedInactive) {
  scan({{"Alpha", 9, 100}, {"Beta", 3, 50}}, {{"Gamma", 20, 70}});
  std::vector<std::string> calls = list("tx_calls.bbs");
  EXPECT_EQ(calls[0], dotted("+Gamma", 22, " 20"));
  EXPECT_EQ(calls[1], dotted(" Alpha", 23, " 9"));
  EXPECT_EQ(list("tx_kuls.bbs")[1], dotted("+Gamma", 22, " 70"));

  EXPECT_EQ(sys_line(13), "\xB3 Users         \xB3" + wide("3") + "\xB3 Active: " + narrow("2") +
                              " InActive: " + narrow("1") + "\xB3\xB0\xB0");
  EXPECT_EQ(value(config.stats_base1), 0);  // a baseline of 0 stays: the totals are above it
  EXPECT_EQ(sys_line(5), "\xB3 Calls         \xB3" + wide("32") + "\xB3" + wide("32.0") + "\xB3" +
                             wide("224.0") + "\xB3" + wide("960.0") + "\xB3\xB0\xB0");
}

struct ListingCase {
  const char* what;
  uint16_t repflags;
  PrivKeys pair;
  int rule;  // 0 nolista, 1 nolistb, 2 maskeda, 3 maskedb, 4 hidden
  User user;
  std::string want;  // entry 0 of the callers list; empty: left out
};

TEST_F(UserScanTest, ListingRulesMasksAndHiddenNames) {
  const std::string masked = " " + std::string(19, '*');
  const std::string masked_entry = dotted(masked, 9, " 9");
  const std::string named = dotted(" Zed", 25, " 9");
  const uint32_t key_a = 1u << 8;
  const ListingCase cases[] = {
      {"new user left out", 0, {12, 0}, 0, {"Zed", 1}, ""},
      {"new user listed on request", opt_listnewusers, {12, 0}, 0, {"Zed", 1}, dotted(" Zed", 25, " 1")},
      {"nolista at or above", 0, {2, 0}, 0, {"Zed", 9, 0, 0, "", 2}, ""},
      {"nolista key missing", 0, {2, key_a}, 0, {"Zed", 9, 0, 0, "", 2}, named},
      {"nolista with key", 0, {2, key_a}, 0, {"Zed", 9, 0, 0, "", 2, 0, key_a | 1}, ""},
      {"nolista any privilege", 0, {no_level, 0}, 0, {"Zed", 9, 0, 0, "", -2}, ""},
      {"nolistb below", 0, {3, 0}, 1, {"Zed", 9, 0, 0, "", 2}, ""},
      {"nolistb not below", 0, {2, 0}, 1, {"Zed", 9, 0, 0, "", 2}, named},
      {"maskeda masked", opt_usenamemask, {10, 0}, 2, {"Zed", 9, 0, 0, "", 10}, masked_entry},
      {"maskeda without mask option", 0, {10, 0}, 2, {"Zed", 9, 0, 0, "", 10}, ""},
      {"maskedb masked", opt_usenamemask, {0, 0}, 3, {"Zed", 9, 0, 0, "", -1}, masked_entry},
      {"hidden, hidden names on, mask on",
       opt_usehiddennames | opt_usenamemask,
       {no_level, 0},
       4,
       {"Zed", 9, 0, 0, "", 2, user_hidden_flag},
       masked_entry},
      {"hidden, hidden names on, mask off",
       opt_usehiddennames,
       {no_level, 0},
       4,
       {"Zed", 9, 0, 0, "", 2, user_hidden_flag},
       ""},
      {"hidden, hidden names off",
       opt_usenamemask,
       {no_level, 0},
       4,
       {"Zed", 9, 0, 0, "", 2, user_hidden_flag},
       named},
      {"hidden privilege but no flag", opt_usehiddennames, {no_level, 0}, 4, {"Zed", 9}, named},
      {"alias shown", opt_usealias, {12, 0}, 0, {"Zed", 9, 0, 0, "Zorro"}, dotted(" Zorro", 23, " 9")},
      {"one-letter alias ignored", opt_usealias, {12, 0}, 0, {"Zed", 9, 0, 0, "Z"}, named},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.what);
    configure();
    config.repflags = c.repflags;
    PrivKeys* rules[] = {&config.repprivilnolista, &config.repprivilnolistb, &config.repprivilmaskeda,
                         &config.repprivilmaskedb, &config.repprivilhidden};
    *rules[c.rule] = c.pair;
    scan({c.user});
    EXPECT_EQ(list("tx_calls.bbs")[0], c.want.empty() ? empty_entry : c.want);
    EXPECT_EQ(sys_line(13).substr(0, 31), "\xB3 Users         \xB3" + wide("1"));  // counted all the same
  }
}

TEST_F(UserScanTest, MaskedEntryShowsInTheHiddenNameColour) {
  config.repflags = opt_usenamemask;
  config.repprivilmaskeda = {10, 0};
  scan({{"Sysop", 9, 0, 0, "", 10}, {"Plain", 8}});
  const Bytes f = test::read_file("tx_calls.bbs");
  const Bytes hidden = Bytes("\x16\x01") + static_cast<char>(0x20 + colour::rephiddenname) + " ";
  const Bytes plain = Bytes("\x16\x01") + static_cast<char>(0x20 + colour::repname) + " Plain";
  EXPECT_NE(f.find(hidden + "\x19*\x13"), std::string::npos) << show_bytes(f);
  EXPECT_NE(f.find(plain), std::string::npos) << show_bytes(f);
}

TEST_F(UserScanTest, RealNameRowsForAliasesAndMaskedEntries) {
  config.repflags = opt_usealias;
  config.repprivilshowrealname = {2, 0};  // normal: letter N
  scan({{"Anna", 30}, {"Bert", 20}, {"Carl Real", 10, 0, 0, "Shadow"}});
  const Bytes f = test::read_file("tx_calls.bbs");
  std::vector<std::string> lines = screen_lines(f);
  ASSERT_GE(lines.size(), 17u);
  EXPECT_EQ(lines[5].substr(0, 5), "\xB3  1 ");  // rows 1 and 2 once, without codes
  EXPECT_EQ(lines[6].substr(0, 5), "\xB3  2 ");
  EXPECT_EQ(lines[7].substr(0, 6),
            "\x10"
            "BN\x10"
            "XN");
  EXPECT_EQ(lines[7].substr(6, 38), "\xB3  3 " + dotted(" Shadow", 21, " 10") + " ");
  EXPECT_EQ(lines[8].substr(0, 3),
            "\x10"
            "LN");
  EXPECT_EQ(lines[8].substr(3, 38), "\xB3  3 " + dotted(" Carl Real", 18, " 10") + " ");
  EXPECT_EQ(lines[9].substr(0, 5), "\xB3  4 ");
  EXPECT_EQ(std::count(f.begin(), f.end(), '\x10'), 3);

  for (int16_t p : {no_level, int16_t{11}}) {
    config.repprivilshowrealname = {p, 0};
    scan({{"Carl Real", 10, 0, 0, "Shadow"}});
    const Bytes g = test::read_file("tx_calls.bbs");
    EXPECT_EQ(g.find('\x10'), std::string::npos) << p;
    EXPECT_EQ(entries(g)[0], dotted(" Shadow", 21, " 10"));
  }
}

struct StrideCase {
  uint8_t reclen_div20;
  size_t stride;
};

TEST_F(UserScanTest, StrideComesFromRecordZero) {
  for (StrideCase c : {StrideCase{9, 180}, StrideCase{12, 240}, StrideCase{0, 180}, StrideCase{23, 460}}) {
    SCOPED_TRACE(c.stride);
    Bytes file = user_file({{"One", 11}, {"Two", 22}, {"Three", 33}}, c.reclen_div20);
    ASSERT_EQ(file.size(), 4 * c.stride);
    ASSERT_TRUE(test::write_file("USER.BBS", file));
    console_text.clear();
    scan_users(config, colours, "USER.BBS", "");
    std::vector<std::string> calls = list("tx_calls.bbs");
    EXPECT_EQ(calls[0], dotted(" Three", 22, " 33"));
    EXPECT_EQ(calls[1], dotted(" Two", 24, " 22"));
    EXPECT_EQ(calls[2], dotted(" One", 24, " 11"));
    EXPECT_EQ(calls[3], empty_entry);
    EXPECT_NE(console_text.find("\b\b\b\b\b\b\b\b     4]\n"), std::string::npos) << show_bytes(console_text);
    EXPECT_EQ(sys_line(13).substr(0, 31), "\xB3 Users         \xB3" + wide("3"));
  }
}

// Files of many records are read in windows of the stream's buffer: no
// record may be lost or counted twice where one window ends and the next
// begins, whatever the stride.
TEST_F(UserScanTest, EveryRecordOfAFileManyBuffersLongCountsOnce) {
  for (StrideCase c : {StrideCase{9, 180}, StrideCase{12, 240}, StrideCase{23, 460}, StrideCase{255, 5100}}) {
    SCOPED_TRACE(c.stride);
    const int users = c.stride > 1000 ? 60 : 1500;  // some 300 KB
    std::vector<User> all;
    for (int i = 1; i <= users; ++i)
      all.push_back({"User " + std::to_string(i), static_cast<uint16_t>(i + 2)});
    ASSERT_TRUE(test::write_file("USER.BBS", user_file(all, c.reclen_div20)));
    scan_users(config, colours, "USER.BBS", "");
    std::vector<std::string> calls = list("tx_calls.bbs");
    for (int k = 0; k < 20; ++k) {
      const std::string name = " User " + std::to_string(users - k);
      const std::string times = std::string(" ").append(std::to_string(users - k + 2));
      EXPECT_EQ(calls[static_cast<size_t>(k)],
                dotted(name, static_cast<int>(31 - name.size() - times.size()), times));
    }
    // 3 + 4 + ... + (users + 2), written with thousands separators.
    const long sum = static_cast<long>(users) * (users + 5) / 2;
    const std::string sum_text = users == 60 ? "1,950" : "1,128,750";
    ASSERT_EQ(sum, users == 60 ? 1950 : 1128750);
    EXPECT_EQ(sys_line(5).substr(0, 31), "\xB3 Calls         \xB3" + wide(sum_text));
    EXPECT_EQ(sys_line(13).substr(0, 31), "\xB3 Users         \xB3" + wide(users == 60 ? "60" : "1,500"));
  }
}

// Views the platform granted: the mapped cases must use them.
int views_mapped = 0;
const void* counting_map(int fd, int64_t offset, uint64_t size) {
  const void* view = native_platform().map_file(fd, offset, size);
  if (view) ++views_mapped;
  return view;
}

// Every report the scan wrote, by file name.
std::map<std::string, Bytes> reports() {
  std::map<std::string, Bytes> out;
  for (const auto& e : std::filesystem::directory_iterator("."))
    if (e.path().filename().string().rfind("tx_", 0) == 0)
      out[e.path().filename().string()] = test::read_file(e.path().filename().string());
  return out;
}

// The calls of file_size so far, and where the user file is cut at the
// third (the second view of the scan): before the size is taken, or right
// after, so that the view is mapped over bytes the file no longer has.
int size_calls = 0;
int64_t cut_to = 0;
bool cut_after_size = false;
int64_t cutting_size(int fd) {
  if (++size_calls == 3) {
    const int64_t before = native_platform().file_size(fd);
    std::filesystem::resize_file("USER.BBS", static_cast<uintmax_t>(cut_to));
    if (cut_after_size) return before;
  }
  return native_platform().file_size(fd);
}

// The records come from views of the mapped file, and from reads where it
// cannot be mapped or where it shrank under a view: the reports are the
// same byte for byte as those of reading the file as it is at the end.
TEST_F(UserScanTest, MappedViewsReadsAndAShrinkingFileGiveTheSameReports) {
  std::vector<User> all;
  for (int i = 1; i <= 7000; ++i)  // 3.2 MB: two views
    all.push_back({"User " + std::to_string(i), static_cast<uint16_t>(i % 4000 + 2),
                   static_cast<uint32_t>(i * 37 % 9001), static_cast<uint32_t>(i * 101 % 7919)});
  const Bytes whole = user_file(all, 23);
  const int64_t cut = 2560 * 1024 + 100;  // within the second view, a record cut short
  struct Case {
    const char* what;
    bool map;
    int64_t cut;  // 0: the file stays whole
    bool cut_after_size;
  } cases[] = {
      {"mapped", true, 0, false},
      {"shrinks before a view", true, cut, false},
      {"shrinks under a view", true, cut, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // What reading alone makes of the file as it ends up.
    platform = native_platform();
    platform.console_write = capture_console;
    platform.console_text = [](int) { return ConsoleText::bytes; };
    platform.console_is_terminal = [](int) { return false; };
    platform.map_file = [](int, int64_t, uint64_t) -> const void* { return nullptr; };
    ASSERT_TRUE(test::write_file("USER.BBS", c.cut ? whole.substr(0, static_cast<size_t>(c.cut)) : whole));
    configure();
    scan_users(config, colours, "USER.BBS", "");
    const std::map<std::string, Bytes> want = reports();
    const int32_t want_calls = config.stats_base1;
    ASSERT_EQ(want.size(), 6u);

    platform.map_file = counting_map;
    views_mapped = 0;
    size_calls = 0;
    cut_to = c.cut;
    cut_after_size = c.cut_after_size;
    if (c.cut) platform.file_size = cutting_size;
    const uint64_t faults = platform.map_faults();
    ASSERT_TRUE(test::write_file("USER.BBS", whole));
    configure();
    scan_users(config, colours, "USER.BBS", "");
    EXPECT_EQ(value(config.stats_base1), want_calls);
    EXPECT_TRUE(reports() == want);
    EXPECT_GE(views_mapped, 1);  // the first view at least
    if (c.cut) {
      EXPECT_GE(size_calls, 3);
    }
#ifndef _WIN32
    // Windows refuses a view past the file's end; POSIX maps it, and the
    // pages it lost are what the scan must have noticed.
    if (c.cut_after_size) {
      EXPECT_GT(platform.map_faults(), faults);
    }
#else
    static_cast<void>(faults);
#endif
  }
}

TEST_F(UserScanTest, ShortLastRecordCountsWithMissingBytesZero) {
  Bytes file = user_file({{"Full", 4, 1000, 2000}, {"Short", 6, 30, 40}});
  file.resize(file.size() - 100);  // the last record ends at byte 140: no up or down
  ASSERT_TRUE(test::write_file("USER.BBS", file));
  scan_users(config, colours, "USER.BBS", "");
  EXPECT_EQ(list("tx_calls.bbs")[0], dotted(" Short", 23, " 6"));
  EXPECT_EQ(sys_line(5).substr(0, 31), "\xB3 Calls         \xB3" + wide("10"));
  EXPECT_EQ(sys_line(9).substr(0, 31), "\xB3 Uploads (Kb)  \xB3" + wide("1,000"));
  EXPECT_EQ(sys_line(7).substr(0, 31), "\xB3 Downloads(Kb) \xB3" + wide("2,000"));

  ASSERT_TRUE(test::write_file("USER.BBS", Bytes(100, '\0')));
  console_text.clear();
  scan_users(config, colours, "USER.BBS", "");
  EXPECT_NE(console_text.find("\b\b\b\b\b\b\b\b     1]\n"), std::string::npos) << show_bytes(console_text);
  EXPECT_EQ(sys_line(13).substr(0, 31), "\xB3 Users         \xB3" + wide("0"));
}

// The stride of record 0 against the file size: one warning for a file of
// other records (an unpacked 468-byte build) or one cut short, none for a
// whole file; the scan goes on either way.
TEST_F(UserScanTest, FileSizeNotAWholeNumberOfRecordsIsWarnedOnce) {
  auto of_stride = [](size_t users, size_t stride, uint8_t byte161) {
    Bytes f(users * stride, '\0');
    f[161] = static_cast<char>(byte161);
    for (size_t k = 1; k < users; ++k) f[k * stride + 128] = 3;  // times called
    return f;
  };
  Bytes cut = of_stride(4, 460, 23);
  cut.resize(cut.size() - 10);
  struct Case {
    const char* what;
    Bytes file;
    const char* warning;  // nullptr: none
  } cases[] = {
      {"460-byte records", of_stride(4, 460, 23), nullptr},
      {"240-byte records", of_stride(3, 240, 12), nullptr},
      {"the sysop alone", of_stride(1, 460, 23), nullptr},
      {"468-byte records, byte 161 in the phone number", of_stride(3, 468, 0),
       "User file [USER.BBS] is 1404 bytes, not a whole number of 180-byte records (byte 161 is 0): "
       "the records may be read wrong."},
      {"last record cut short", cut,
       "User file [USER.BBS] is 1830 bytes, not a whole number of 460-byte records (byte 161 is 23): "
       "the records may be read wrong."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("scan.log");
    ASSERT_NE(log_open(&run_log, "scan.log", "TVX ", 0, 9, "!+?*$-#: "), nullptr);
    ASSERT_TRUE(test::write_file("USER.BBS", c.file));
    scan_users(config, colours, "USER.BBS", "");
    log_close(&run_log);
    const std::string log = test::read_file("scan.log");
    if (!c.warning) {
      EXPECT_EQ(log.find("User file"), std::string::npos) << log;
    } else {
      const size_t at = log.find(c.warning);
      EXPECT_NE(at, std::string::npos) << log;
      EXPECT_EQ(log.substr(0, 2), "? ") << log;  // a warning, the scan's first line
      EXPECT_EQ(log.find("User file", at + 1), std::string::npos) << "warned twice: " << log;
    }
    EXPECT_FALSE(test::read_file("tx_sys.bbs").empty());  // the reports are written all the same
  }
}

TEST_F(UserScanTest, ConsoleProgressEvery32ndRecord) {
  std::vector<User> users(40, User{"X", 2});
  scan(users);
  const std::string want =
      "\r\xFE Reading users [USER.BBS] ... [     1] \b\b\b\b\b\b\b\b    32] \b\b\b\b\b\b\b\b    41]\n"
      "\n\xFE Generating files ...\n";
  EXPECT_EQ(console_text.substr(0, want.size()), want) << show_bytes(console_text);
}

TEST_F(UserScanTest, FirstRunSavesBaselinesAndShowsZeroRows) {
  config.stats_base1 = -1;
  config.stats_since = {0, 0};
  scan({{"Alpha", 9, 100, 300}, {"Beta", 3, 50, 0}});
  EXPECT_EQ(value(config.stats_base1), 12);
  EXPECT_EQ(value(config.stats_base2), 300);
  EXPECT_EQ(value(config.stats_base3), 150);
  EXPECT_EQ(value(config.stats_since.day), day_number(1995, 3, 5));
  EXPECT_EQ(value(config.stats_since.secs), 12 * 3600);
  EXPECT_NE(console_text.find("! First run! Saving current statistics...\n"), std::string::npos);
  const std::string zeros = "\xB3" + wide("0") + "\xB3" + wide("0.0") + "\xB3" + wide("0.0") + "\xB3" +
                            wide("0.0") + "\xB3\xB0\xB0";
  EXPECT_EQ(sys_line(5), "\xB3 Calls         " + zeros);
  EXPECT_EQ(sys_line(7), "\xB3 Downloads(Kb) " + zeros);
  EXPECT_EQ(sys_line(9), "\xB3 Uploads (Kb)  " + zeros);
  EXPECT_EQ(sys_line(3).substr(0, 16), "\xB3* From  5/03/95");

  // Later runs only lower them.
  scan({{"Alpha", 19, 100, 200}, {"Beta", 3, 50, 0}});
  EXPECT_EQ(value(config.stats_base1), 12);
  EXPECT_EQ(value(config.stats_base2), 200);
  EXPECT_EQ(value(config.stats_base3), 150);
  EXPECT_EQ(sys_line(5).substr(0, 31), "\xB3 Calls         \xB3" + wide("10"));
  EXPECT_EQ(sys_line(7), "\xB3 Downloads(Kb) " + zeros);
}

TEST_F(UserScanTest, BaselinesAreLoweredAndSavedEvenWithoutReports) {
  // The output directory is missing: only the scan itself sets baselines.
  // 0x80000000 and up are large baselines, not negative ones.
  config.stats_base2 = static_cast<int32_t>(0x90000000u);
  config.stats_base3 = 5000;
  ASSERT_TRUE(test::write_file("USER.BBS", user_file({{"Alpha", 9, 100, 300}})));
  scan_users(config, colours, "USER.BBS", "missing/");
  EXPECT_EQ(value(config.stats_base1), 0);
  EXPECT_EQ(value(config.stats_base2), 300);
  EXPECT_EQ(value(config.stats_base3), 100);

  config.stats_base1 = -1;
  scan_users(config, colours, "USER.BBS", "missing/");
  EXPECT_EQ(value(config.stats_base1), 9);
  EXPECT_EQ(value(config.stats_since.day), day_number(1995, 3, 5));
}

TEST_F(UserScanTest, UnreadableFileEndsTheScanWithoutReports) {
  config.stats_base1 = -1;
  ASSERT_TRUE(test::write_file("USER.BBS", user_file({{"Alpha", 9}})));
  scan_users(config, colours, "USER.BBS;MISSING.BBS", "");
  EXPECT_FALSE(test::file_exists("tx_kuls.bbs"));
  EXPECT_FALSE(test::file_exists("tx_sys.bbs"));
  EXPECT_EQ(value(config.stats_base1), -1);
  EXPECT_NE(console_text.find("! Error - cannot open user file! [MISSING.BBS]\n"), std::string::npos);
}

}  // namespace
}  // namespace tarvex
