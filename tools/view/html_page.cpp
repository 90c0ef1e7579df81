/*
 * Turns a display view into the text of one HTML page; writing it to disk is left to the caller.
 * html_page appends everything to a single string: the style rules, then a block for each screen
 * with an optional column of marks beside the cells, then a caption. Cells carry class names
 * instead of colours, so the names built by classes() have to match the rules that html_page
 * generates from the palette. The functions at the end lend the row, escaping and palette code to
 * other pages.
 */
#include "view/html_page.h"

#include <cstdio>

#include "platform/cp437.h"
#include "view/row_marks.h"

namespace tarvex {

namespace {

constexpr size_t screen_height = 25;

// Indexed by the colour number in a DOS attribute, so the order matters: 1 is blue and 4 is red.
// Colour 6 is brown, with half the green that a plain dark yellow would have.
const char* const vga_palette[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                     "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                     "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

// Works byte by byte and still leaves UTF-8 intact, since the four characters are ASCII and no
// byte of a multi-byte sequence equals one of them.
void put_escaped(std::string& out, const std::string& text) {
  for (char ch : text) {
    switch (ch) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch;
    }
  }
}

// Takes a CP437 code, not UTF-8, so codes other than the markup characters go through
// append_cp437. The quote needs no escape here because glyphs stand between tags and not inside an
// attribute.
void put_glyph(std::string& out, uint8_t ch) {
  switch (ch) {
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '&': out += "&amp;"; break;
    default: append_cp437(out, ch);
  }
}

// The low four bits of the attribute are the foreground, the next three the background and the top
// bit blinking. Attribute 0x9E gives "f14 b1 k": 0x0E is 14, 9 & 7 is 1, and 0x80 is set.
std::string classes(const Cell& c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "f%d b%d%s%s", c.attr & 0x0F, (c.attr >> 4) & 0x07,
                c.attr & 0x80 ? " k" : "", c.flags & cell_unknown ? " u" : "");
  return buf;
}

// Neighbouring cells with the same classes share one span. A null row, or one shorter than the
// screen, is filled up with default cells, so each line comes out screen_width cells wide.
void put_row(std::string& out, const ScreenRow* row) {
  std::string open;
  for (int k = 0; k < screen_width; ++k) {
    Cell c = row && static_cast<size_t>(k) < row->cells.size() ? row->cells[static_cast<size_t>(k)] : Cell{};
    std::string cls = classes(c);
    // The class text is not empty for any cell, so the first cell opens a span and the closing tag
    // after the loop has one to close.
    if (cls != open) {
      if (!open.empty()) out += "</span>";
      out += "<span class=\"" + cls + "\">";
      open = cls;
    }
    put_glyph(out, c.ch);
  }
  out += "</span>\n";
}

const char style[] =
    "body{background:#000;margin:0;padding:0}\n"
    ".shot{display:flex;align-items:flex-start}\n"
    // The font's own height (1.17 em for these): at 1 em the next row's
    // background covers the descenders of g, p and y.
    "pre{margin:0;font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",monospace;font-size:16px;"
    "line-height:1.2;font-variant-ligatures:none}\n"
    ".screen{background:#000;color:#aaaaaa}\n"
    ".marks{color:#888888;background:#1c1c1c;padding-right:1ch}\n"
    ".k{animation:blink 1.07s steps(1) infinite}\n"
    "@keyframes blink{50%{color:transparent}}\n"
    ".u{outline:1px dotted #ff55ff;outline-offset:-1px}\n"
    ".cap{font:13px sans-serif;color:#888888;background:#1c1c1c;margin:0;padding:6px 8px}\n";

}  // namespace

std::string html_page(const DisplayView& view, const std::string& title, const std::string& seen_as) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  put_escaped(out, title);
  out += "</title>\n<style>\n";
  out += style;
  // Sixteen foreground rules but backgrounds only up to 7, because the attribute's top bit means
  // blinking and leaves three bits for the background.
  for (int k = 0; k < 16; ++k) {
    char rule[96];
    std::snprintf(rule, sizeof rule, ".f%d{color:%s}", k, vga_palette[k]);
    out += rule;
    // Black cells leave the screen's own black: a painted background would
    // cover the descenders of the line above, which reach into this one.
    if (k > 0 && k < 8) {
      std::snprintf(rule, sizeof rule, ".b%d{background:%s}", k, vga_palette[k]);
      out += rule;
    }
    out += '\n';
  }
  out += "</style>\n</head>\n<body>\n";
  // Measured over the whole view so that the marks column is equally wide on each screen; 0 leaves
  // the column out.
  size_t width = mark_width(view);
  for (size_t s = 0; s < view.screens.size(); ++s) {
    const Screen& screen = view.screens[s];
    // The first screen needs no heading; the second, with s at 1, is called "screen 2".
    if (s > 0) {
      char cap[64];
      std::snprintf(cap, sizeof cap, "<p class=\"cap\">screen %zu</p>\n", s + 1);
      out += cap;
    }
    // A short screen is filled up to 25 lines and a longer one keeps all its rows. Both columns
    // use this count, which keeps each mark beside its row.
    size_t rows = screen.rows.size() > screen_height ? screen.rows.size() : screen_height;
    out += "<div class=\"shot\">\n";
    if (width > 0) {
      std::vector<std::string> marks = row_marks(screen);
      out += "<pre class=\"marks\">";
      for (size_t r = 0; r < rows; ++r) {
        std::string mark = r < marks.size() ? marks[r] : "";
        // The subtraction is unsigned, so mark_width must be at least the length of the longest
        // mark. Lines past the last mark become blanks.
        put_escaped(out, mark + std::string(width - mark.size(), ' '));
        out += '\n';
      }
      out += "</pre>\n";
    }
    out += "<pre class=\"screen\">";
    for (size_t r = 0; r < rows; ++r) put_row(out, r < screen.rows.size() ? &screen.rows[r] : nullptr);
    out += "</pre>\n</div>\n";
  }
  out += "<p class=\"cap\">";
  // The three escaped bytes are a dash in UTF-8, the charset declared in the head. The space after
  // \x94 also ends the escape, which would otherwise take in a following hex digit.
  put_escaped(out, title + " \xE2\x80\x94 as seen by " + seen_as);
  if (view.more_off) out += "; More prompting off";
  if (view.unknown_bytes > 0) {
    char note[80];
    std::snprintf(note, sizeof note, "; %zu bytes are no display code (dotted)", view.unknown_bytes);
    out += note;
  }
  out += "</p>\n</body>\n</html>\n";
  return out;
}

void html_row(std::string& out, const ScreenRow* row) { put_row(out, row); }
void html_escape(std::string& out, const std::string& text) { put_escaped(out, text); }
// The mask keeps the index inside the table: 16 gives colour 0 again.
const char* html_colour(int k) { return vga_palette[k & 0x0F]; }

}  // namespace tarvex
