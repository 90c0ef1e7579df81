// tarvex-view --site: the pages as a browser shows them.  A table of display
// files (every code the writer uses, privilege lines at every level, blink,
// a long callers list) goes into sites, one a privilege, and one headless
// Chromium opens every page at once: the text of each page must be what
// `tarvex-view --text --level` says of its file, and the colour of every
// cell, read back from the page's DOM, what `--cells` says.  Skipped where
// there is no Chromium (scripts/setup installs it).
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "config/control_file.h"
#include "config/state_file.h"
#include "display/display_reader.h"
#include "display/report_file.h"
#include "fixtures/fixtures.h"
#include "platform/cp437.h"
#include "reports/callers_report.h"
#include "test_support.h"

namespace tarvex::test {
namespace {

using namespace std::string_literals;

// Runs the viewer in `cwd`, so file names in `args` are relative to it. The exit code is left for
// the caller to check.
RunResult view(const std::string& cwd, const std::vector<std::string>& args) {
  RunOptions opt;
  opt.cwd = cwd;
  opt.program = TARVEX_VIEW_BINARY;
  return run_program(args, opt);
}

// The first program of the names found on PATH, "" for none.
std::string find_program(const std::vector<std::string>& names) {
#ifdef _WIN32
  static_cast<void>(names);
  return "";  // none of them runs under Wine
#else
  // The order of `names` counts for more than the order of PATH: the second name is tried only
  // after the first was found in no directory. An unset PATH falls back to the two usual
  // directories.
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (const std::string& name : names) {
    // A new stream for each name, because the inner loop reads it to the end.
    std::stringstream in(dirs);
    for (std::string dir; std::getline(in, dir, ':');) {
      std::string full = dir + "/" + name;
      if (!dir.empty() && access(full.c_str(), X_OK) == 0) return full;
    }
  }
  return "";
#endif
}

// A newline at the end of the text does not add an empty last entry, but blank lines within it are
// kept. A carriage return stays on its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Indexed by the four colour bits of an attribute. The spelling, six lower-case digits without
// '#', is the one the harness script produces, because the two are compared as strings.
const char* const palette[16] = {"000000", "0000aa", "00aa00", "00aaaa", "aa0000", "aa00aa",
                                 "aa5500", "aaaaaa", "555555", "5555ff", "55ff55", "55ffff",
                                 "ff5555", "ff55ff", "ffff55", "ffffff"};

// Sets the attribute for what follows. The byte is written as it is, so this must not be used for
// 0x10, which needs the escaped form that codes_file writes.
Bytes colour(uint8_t attr) { return Bytes("\x16\x01", 2) + static_cast<char>(attr); }

// Every attribute as a cell of its own (0x10 in its escaped form), the
// repeat code, glyphs of the whole upper half and the bytes HTML escapes,
// a byte that is no code, More off, a clear screen and both prompts.
Bytes codes_file() {
  Bytes b = "\x0B"s;
  // All 128 combinations of foreground and background without blink, in four rows of 32 cells. Bit
  // 7, the blink, has a file of its own.
  for (int a = 0; a < 0x80; ++a) {
    if (a == 0x10)
      b += "\x16\x01\x10\x90"s;
    else
      b += colour(static_cast<uint8_t>(a));
    // A letter that changes from cell to cell, so a cell shifted by one column differs in its
    // character too.
    b += static_cast<char>('A' + a % 26);
    if (a % 32 == 31) b += "\r\n";
  }
  // The repeat code is followed by the character and a count: 48 line glyphs here and 5 blanks
  // further on. "end" is a separate literal because its 'e' would otherwise be read as part of the
  // hex escape.
  b += colour(0x1E) + "\x19\xC4\x30" + "<&>\"'" + "\x19 \x05" + "end\r\n";
  // 64 glyphs in the first row and 63 in the second, because 0xFF is left out; the row end after
  // them is written below.
  for (int c = 0x80; c < 0xFF; ++c) {
    b += static_cast<char>(c);
    if (c % 64 == 63) b += "\r\n";
  }
  b += "\r\n" + colour(0x4F) + "\x07 bell, no code\r\n";
  b += "\x04";
  // The clear screen begins the second screen, which the browser test later looks for in the text
  // of this page.
  b += "\x0C" + colour(0x2E) + "second screen" + "\x16\x01\x10\x9F" + " escaped\r\n" + "\x01";
  return b;
}

Bytes blink_file() {
  // Blinking and steady words alternate, so blink must be switched off again as well as on. In the
  // last row the repeat count is 0x0A, the value of a line feed, which the reader must take as a
  // count and not as the end of a row.
  Bytes b;
  for (int a : {0x8E, 0xCF, 0x9A, 0x80, 0xF0})
    b += colour(static_cast<uint8_t>(a)) + "blinks " + colour(0x07) + "steady ";
  return b + "\r\n" + colour(0x8C) + "\x19\xDB\x0A" + "\r\n";
}

// A line for every test and level letter: each level sees its own set.
Bytes privilege_file() {
  // 3 tests times 12 letters give 36 lines, and the first line, the one with two conditions and
  // the last bring the file to 39. The colour depends on the letter, from 0x09 to 0x0E, and the
  // test and letter are printed, so a line shown by mistake can be named.
  Bytes b = colour(0x0A) + "every caller\r\n";
  for (char test : {'B', 'L', 'X'}) {
    for (char letter : {'T', 'D', 'L', 'N', 'W', 'P', 'F', 'E', 'C', 'A', 'S', 'H'}) {
      b += "\x10"s + test + letter + colour(static_cast<uint8_t>(0x09 + (letter % 6))) + test + " " + letter +
           "\r\n";
    }
  }
  // Two privilege codes stand before one text. The literal is split before "BS" because B is a hex
  // digit and would be drawn into the escape.
  b += "\x10LN\x10"
       "BS"
       "normal up to sysop\r\n";
  return b + colour(0x07) + "end\r\n";
}

// In the order of the letters used in privilege_file, each name beginning with its letter. The
// words are passed to --level as they stand.
constexpr const char* levels[] = {"twit",    "disgrace", "limited", "normal",    "worthy", "privil",
                                  "favored", "extra",    "clerk",   "asstsysop", "sysop",  "hidden"};

// The tests write their files by relative name and start the programs in dir_.path, so the test
// process itself must be working in that directory.
class SiteTable : public InTempDir {};

// Today's callers of 400 calls in tarvex.ctl and callers.bbs: the example
// control file with aliases shown (real names for the sysop, as it says),
// masked, hidden and new callers, CP437 letters and control bytes among
// them.
void write_callers_list() {
  // The ASSERT macros below leave only this function, so a caller must look at HasFatalFailure()
  // before it goes on. The features come at different intervals, so they also fall together in
  // many combinations.
  std::vector<CallerRecord> calls;
  const char* first[] = {"Ann", "Bob", "Cora", "Dan", "Eve", "Finn", "Gus", "Hana"};
  const char* last[] = {"Ames", "Brook", "Cole", "Dyer", "Eads"};
  const char* towns[] = {"Leeds", "Perth, WA", "Kiel", "Oslo", "Cork <IE>", "Lyon & Co"};
  for (int k = 0; k < 400; ++k) {
    fixtures::UserFields f;
    // The number at the end makes each name unique, so a row in the wrong place cannot match by
    // chance.
    f.name = std::string(first[k % 8]) + " " + last[k % 5] + " " + std::to_string(k);
    // Applies to 3, 13, 23 and so on, while the control bytes on the next line go to 5, 55, 105
    // and so on; the two never meet in one record.
    if (k % 10 == 3) f.name = "J\x81rgen M\x94ller " + std::to_string(k);    // CP437 letters
    if (k % 50 == 5) f.name = "Bad\x1B[2J\x16\x01\x0C" + std::to_string(k);  // control bytes
    f.alias = k % 7 == 0 ? "Alias" + std::to_string(k) : "";
    f.city = towns[k % 6];
    // Every eleventh caller has a count of 1, which makes a new user; the others have at least 3.
    f.times = static_cast<uint16_t>(k % 11 == 0 ? 1 : 2 + k);
    f.priv = static_cast<int16_t>(k % 13 == 0 ? -2 : 2);
    f.flags = k % 17 == 0 ? user_hidden_flag : 0;
    // From 5 to 74 minutes, so both forms of the time online occur: plain minutes, and hours with
    // minutes from 60 on.
    f.minutes = static_cast<uint16_t>(5 + k % 70);
    // One call every three minutes from midnight. The last, number 399, falls at 19:57, so the
    // list stays within one day and is in order of time.
    f.call = {1996, 6, 15, k * 3 / 60 % 24, k * 3 % 60, 0};
    f.node = static_cast<uint8_t>(1 + k % 4);
    // Zero for every ninth call, otherwise 2400 to 28800, so speeds are shown both as plain
    // numbers and with a "k".
    f.baud = k % 9 == 0 ? 0 : 2400u * static_cast<uint32_t>(1 + k % 12);
    calls.push_back(fixtures::make_user(f));
  }
  ASSERT_TRUE(fixtures::write_callers_file("tarvex.dat", calls, ""));
  Bytes ctl = read_file(std::string(TARVEX_SOURCE_DIR) + "/examples/tarvex.ctl");
  ASSERT_FALSE(ctl.empty());
  // The example control file as it is, with one setting added at its end. The check of
  // opt_usealias below makes sure the addition took effect.
  ASSERT_TRUE(write_file("tarvex.ctl", ctl + "\r\ncallusealias yes\r\n"));
  ConfigRecord config;
  ColourTable colours = {};
  // The defaults must be in place first: the control file only changes the settings it mentions.
  reset_config(config);
  compile_control_file("tarvex.ctl", nullptr, config, colours);
  ASSERT_TRUE(config.callflags & opt_usealias);
  // The report writer is given "list/" as a prefix, so the directory has to exist before it is
  // called.
  ASSERT_EQ(mkdir("list", 0755), 0);
  write_callers_report(config, colours, "list/", "tarvex.dat", report_row::today);
  ASSERT_TRUE(rename("list/tx_today.bbs", "callers.bbs") == 0);
  // Guards against a report that was written but is nearly empty, with which the comparisons of
  // the long list would mean little.
  ASSERT_GE(file_size("callers.bbs"), 30000);
}

// The harness reads every page in an iframe: the text of its screens as
// innerText, and for each cell its character, colour, background (the
// screen's where a cell has none of its own) and whether it blinks.  The
// results go into the harness's own DOM for --dump-dom, in characters
// that need no escaping.
const char harness_script[] = R"JS(
function hex(c) {
  const m = c.match(/[\d.]+/g);
  if (!m) return 'x';
  if (m.length == 4 && +m[3] == 0) return 't';
  return m.slice(0, 3).map(v => (+v).toString(16).padStart(2, '0')).join('');
}
window.onload = function () {
  const out = [];
  for (const f of document.querySelectorAll('iframe')) {
    const id = f.dataset.case, d = f.contentDocument, w = f.contentWindow;
    if (!d || !d.querySelector('main')) { out.push('missing ' + id); continue; }
    const pres = [...d.querySelectorAll('pre.screen')];
    let text = '';
    pres.forEach((p, i) => {
      if (i > 0) text += '-------- screen ' + (i + 1) + ' --------\n';
      text += p.innerText;
    });
    out.push('text ' + id + ' ' + encodeURIComponent(text));
    // The style sheet as the browser took it: blinking stops for a reader
    // who asks for reduced motion.
    let still_for_motion = 0;
    for (const sheet of d.styleSheets) {
      for (const rule of sheet.cssRules) {
        if (rule.media && rule.media.mediaText.includes('prefers-reduced-motion: reduce')) {
          for (const inner of rule.cssRules) {
            if (inner.selectorText == '.k' && inner.style.animationName == 'none') still_for_motion = 1;
          }
        }
      }
    }
    out.push('motion ' + id + ' ' + still_for_motion);
    const spans = [...d.querySelectorAll('pre.screen span')];
    const blink = new Map(spans.map(s => [s, w.getComputedStyle(s).animationName == 'blink' ? 1 : 0]));
    // Read the colours still: a blink's animation makes them transparent half the time.
    const still = d.createElement('style');
    still.textContent = '*{animation:none!important}';
    d.head.appendChild(still);
    pres.forEach((p, si) => {
      const screenBg = hex(w.getComputedStyle(p).backgroundColor);
      let row = 0, cells = [];
      for (const n of p.childNodes) {
        if (n.nodeType == 1) {
          const cs = w.getComputedStyle(n);
          let bg = hex(cs.backgroundColor);
          if (bg == 't') bg = screenBg;
          const fg = hex(cs.color);
          for (const ch of n.textContent) cells.push(ch.codePointAt(0).toString(16) + ',' + fg + ',' + bg + ',' + blink.get(n));
        } else {
          for (const ch of n.textContent) {
            if (ch == '\n') { out.push('row ' + id + ' ' + si + ' ' + row + ' ' + cells.join(' ')); row++; cells = []; }
            else cells.push('stray');
          }
        }
      }
      if (cells.length) out.push('row ' + id + ' ' + si + ' ' + row + ' ' + cells.join(' '));
    });
  }
  document.getElementById('out').textContent = out.join('\n');
};
)JS";

// Undoes the escaping of a dumped DOM for the entities listed; any other is copied unchanged. Each
// '&' is expected to have its ';'.
std::string unescape_html(const std::string& s) {
  std::string out;
  for (size_t k = 0; k < s.size(); ++k) {
    if (s[k] == '&') {
      size_t semi = s.find(';', k);
      // From the '&' up to and including the semicolon: for "&lt;" at position 0 the semicolon is
      // at 3 and four characters are taken.
      std::string ent = s.substr(k, semi - k + 1);
      if (ent == "&amp;")
        out += '&';
      else if (ent == "&lt;")
        out += '<';
      else if (ent == "&gt;")
        out += '>';
      else if (ent == "&quot;")
        out += '"';
      else
        out += ent;
      // Left on the semicolon, because the loop's own step then moves past it.
      k = semi;
    } else {
      out += s[k];
    }
  }
  return out;
}

// The inverse of encodeURIComponent. "%C3%BC" gives the two bytes C3 and BC, which together are
// one UTF-8 letter, so no knowledge of characters is needed. A '%' without two characters after it
// is copied.
std::string decode_uri(const std::string& s) {
  std::string out;
  for (size_t k = 0; k < s.size(); ++k) {
    if (s[k] == '%' && k + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(k + 1, 2), nullptr, 16));
      k += 2;
    } else {
      out += s[k];
    }
  }
  return out;
}

