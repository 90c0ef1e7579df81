// The pages of the bulletins' web site: one page a display file, the
// index of them and the style sheet they share.  Plain text in and out;
// site.h writes them.
#pragma once

#include <string>
#include <vector>

#include "display/display_reader.h"
#include "platform/platform.h"

namespace tarvex {

constexpr const char* site_css_name = "tarvex.css";

struct SiteEntry {
  std::string page;    // its file name in the site, "tx_today.html"
  std::string title;   // UTF-8
  std::string source;  // the display file's own name, "tx_today.bbs"
};

// The page's file name for a display file: its base name without the
// extension, every byte but letters, digits, '-' and '_' made '_', and
// ".html"; "index" and names the site uses itself get a '_' after them.
// Nothing of the file's contents goes into it.
std::string site_page_name(const std::string& display_path);

// What the bulletin calls itself on its title line, the first row with a
// letter or digit, as UTF-8: the text at its right end, after the board's
// name (`board`, if known, else the first part of the line), with any
// other part of the line after it in brackets, "Weekly Usage (2 Days/Node
// 1)"; a "Page N" is left out.  "" when the bulletin has no such row.
std::string bulletin_title(const DisplayView& view, const std::string& board);

// `heading` is the site's name, `seen_as` the privilege the pages are
// read for; both UTF-8.
std::string site_page(const DisplayView& view, const SiteEntry& entry, const std::string& heading,
                      const std::string& seen_as);
std::string site_index(const std::vector<SiteEntry>& entries, const std::string& heading,
                       const std::string& seen_as, const LocalTime& updated);
std::string site_css();

// CP437 text as UTF-8.
std::string utf8_of_cp437(const std::string& text);

}  // namespace tarvex
