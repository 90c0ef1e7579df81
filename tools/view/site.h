// Writes the bulletins' web site into a directory, safe to serve while it
// is written: every file is put in place whole (a temporary name, then a
// rename), a page only when its text changed, and the pages of display
// files that are gone are taken out of the index and removed.  The pages
// the site holds are listed in its file ".tarvex-site", so that nothing
// else in the directory is ever removed.
#pragma once

#include <string>
#include <vector>

namespace tarvex {

constexpr const char* site_list_name = ".tarvex-site";

struct SiteOptions {
  std::string dir;
  std::vector<std::string> files;  // display files, in the index's order
  int level = -2;
  std::string level_name = "twit";
  std::string heading;  // UTF-8; "" for the board's name or "Bulletins"
  std::string board;    // the control file's bbsname, CP437; may be ""
};

// 0 when the whole site is written, 1 when a file could not be read or
// written (said on standard error), 2 when two display files would make
// one page.
int write_site(const SiteOptions& options);

}  // namespace tarvex