// Plain text as --text writes it: the blanks at the end of each row go.
std::string without_trailing_blanks(const std::string& text) {
  // Each row of the result ends in exactly one newline, even if the last row of the input had
  // none. That makes text read from a page comparable with the viewer's output.
  std::string out;
  for (const std::string& line : lines_of(text)) {
    size_t end = line.size();
    while (end > 0 && line[end - 1] == ' ') --end;
    out += line.substr(0, end) + "\n";
  }
  return out;
}

// Writes a cell exactly as the harness does: code point in hex, foreground, background, blink. 'A'
// with 0x1E gives "41,ffff55,0000aa,0", and with 0x9E the same ending in 1. Bit 7 is the blink, so
// only three bits are left for the background.
std::string cell_text(uint8_t ch, uint8_t attr) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%x,%s,%s,%d", static_cast<unsigned>(cp437_to_unicode(ch)),
                palette[attr & 0x0F], palette[(attr >> 4) & 0x07], attr & 0x80 ? 1 : 0);
  return buf;
}

// One page to be checked. The id links the iframe in the harness, the result lines that come back
// and the viewer's output, and it must not contain blanks because those lines are split at them.
struct Case {
  std::string id;    // "sysop/priv"
  std::string site;  // its directory
  // The display file the page was made from, relative to the test's directory. Its name with
  // ".bbs" replaced by ".html" is the page.
  std::string file;
  std::string level;  // "" for the site's default
};

