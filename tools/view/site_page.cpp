/*
 * Builds the text of the site's pages, index and style sheet, and derives page names and titles
 * from display files. Nothing here touches the disk; each function returns a string for its caller
 * to store. Titles are worked out on CP437 bytes and converted at the end, while the page builders
 * expect UTF-8 and escape headings, titles and names as they add them. Page and index share the
 * same head and the same sentence on privilege.
 */
#include "view/site_page.h"

#include <cstdio>

#include "platform/cp437.h"
#include "view/html_page.h"

namespace tarvex {

namespace {

// The bytes a page name may keep. is_page_name in site.cpp accepts the same set and must go on
// doing so, or the site could no longer remove pages it made.
bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// ASCII only: an accented CP437 letter does not count when the title line is looked for.
bool is_alnum(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Box lines, blocks and shades frame a title; they are no part of it.
bool is_frame(uint8_t c) { return c >= 0xB0 && c <= 0xDF; }

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return s.substr(a, b - a);
}

// Runs of blanks made one, and none inside the brackets' ends.
std::string tidy_spaces(const std::string& s) {
  // "( 2  Days )" becomes "(2 Days)": a blank is dropped after '(' or another blank, and ')' takes
  // back the one blank before it. A single pop_back is enough because runs are already cut to one.
  std::string out;
  for (char c : trim(s)) {
    if (c == ' ' && (out.empty() || out.back() == ' ' || out.back() == '(')) continue;
    if (c == ')' && !out.empty() && out.back() == ' ') out.pop_back();
    out += c;
  }
  return out;
}

bool is_page_number(const std::string& part) {
  // "Page 3" and "Page3" match; "Page" alone, "Pages 3" and "Page 1/2" do not and stay part of the
  // title.
  if (part.rfind("Page", 0) != 0) return false;
  std::string rest = trim(part.substr(4));
  if (rest.empty()) return false;
  for (char c : rest) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Leaves body open; the caller adds the closing tags.
void put_head(std::string& out, const std::string& title) {
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"generator\" content=\"tarvex-view " TARVEX_VERSION "\">\n<title>";
  html_escape(out, title);
  out += "</title>\n<link rel=\"stylesheet\" href=\"";
  out += site_css_name;
  out += "\">\n</head>\n<body>\n";
}

// what goes in unescaped, so pass fixed text only.
void put_seen_as(std::string& out, const std::string& seen_as, const char* what) {
  out += "As a caller of privilege <b>";
  html_escape(out, seen_as);
  out += "</b> sees ";
  out += what;
  out += ": lines that the board shows only to callers of other privileges are left out.";
}

}  // namespace

std::string utf8_of_cp437(const std::string& text) {
  std::string out;
  for (char c : text) append_cp437(out, static_cast<uint8_t>(c));
  return out;
}

std::string site_page_name(const std::string& display_path) {
  size_t slash = display_path.find_last_of("/\\");
  std::string base = slash == std::string::npos ? display_path : display_path.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  // Only the last extension goes: "tx.today.bbs" becomes "tx_today.html". A leading dot is no
  // extension, so ".bbs" gives "_bbs.html".
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  for (char& c : base) {
    if (!is_name_byte(c)) c = '_';
  }
  if (base.empty() || base == "index" || base == "tarvex") base += '_';
  return base + ".html";
}

// With the board "Star", the line "Star   2 Days   Weekly Usage   Page 1" splits into "Star", "2
// Days" and "Weekly Usage", the page number being dropped. The board's name is then removed, the
// last part leads and the rest follow in brackets: "Weekly Usage (2 Days)". Only the first screen
// is searched.
std::string bulletin_title(const DisplayView& view, const std::string& board) {
  if (view.screens.empty()) return "";
  const ScreenRow* line = nullptr;
  for (const ScreenRow& row : view.screens[0].rows) {
    for (const Cell& c : row.cells) {
      if (is_alnum(c.ch)) {
        line = &row;
        break;
      }
    }
    if (line) break;
  }
  if (!line) return "";
  std::string text;
  // Frame bytes become blanks before the split, so a box line of three or more cells also parts
  // the text. This must happen in CP437, where one byte is one glyph.
  for (const Cell& c : line->cells) text += is_frame(c.ch) ? ' ' : static_cast<char>(c.ch);
  // Parts of the line stand three or more blanks apart.
  std::vector<std::string> parts;
  size_t at = 0;
  text = trim(text);
  // at rests on a non-blank at the start of each pass, so gap lies beyond it and the loop moves
  // on. Two blanks do not split a part; tidy_spaces makes them one.
  while (at < text.size()) {
    size_t gap = text.find("   ", at);
    if (gap == std::string::npos) gap = text.size();
    std::string part = trim(text.substr(at, gap - at));
    if (!part.empty() && !is_page_number(tidy_spaces(part))) parts.push_back(tidy_spaces(part));
    at = gap;
    while (at < text.size() && text[at] == ' ') ++at;
  }
  std::string name = tidy_spaces(board);
  // An empty name would match as a prefix of any part, hence the check. "Star Weekly Usage" keeps
  // "Weekly Usage". Without a match the first part is taken for the board's name, unless it is the
  // only one, which is then the title.
  if (!parts.empty() && !name.empty() && parts[0].rfind(name, 0) == 0) {
    parts[0] = tidy_spaces(parts[0].substr(name.size()));
    if (parts[0].empty()) parts.erase(parts.begin());
  } else if (parts.size() > 1) {
    parts.erase(parts.begin());
  }
  if (parts.empty()) return "";
  std::string title = parts.back();
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    const std::string& p = parts[k];
    // A part that brings its own bracket gets no second pair. No part is empty here, so front() is
    // valid.
    title += p.front() == '(' ? " " + p : " (" + p + ")";
  }
  return utf8_of_cp437(title);
}

std::string site_page(const DisplayView& view, const SiteEntry& entry, const std::string& heading,
                      const std::string& seen_as) {
  std::string out;
  put_head(out, entry.title + " \xE2\x80\x94 " + heading);
  out += "<header><a href=\"index.html\">";
  html_escape(out, heading);
  out += "</a> \xC2\xB7 ";
  html_escape(out, entry.title);
  out += "</header>\n<main>\n";
  for (size_t s = 0; s < view.screens.size(); ++s) {
    const Screen& screen = view.screens[s];
    if (s > 0) {
      char cap[64];
      std::snprintf(cap, sizeof cap, "<p class=\"cap\">screen %zu</p>\n", s + 1);
      out += cap;
    }
    // Only the rows the bulletin writes: a page is no screen to fill.
    out += "<pre class=\"screen\">";
    for (const ScreenRow& row : screen.rows) html_row(out, &row);
    out += "</pre>\n";
  }
  out += "</main>\n<footer>";
  put_seen_as(out, seen_as, "it");
  out += " From <code>";
  html_escape(out, entry.source);
  out += "</code>";
  if (view.unknown_bytes > 0) {
    char note[96];
    std::snprintf(note, sizeof note, "; %zu bytes are no display code (dotted)", view.unknown_bytes);
    out += note;
  }
  out += ".</footer>\n</body>\n</html>\n";
  return out;
}

std::string site_index(const std::vector<SiteEntry>& entries, const std::string& heading,
                       const std::string& seen_as, const LocalTime& updated) {
  std::string out;
  put_head(out, heading);
  out += "<header><h1>";
  html_escape(out, heading);
  out += "</h1></header>\n<main>\n<ul class=\"index\">\n";
  for (const SiteEntry& e : entries) {
    out += "<li><a href=\"";
    html_escape(out, e.page);
    out += "\">";
    html_escape(out, e.title);
    out += "</a></li>\n";
  }
  out += "</ul>\n</main>\n<footer>";
  char when[192];
  // year counts from 1900, so 125 prints as 2025. Seconds appear only in the datetime attribute.
  std::snprintf(when, sizeof when,
                "Updated <time datetime=\"%04d-%02d-%02dT%02d:%02d:%02d\">%04d-%02d-%02d %02d:%02d</time>. ",
                updated.year + 1900, updated.mon, updated.mday, updated.hour, updated.min, updated.sec,
                updated.year + 1900, updated.mon, updated.mday, updated.hour, updated.min);
  out += when;
  put_seen_as(out, seen_as, "them");
  out += "</footer>\n</body>\n</html>\n";
  return out;
}

std::string site_css() {
  // 80 columns at 0.602 em make 48.16 em, rounded up to 48.2; the 16px taken off are the body's
  // padding, 8px a side. A window 390px wide gets (390 - 16) / 48.2, about 7.8px, and the 16px
  // limit is reached near 787px. Change padding or font and these numbers must follow.
  std::string css =
      "html{background:#000}\n"
      "body{margin:0 auto;padding:8px;width:max-content;max-width:100%;box-sizing:border-box;"
      "color:#aaaaaa;background:#000;font:15px/1.4 sans-serif}\n"
      "a{color:#55ffff}\n"
      "header,footer{color:#888888;padding:6px 0}\n"
      "footer{max-width:48em;font-size:13px}\n"
      "h1{font-size:20px;margin:8px 0;color:#ffffff}\n"
      ".index{padding-left:1.2em}\n"
      ".index li{margin:4px 0}\n"
      ".cap{font-size:13px;color:#888888;margin:0;padding:6px 0}\n"
      // 80 columns of a font whose advance is 0.602 em, as wide as the
      // window allows up to 16 px a line: a phone shows the whole screen.
      "pre{margin:0;font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",monospace;"
      // The font's own height, so that no row covers the descenders above it.
      "font-size:min(16px,calc((100vw - 16px) / 48.2));line-height:1.2;font-variant-ligatures:none}\n"
      ".screen{background:#000;color:#aaaaaa;width:max-content}\n"
      ".k{animation:blink 1.07s steps(1) infinite}\n"
      "@keyframes blink{50%{color:transparent}}\n"
      "@media (prefers-reduced-motion:reduce){.k{animation:none}}\n"
      ".u{outline:1px dotted #ff55ff;outline-offset:-1px}\n";
  // Sixteen text colours but backgrounds only for 1 to 7.
  for (int k = 0; k < 16; ++k) {
    char rule[96];
    std::snprintf(rule, sizeof rule, ".f%d{color:%s}", k, html_colour(k));
    css += rule;
    // Black cells leave the screen's own black, as in html_page.
    if (k > 0 && k < 8) {
      std::snprintf(rule, sizeof rule, ".b%d{background:%s}", k, html_colour(k));
      css += rule;
    }
    css += '\n';
  }
  return css;
}

}  // namespace tarvex