TEST_F(SiteTable, PagesInChromiumMatchTheViewerCellByCell) {
  const std::string chromium = find_program({"chromium", "chromium-browser", "google-chrome"});
  if (chromium.empty()) GTEST_SKIP() << "no Chromium (apt-get install -y chromium)";
  ASSERT_TRUE(write_file("codes.bbs", codes_file()));
  ASSERT_TRUE(write_file("blink.bbs", blink_file()));
  ASSERT_TRUE(write_file("priv.bbs", privilege_file()));
  write_callers_list();
  // A failed ASSERT inside write_callers_list does not stop this test by itself.
  if (HasFatalFailure()) return;

  std::vector<Case> cases;
  // The empty name stands for a site made without --level; with the twelve levels that makes
  // thirteen sites.
  std::vector<std::string> sites = {""};
  sites.insert(sites.end(), std::begin(levels), std::end(levels));
  for (const std::string& level : sites) {
    const std::string site = level.empty() ? "site-default" : "site-" + level;
    std::vector<std::string> args = {"--site", site};
    if (!level.empty()) args.insert(args.end(), {"--level", level});
    std::vector<std::string> files = {"priv.bbs", "callers.bbs"};
    // Two files go into all thirteen sites, and these two only into the default and the sysop
    // site: 13 * 2 + 4 = 30 pages for the browser.
    if (level.empty() || level == "sysop") files.insert(files.end(), {"codes.bbs", "blink.bbs"});
    args.insert(args.end(), files.begin(), files.end());
    RunResult r = view(dir_.path, args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const std::string& f : files) {
      // Cuts off the four characters of ".bbs".
      std::string stem = f.substr(0, f.size() - 4);
      cases.push_back({(level.empty() ? "default" : level) + "/" + stem, site, f, level});
    }
  }

  std::string harness =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>harness</title></head><body>\n";
  // Each page gets an iframe in one document, so a single start of the browser reads them all. The
  // src is relative to harness.html, which lies beside the site directories.
  for (const Case& c : cases) {
    harness += "<iframe data-case=\"" + c.id + "\" src=\"" + c.site + "/" +
               c.file.substr(0, c.file.size() - 4) + ".html\"></iframe>\n";
  }
  // The script runs on the window's load event, which comes only after the iframes have loaded.
  // The empty element is where it leaves its results.
  harness += "<pre id=\"out\"></pre>\n<script>" + std::string(harness_script) + "</script>\n</body></html>\n";
  ASSERT_TRUE(write_file("harness.html", harness));

  RunOptions opt;
  opt.cwd = dir_.path;
  opt.program = chromium;
  opt.timeout_seconds = 200;
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--allow-file-access-from-files",
                                   "--user-data-dir=" + dir_.file("profile"),
                                   "--dump-dom",
                                   "file://" + dir_.file("harness.html")};
#ifndef _WIN32
  if (geteuid() == 0) args.insert(args.begin(), "--no-sandbox");  // it refuses its sandbox as root
#endif
  RunResult browser = run_program(args, opt);
  ASSERT_EQ(browser.exit_code, 0) << browser.err;
  size_t open = browser.out.find("<pre id=\"out\">");
  // The first closing tag after the opening one is the right one, because the results cannot
  // contain a bare '<': text is URI-encoded and cells are written in hex.
  size_t close = browser.out.find("</pre>", open);
  ASSERT_NE(open, std::string::npos) << browser.out.substr(0, 2000) << browser.err;
  // 14 is the length of the opening tag.
  const std::string results = unescape_html(browser.out.substr(open + 14, close - open - 14));

  std::map<std::string, std::string> texts;
  std::map<std::string, std::vector<std::string>> rows;  // "id screen row" -> cells
  // A result line is a kind, a page id and the data, separated by blanks.
  for (const std::string& line : lines_of(results)) {
    std::istringstream in(line);
    std::string kind, id;
    in >> kind >> id;
    if (kind == "text") {
      // The page's text has its blanks and newlines encoded, so it is a single word however long
      // it is.
      std::string t;
      in >> t;
      texts[id] = decode_uri(t);
    } else if (kind == "motion") {
      std::string still;
      in >> still;
      EXPECT_EQ(still, "1") << id << ": no blink that stops for reduced motion";
    } else if (kind == "row") {
      std::string screen, row;
      in >> screen >> row;
      std::vector<std::string>& cells = rows[id + " " + screen + " " + row];
      for (std::string c; in >> c;) cells.push_back(c);
    } else {
      // Reached, for example, by the "missing" lines the harness writes for an iframe without a
      // page in it.
      ADD_FAILURE() << line;
    }
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A site made without --level must look like one made for twit, the lowest level.
    const std::string level = c.level.empty() ? "twit" : c.level;
    RunResult text = view(dir_.path, {"--text", "--level", level, c.file});
    RunResult cells = view(dir_.path, {"--cells", "--level", level, c.file});
    ASSERT_EQ(text.exit_code, 0);
    ASSERT_EQ(cells.exit_code, 0);
    // Checked before the lookup, because operator[] would quietly add an empty text for a page
    // that was never read.
    ASSERT_TRUE(texts.count(c.id)) << "no page read for " << c.id;
    EXPECT_EQ(without_trailing_blanks(texts[c.id]), text.out);

    size_t listed = 0, wrong = 0;
    std::string first_wrong;
    for (const std::string& line : lines_of(cells.out)) {
      std::istringstream in(line);
      // Six hex digits for each cell: two for the character, two for the attribute and two that
      // are not compared here.
      std::string screen, row, hex;
      in >> screen >> row >> hex;
      const std::string key = c.id + " " + screen + " " + row;
      ASSERT_TRUE(rows.count(key)) << "no row " << key << " on the page";
      const std::vector<std::string>& got = rows[key];
      // The page must fill a row to the full width, even where the viewer's listing of it is
      // shorter.
      ASSERT_EQ(got.size(), static_cast<size_t>(screen_width)) << key;
      for (size_t k = 0; k < got.size(); ++k) {
        std::string want = cell_text(' ', 0x07);  // unwritten: the screen's grey on black
        // Cell 2, for example, has its character at digits 12 and 13 and its attribute at 14 and
        // 15. Cells past the end of the listing keep the default from above.
        if (k * 6 < hex.size()) {
          want = cell_text(static_cast<uint8_t>(std::stoi(hex.substr(k * 6, 2), nullptr, 16)),
                           static_cast<uint8_t>(std::stoi(hex.substr(k * 6 + 2, 2), nullptr, 16)));
        }
        // The counter is raised only for cells that differ, as the second condition is not
        // evaluated otherwise. All of them are counted, but just the first five are described.
        if (got[k] != want && wrong++ < 5)
          first_wrong +=
              key + " column " + std::to_string(k) + ": page " + got[k] + ", --cells " + want + "\n";
      }
      ++listed;
    }
    EXPECT_EQ(wrong, 0u) << "cells (character,colour,background,blink) unlike --cells, the first:\n"
                         << first_wrong;
    // The loop above starts from the viewer's rows and would not notice extra ones on the page, so
    // the page's rows are counted too. The blank after the id keeps an id from matching a longer
    // one.
    size_t on_page = 0;
    for (const auto& [key, cells_of_row] : rows) {
      if (key.rfind(c.id + " ", 0) == 0) ++on_page;
    }
    EXPECT_EQ(on_page, listed) << "rows on the page and in --cells";
  }
  // The table reaches what it is for: blinking cells, a second screen,
  // lines some levels see and others do not.
  EXPECT_NE(results.find(",1 "), std::string::npos) << "no blinking cell read back";
  // If the lowest level and the sysop saw the same text, the comparisons above could pass without
  // testing privileges at all.
  EXPECT_NE(texts["twit/priv"], texts["sysop/priv"]);
  EXPECT_NE(texts["twit/callers"], texts["sysop/callers"]);
  EXPECT_NE(texts["default/codes"].find("-------- screen 2"), std::string::npos);
}

// A bulletin with a title line, as the reports draw theirs.
Bytes bulletin(const std::string& title, const std::string& body) {
  // A clear screen, the top of a box with 32 repeated line glyphs, and a second row with the
  // board's name and the title set apart by several blanks. The index takes its link text from
  // that row.
  return "\x0C\xDA\x19\xC4\x20\xBF\r\n\xB3 Test BBS    "s + title + " \xB3\r\n" + body + "\r\n\x01";
}

// Sorted because a directory is listed in no particular order, while the tests compare with a
// fixed list. Names that begin with a dot are included.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Whole seconds, or -1 if the file cannot be examined, which differs from any time the tests set.
int64_t mtime_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

// The value of `key` in a flat JSON object as tarvex-export writes it:
// strings unescaped (to UTF-8), numbers and true/false as they stand.
std::string json_value(const std::string& object, const std::string& key) {
  // The quotes and the colon are part of the search, so "name" does not match inside a longer key.
  // The first match in the line is taken.
  const std::string tag = "\"" + key + "\":";
  size_t at = object.find(tag);
  // A marker rather than an empty string, so that a missing key can be told from an empty value.
  if (at == std::string::npos) return "<none>";
  at += tag.size();
  // Numbers and true or false run up to the next comma or closing brace, so an array would be cut
  // at its first comma.
  if (object[at] != '"') {
    size_t end = object.find_first_of(",}", at);
    return object.substr(at, end - at);
  }
  std::string out;
  for (size_t k = at + 1; k < object.size() && object[k] != '"'; ++k) {
    if (object[k] != '\\') {
      out += object[k];
      continue;
    }
    // The character after the backslash. For 'u' the four hex digits after it become one UTF-8
    // character; for the others the character itself is kept, so an escaped quote yields a quote
    // and does not end the value.
    char e = object[++k];
    if (e == 'u') {
      append_utf8(out, static_cast<char32_t>(std::stoi(object.substr(k + 1, 4), nullptr, 16)));
      // Skips the four digits; the loop's step then goes to the character after them.
      k += 4;
    } else {
      out += e;
    }
  }
  return out;
}

// `text` (UTF-8) cut to `width` characters and padded on the free side.
std::string aligned(const std::string& text, size_t width, bool left) {
  // Widths are counted in characters, not bytes. "J\xC3\xBCrgen" is seven bytes but six
  // characters, so at width 8 it gets two blanks.
  std::string cut;
  size_t chars = 0;
  for (char c : text) {
    // Bytes of the form 10xxxxxx continue a character and are not counted.
    bool starts = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // Stops only where a new character would begin, so the last one kept is never cut in half. It
    // also keeps chars from exceeding width, on which the subtraction below relies.
    if (starts && chars == width) break;
    if (starts) ++chars;
    cut += c;
  }
  std::string pad(width - chars, ' ');
  return left ? cut + pad : pad + cut;
}

// A bulletin's row for one exported call, in the example control file's
// columns: no:-3 s:1 name:20 s:1 city:17 s:1 line:-2 s:1 baud:-6 s:1
// time:-6 s:1 onfor:-4 s:1 calls:-5 s:1, 12-hour times, "Local".
std::string row_of(const std::string& object) {
  const std::string start = json_value(object, "start");  // YYYY-MM-DDTHH:MM:SS
  // In YYYY-MM-DDTHH:MM:SS the hour is at position 11 and the minute at 14.
  const int hour = std::stoi(start.substr(11, 2));
  // Hour 0 and hour 12 are both written as 12: 00:05 becomes "12:05a" and 13:30 becomes "1:30p".
  const std::string clock =
      std::to_string(hour % 12 == 0 ? 12 : hour % 12) + ":" + start.substr(14, 2) + (hour < 12 ? "a" : "p");
  const long baud = std::stol(json_value(object, "speed"));
  char speed[32];
  // The local flag comes first, whatever speed is exported with it. Otherwise 9600 stays "9600"
  // and 14400 becomes "14.4k".
  if (json_value(object, "local") == "true")
    std::snprintf(speed, sizeof speed, "Local");
  else if (baud >= 10000)
    std::snprintf(speed, sizeof speed, "%4.1fk", baud / 1000.0);
  else
    std::snprintf(speed, sizeof speed, "%ld", baud);
  const int minutes = std::stoi(json_value(object, "minutes"));
  char onfor[16];
  // 59 stays "59", and 74 becomes "1:14".
  if (minutes < 60)
    std::snprintf(onfor, sizeof onfor, "%d", minutes);
  else
    std::snprintf(onfor, sizeof onfor, "%d:%02d", minutes / 60, minutes % 60);
  // Only the name and the city are set to the left. With the blank after each of the eight columns
  // the row is 71 characters wide, and the last blank counts because bulletin_rows returns
  // everything up to the border.
  return aligned(json_value(object, "no"), 3, false) + " " + aligned(json_value(object, "name"), 20, true) +
         " " + aligned(json_value(object, "city"), 17, true) + " " +
         aligned(json_value(object, "node"), 2, false) + " " + aligned(speed, 6, false) + " " +
         aligned(clock, 6, false) + " " + aligned(onfor, 4, false) + " " +
         aligned(json_value(object, "calls"), 5, false) + " ";
}

// The rows of calls in a callers bulletin's text: what stands between its
// borders, on the rows that begin with a number.
std::vector<std::string> bulletin_rows(const std::string& text) {
  const std::string bar = "\xE2\x94\x82";  // U+2502
  std::vector<std::string> rows;
  for (const std::string& line : lines_of(text)) {
    // From the first to the last border of the line, so bars between them would be kept. A line
    // with a single bar, or with none, is passed over.
    size_t a = line.find(bar), b = line.rfind(bar);
    if (a == std::string::npos || b <= a) continue;
    std::string inner = line.substr(a + bar.size(), b - a - bar.size());
    // Headings, rules and empty rows have no digit as their first visible character. The row is
    // stored with its leading blanks, as the widths are compared too.
    size_t digit = inner.find_first_not_of(' ');
    if (digit != std::string::npos && inner[digit] >= '0' && inner[digit] <= '9') rows.push_back(inner);
  }
  return rows;
}

// Every line of the export is JSON to Python and a row of the bulletin as
// a caller of `level` reads it, in the bulletin's order.
void expect_export_matches(const std::string& cwd, const std::string& jsonl, const std::string& bulletin,
                           const std::string& level) {
  SCOPED_TRACE(jsonl + " / " + bulletin + " / " + level);
  // Without Python only the check of the JSON syntax is left out; the comparison with the bulletin
  // still takes place.
  const std::string python = find_program({"python3"});
  if (!python.empty()) {
    RunOptions opt;
    opt.cwd = cwd;
    opt.program = python;
    RunResult parsed = run_program({"-m", "json.tool", "--json-lines", jsonl}, opt);
    EXPECT_EQ(parsed.exit_code, 0) << parsed.err;
  }
  const Bytes lines = read_file(cwd + "/" + jsonl);
  RunResult text = view(cwd, {"--text", "--level", level, bulletin});
  ASSERT_EQ(text.exit_code, 0);
  // Both sides become rows of the same layout: one read from the viewer's text, the other rebuilt
  // from the exported fields.
  std::vector<std::string> want = bulletin_rows(text.out), got;
  for (const std::string& object : lines_of(lines)) got.push_back(row_of(object));
  // Two empty lists would agree, so the bulletin must have rows.
  ASSERT_FALSE(want.empty());
  // Does not stop the test, so that the rows both lists have are still compared and the first
  // difference can be seen.
  EXPECT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size() && k < want.size(); ++k) EXPECT_EQ(got[k], want[k]) << "row " << k;
}

// Counts matches that do not overlap. `what` must not be empty, or the search would not move on.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST_F(SiteTable, ExportListsTheCallersOfTheBulletinAsEachLevelSeesThem) {
  write_callers_list();
  if (HasFatalFailure()) return;
  // The two levels differ in what they may read, so each is held against the bulletin as the
  // viewer shows it to that same level.
  for (const char* level : {"twit", "sysop"}) {
    RunOptions opt;
    opt.cwd = dir_.path;
    opt.program = TARVEX_EXPORT_BINARY;
    const std::string out = std::string("json-") + level;
    RunResult r = run_program({"--level", level, out}, opt);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Only today's callers file is there: no other list is made up.
    EXPECT_FALSE(file_exists(dir_.file(out + "/yesterday.jsonl")));
    expect_export_matches(dir_.path, out + "/today.jsonl", "callers.bbs", level);
  }
  // Both exports come from the same callers file, so any difference between them is due to the
  // level alone.
  const Bytes guest = read_file(dir_.file("json-twit/today.jsonl"));
  const Bytes sysop = read_file(dir_.file("json-sysop/today.jsonl"));
  EXPECT_GT(count_of(guest, "\"masked\":true"), 0u);
  EXPECT_GT(count_of(guest, "\"new_user\":true"), 0u);
  EXPECT_GT(count_of(guest, "\"name\":\"Alias"), 0u) << "aliases stand for names";
  EXPECT_EQ(count_of(sysop, "\"name\":\"Alias"), 0u) << "the sysop reads the real names";
  EXPECT_GT(count_of(guest, "J\xC3\xBCrgen M\xC3\xB6ller"), 0u) << "CP437 as UTF-8";
  EXPECT_EQ(guest.find('\x1B'), std::string::npos)
      << "control bytes are filtered as the bulletin filters them";
}

// The demo's board, played once for the tests below.
class SiteDemo : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the class. The tests share the board it
  // makes, so each writes its output to a directory of its own in there (web, json, www, usage,
  // top-twit and top-sysop).
  static void SetUpTestSuite() {
    home_ = new TempDir;
    RunOptions opt;
    opt.program = std::string(TARVEX_SOURCE_DIR) + "/scripts/demo";
    opt.cwd = home_->path;
    // Under an emulator the script starts the programs through it.
    static const TempDir wrappers;
    // Tells the script which programs to use, so it plays the board with the ones just built;
    // "--no-build" below keeps it from building others.
    opt.env = {"TARVEX=" + shell_runnable(TARVEX_BINARY, wrappers.path),
               "TARVEX_VIEW=" + shell_runnable(TARVEX_VIEW_BINARY, wrappers.path),
               "TARVEX_SAMPLE=" + shell_runnable(TARVEX_SAMPLE_BINARY, wrappers.path)};
#ifndef _WIN32
    // On Windows this is not run and demo_ stays null.
    demo_ = new RunResult(run_program({"--no-build", "--dir", home_->file("board")}, opt));
#endif
  }
  static void TearDownTestSuite() {
    delete demo_;
    delete home_;
  }
  // The skip has to come first, since demo_ is null on Windows. A script that failed makes each
  // test of the class fail here, with the script's output as the message.
  void SetUp() override {
    TARVEX_SKIP_ON_WINDOWS("scripts/demo is a shell script");
    ASSERT_EQ(demo_->exit_code, 0) << demo_->out << demo_->err;
  }
  static std::string board() { return home_->file("board"); }
  static TempDir* home_;
  static RunResult* demo_;
};
TempDir* SiteDemo::home_ = nullptr;
RunResult* SiteDemo::demo_ = nullptr;

TEST_F(SiteDemo, SiteOfTheBulletinsIsValidHtml) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(board() + "/misc"))
    files.push_back("misc/" + e.path().filename().string());
  // A fixed order for the arguments, as the directory gives its files in any order.
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 26u);
  std::vector<std::string> args = {"--site", "web", "--ctl", "tarvex.ctl"};
  args.insert(args.end(), files.begin(), files.end());
  RunResult r = view(board(), args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Bytes index = read_file(board() + "/web/index.html");
  EXPECT_NE(index.find("<h1>Harbour Lights BBS</h1>"), std::string::npos) << "the control file's bbsname";
  for (const char* link :
       {"<a href=\"tx_today.html\">Today's Callers</a>", "<a href=\"tx_kdls.html\">Top Kb Downloaded</a>",
        "<a href=\"tx_01u1.html\">Weekly Usage (2 Days/Node 1)</a>"}) {
    EXPECT_NE(index.find(link), std::string::npos) << link;
  }
  // One list entry for each bulletin, so none is left out or listed twice in place of another.
  EXPECT_EQ(count_of(index, "<li>"), files.size());
  EXPECT_EQ(index.find("<script"), std::string::npos);
  // The checks of the index have been made by now; only the validation of the HTML depends on the
  // tool.
  const std::string tidy = find_program({"tidy"});
  if (tidy.empty()) GTEST_SKIP() << "no tidy (apt-get install -y tidy)";
  std::vector<std::string> pages = {"web/index.html"};
  // Takes off "misc/" (5) and ".bbs" (4): "misc/tx_today.bbs" has 17 characters, and the 8 from
  // position 5 on are "tx_today".
  for (const std::string& f : files) pages.push_back("web/" + f.substr(5, f.size() - 9) + ".html");
  for (const std::string& page : pages) {
    RunOptions opt;
    opt.cwd = board();
    opt.program = tidy;
    RunResult t = run_program({"-q", "-e", page}, opt);
    EXPECT_EQ(t.exit_code, 0) << page << ": " << t.err;  // 1 for warnings, 2 for errors
    EXPECT_EQ(read_file(board() + "/" + page).find("<script"), std::string::npos) << page;
  }
}

TEST_F(SiteDemo, ExportListsTheCallersOfTodaysYesterdaysAndTheLastCallersBulletins) {
  RunOptions opt;
  opt.cwd = board();
  opt.program = TARVEX_EXPORT_BINARY;
  // No --level is given, so the result is compared below with the bulletins as twit sees them, the
  // default.
  RunResult r = run_program({"json"}, opt);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  expect_export_matches(board(), "json/today.jsonl", "misc/tx_today.bbs", "twit");
  expect_export_matches(board(), "json/yesterday.jsonl", "misc/tx_yeday.bbs", "twit");
  expect_export_matches(board(), "json/last.jsonl", "misc/tx_lastc.bbs", "twit");
  // Friday's hidden caller under the name mask, and the new users.
  const Bytes yesterday = read_file(board() + "/json/yesterday.jsonl");
  // Exactly one, which shows both that the hidden caller is listed and that no one else is masked.
  EXPECT_EQ(count_of(yesterday, "\"name\":\"<Name withheld>\""), 1u) << yesterday;
  EXPECT_EQ(count_of(yesterday, "\"masked\":true"), 1u);
  EXPECT_EQ(count_of(read_file(board() + "/json/today.jsonl"), "\"new_user\":true"), 1u);
  EXPECT_EQ(count_of(yesterday, "\"local\":true"), 1u) << "the sysop at the keyboard";
}

TEST_F(SiteDemo, ExampleScriptMakesTheSiteAndTheData) {
  // The folder of the two programs, or of their starters under an emulator.
  static const TempDir wrappers;
  // Called for what it leaves in the wrappers directory, not for its result: the example script
  // looks for both programs in one folder.
  shell_runnable(TARVEX_EXPORT_BINARY, wrappers.path);
  // The folder is taken from the viewer's path, and the exporter is expected beside it.
  const std::string bin =
      std::filesystem::path(shell_runnable(TARVEX_VIEW_BINARY, wrappers.path)).parent_path().string();
  RunOptions opt;
  opt.cwd = board();
  opt.program = std::string(TARVEX_SOURCE_DIR) + "/examples/tarvex-site";
  // The example script takes its settings from the environment, so it can be run unchanged on the
  // demo's board.
  opt.env = {"TARVEX_BIN=" + bin, "TARVEX_MISC=" + board() + "/misc", "TARVEX_WEB=" + board() + "/www",
             "TARVEX_USERS=USER.BBS;OLDUSER.BBS"};
  RunResult r = run_program({}, opt);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(read_file(board() + "/www/index.html").find("<h1>Harbour Lights BBS</h1>"), std::string::npos);
  EXPECT_TRUE(file_exists(board() + "/www/tx_today.html"));
  EXPECT_TRUE(file_exists(board() + "/www/tarvex.css"));
  const std::string python = find_program({"python3"});
  for (const char* list : {"today", "yesterday", "last", "usage", "top"}) {
    const std::string file = board() + "/www/data/" + list + ".jsonl";
    EXPECT_GT(file_size(file), 0) << list;
    // Without Python it is still checked that each list was written and is not empty.
    if (python.empty()) continue;
    RunOptions py;
    py.program = python;
    RunResult parsed = run_program({"-m", "json.tool", "--json-lines", file}, py);
    EXPECT_EQ(parsed.exit_code, 0) << list << ": " << parsed.err;
  }
}

// The usage files hold today's calls minute by minute: the minutes of each
// call that is no local logon, split over the clock hours it spanned.
TEST_F(SiteDemo, ExportedUsageIsTodaysCallsHourByHour) {
  RunOptions opt;
  opt.cwd = board();
  opt.program = TARVEX_EXPORT_BINARY;
  RunResult r = run_program({"--usage", "usage"}, opt);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Minutes for each node and clock hour, worked out here from the exported calls without using
  // the program's own figures.
  std::map<int, std::vector<int>> want;
  // Nodes without a call are entered as well, because the export has a line for each of the four.
  for (int node = 1; node <= 4; ++node) want[node].assign(24, 0);
  for (const std::string& call : lines_of(read_file(board() + "/usage/today.jsonl"))) {
    if (json_value(call, "local") == "true") continue;
    const std::string start = json_value(call, "start");
    int hour = std::stoi(start.substr(11, 2)), minute = std::stoi(start.substr(14, 2));
    int left = std::stoi(json_value(call, "minutes"));
    std::vector<int>& node = want[std::stoi(json_value(call, "node"))];
    // Gives each hour the part of the call that falls into it. A call of 25 minutes from 13:50
    // puts 10 into hour 13; minute is then 0, and the other 15 go into hour 14.
    for (; left > 0; ++hour, minute = 0) {
      int part = std::min(left, 60 - minute);
      node[static_cast<size_t>(hour)] += part;
      left -= part;
    }
  }
  std::vector<std::string> lines = lines_of(read_file(board() + "/usage/usage.jsonl"));
  ASSERT_EQ(lines.size(), 4u);
  for (int node = 1; node <= 4; ++node) {
    // Builds the expected line as text, so the order of the keys and the absence of blanks are
    // tested too.
    std::string minutes = "[";
    int sum = 0;
    for (int m : want[node]) {
      // The opening bracket is already there, so a length above 1 means that a number came before.
      if (minutes.size() > 1) minutes += ',';
      minutes += std::to_string(m);
      sum += m;
    }
    // Lines are in order of node, node 1 first.
    EXPECT_EQ(lines[static_cast<size_t>(node - 1)], "{\"list\":\"usage\",\"node\":" + std::to_string(node) +
                                                        ",\"minutes\":" + minutes +
                                                        "],\"total\":" + std::to_string(sum) + "}");
  }
}

// An entry of a top report as its text shows it, for one exported entry:
// " %2d ", the marker ('+' for an old user), the name, a dot leader to 32
// columns and the value, all in 37 columns.
std::string top_entry_of(const std::string& object) {
  const std::string list = json_value(object, "list");
  const bool ratio = list == "worst_ratio" || list == "best_ratio";
  // The blank before the value separates it from the dots and is counted in the 32 columns.
  const std::string number = " " + json_value(object, "value") + (ratio ? ":1" : "");
  std::string text =
      (json_value(object, "old_user") == "true" ? "+" : " ") + json_value(object, "name") + " ";
  // Index of the last visible character, plus 1 to make it a length, plus 1 for the blank that
  // ends the text. " Ann Ames " has its last letter at 8 and so takes 10 columns.
  size_t visible = aligned(text, 100, true).find_last_not_of(' ') + 2;  // its characters
  // With those 10 columns and the value " 120", 18 dots are added: 10 + 18 + 4 = 32. A name that
  // leaves no room gets no dots.
  for (; visible + number.size() < 32; ++visible) text += '.';
  char rank[8];
  std::snprintf(rank, sizeof rank, " %2d ", std::stoi(json_value(object, "rank")));
  // The rank takes 4 columns and the rest is cut or padded to 33, which makes the 37 of one entry.
  return rank + aligned(text + number, 33, true);
}

TEST_F(SiteDemo, ExportedTopListsAreTheTopReportsEntries) {
  // The name of each exported list, with the bulletin that shows the same ranking.
  const std::map<std::string, std::string> reports = {{"uploads", "tx_kuls"},
                                                      {"downloads", "tx_kdls"},
                                                      {"calls", "tx_calls"},
                                                      {"worst_ratio", "tx_wrati"},
                                                      {"best_ratio", "tx_brati"}};
  for (const char* level : {"twit", "sysop"}) {
    SCOPED_TRACE(level);
    RunOptions opt;
    opt.cwd = board();
    opt.program = TARVEX_EXPORT_BINARY;
    const std::string out = std::string("top-") + level;
    RunResult r = run_program({"--level", level, "--top", "USER.BBS;OLDUSER.BBS", out}, opt);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Bytes lines = read_file(board() + "/" + out + "/top.jsonl");
    // Ordered by list and then by rank, the same form as `want`, so a whole list can be compared
    // at once.
    std::map<std::string, std::map<int, std::string>> got;
    for (const std::string& object : lines_of(lines))
      got[json_value(object, "list")][std::stoi(json_value(object, "rank"))] = top_entry_of(object);
    if (std::string(level) == "twit") {
      EXPECT_GT(count_of(lines, "\"masked\":true"), 0u) << "the demo's hidden user";
      EXPECT_GT(count_of(lines, "\"old_user\":true"), 0u);
    } else {
      // Same users and same lists: only the higher level removes the mask.
      EXPECT_EQ(count_of(lines, "\"masked\":true"), 0u) << "the sysop reads real names";
    }
    for (const auto& [list, file] : reports) {
      RunResult text = view(board(), {"--text", "--level", level, "misc/" + file + ".bbs"});
      ASSERT_EQ(text.exit_code, 0);
      std::map<int, std::string> want;
      const std::string bar = "\xE2\x94\x82";
      for (const std::string& line : lines_of(text.out)) {
        std::vector<std::string> parts;
        // Collects what stands before each bar; the rest after the last bar is dropped. The first
        // piece is the margin before the left border.
        for (size_t at = 0, next; (next = line.find(bar, at)) != std::string::npos; at = next + bar.size())
          parts.push_back(line.substr(at, next - at));
        if (parts.size() != 3) continue;  // two entries between three bars
        for (size_t k = 1; k < 3; ++k) {
          const std::string& entry = parts[k];
          // The rank stands in the first four columns as " %2d ", so its last digit is at position
          // 2 for one-digit and two-digit ranks alike. Headings and empty places fail this test.
          if (entry.size() > 3 && entry[2] >= '0' && entry[2] <= '9')
            want[std::stoi(entry.substr(0, 3))] = entry;
        }
      }
      // A full report has twenty entries. The fixed number also shows that the text was taken
      // apart correctly, before the lists are compared.
      EXPECT_EQ(want.size(), 20u) << file;
      EXPECT_EQ(got[list], want) << list;
    }
  }
}

// The file by which a later run can tell the site's own pages from others in the same directory.
const std::string site_list = ".tarvex-site";  // the pages the site holds

TEST_F(SiteTable, SecondRunRewritesOnlyChangedPagesAndRemovesThoseOfVanishedFiles) {
  ASSERT_EQ(mkdir("misc", 0755), 0);
  ASSERT_TRUE(write_file("misc/tx_a.bbs", bulletin("Alpha List", "one")));
  ASSERT_TRUE(write_file("misc/tx_b.bbs", bulletin("Beta List", "two")));
  ASSERT_TRUE(write_file("misc/tx_c.bbs", bulletin("Page  3    Gamma List", "three")));
  // "index.html" is taken by the list of pages, so this file must become "index_.html". Its title
  // looks like a path and must have no influence on where the page is written.
  ASSERT_TRUE(write_file("misc/index.bbs", bulletin("../../etc/passwd", "a title is no name")));
  ASSERT_TRUE(write_file("misc/odd name.x.bbs", bulletin("Odd", "four")));
  ASSERT_EQ(mkdir("web", 0755), 0);
  // A page the program did not make. It must survive the runs below, including the one that
  // removes a page.
  ASSERT_TRUE(write_file("web/notes.html", "the sysop's own page"));
  // The list stays the same for each run, so after tx_c.bbs is deleted its name is still passed; a
  // file that is gone must not make the run fail.
  const std::vector<std::string> files = {"misc/tx_a.bbs", "misc/tx_b.bbs", "misc/tx_c.bbs", "misc/index.bbs",
                                          "misc/odd name.x.bbs"};
  auto site = [&](const std::vector<std::string>& more) {
    std::vector<std::string> args = {"--site", "web", "--title", "My <Board>"};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), files.begin(), files.end());
    RunOptions opt;
    opt.cwd = dir_.path;
    opt.program = TARVEX_VIEW_BINARY;
    // A fixed time, so the date shown in the index is the same in each run and cannot be a reason
    // for rewriting a page.
    opt.env = {"TARVEX_NOW=1996-06-15 14:50:00"};
    return run_program(args, opt);
  };
  RunResult r = site({});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // In the sorted order names_in returns, where '.' comes before '_'. It holds five pages, the
  // index, the style sheet, the list of pages and the foreign page.
  const std::vector<std::string> all = {".tarvex-site", "index.html",      "index_.html",
                                        "notes.html",   "odd_name_x.html", "tarvex.css",
                                        "tx_a.html",    "tx_b.html",       "tx_c.html"};
  EXPECT_EQ(names_in("web"), all);
  const Bytes index = read_file("web/index.html");
  for (const char* link : {"<a href=\"tx_a.html\">Alpha List</a>", "<a href=\"tx_b.html\">Beta List</a>",
                           "<a href=\"tx_c.html\">Gamma List</a>", "<a href=\"odd_name_x.html\">Odd</a>",
                           "<h1>My &lt;Board&gt;</h1>", "1996-06-15 14:50", "privilege <b>twit</b>"}) {
    EXPECT_NE(index.find(link), std::string::npos) << link << "\n" << index;
  }
  EXPECT_NE(read_file("web/tx_a.html").find("privilege <b>twit</b> sees it"), std::string::npos);

  // An old time on each file serves as a mark: one that is written again gets the present time and
  // loses it.
  for (const std::string& name : all) ASSERT_TRUE(set_mtime("web/" + name, 1000000000));
  ASSERT_TRUE(write_file("misc/tx_b.bbs", bulletin("Beta List", "two, changed")));
  ASSERT_EQ(std::remove("misc/tx_c.bbs"), 0);
  r = site({});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> left = all;
  left.erase(std::find(left.begin(), left.end(), "tx_c.html"));
  EXPECT_EQ(names_in("web"), left) << "the vanished file's page goes, nothing else is added";
  for (const std::string& name : left) {
    // The changed bulletin's page is written again, and with it the index and the list of pages,
    // both of which lose an entry. The other pages and the style sheet must keep their old time.
    bool rewritten = name == "tx_b.html" || name == "index.html" || name == site_list;
    EXPECT_EQ(mtime_of("web/" + name) != 1000000000, rewritten) << name;
  }
  EXPECT_NE(read_file("web/tx_b.html").find("two, changed"), std::string::npos);
  EXPECT_EQ(read_file("web/index.html").find("tx_c.html"), std::string::npos);

  // Another privilege changes every page that shows it.
  r = site({"--level", "sysop"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The bulletin itself is unchanged, but the page names the privilege it was made for.
  EXPECT_NE(read_file("web/tx_a.html").find("privilege <b>sysop</b> sees it"), std::string::npos);

  // Two files of one name would share a page: nothing is written.
  ASSERT_EQ(mkdir("other", 0755), 0);
  ASSERT_TRUE(write_file("other/tx_a.bbs", bulletin("Other", "x")));
  RunOptions opt;
  opt.cwd = dir_.path;
  opt.program = TARVEX_VIEW_BINARY;
  // Marked again, because the runs since then may have written the index.
  ASSERT_TRUE(set_mtime("web/index.html", 1000000000));
  r = run_program({"--site", "web", "misc/tx_a.bbs", "other/tx_a.bbs"}, opt);
  // Both files would become tx_a.html. The run must refuse with an exit code of 2 and name the
  // page, and the untouched time of the index shows that it did so before writing.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("tx_a.html"), std::string::npos) << r.err;
  EXPECT_EQ(mtime_of("web/index.html"), 1000000000);
}

}  // namespace
}  // namespace tarvex::test
