// tarvex-view: shows a display file as a caller of the BBS would see it, in
// the terminal, as plain text or as an HTML page.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "config/control_file.h"
#include "config/state_file.h"
#include "display/display_reader.h"
#include "platform/platform.h"
#include "platform/stream.h"
#include "view/cell_listing.h"
#include "view/html_page.h"
#include "view/site.h"
#include "view/terminal_output.h"

namespace {

using namespace tarvex;

// Shown on stdout for --help, and on stderr when no file is named or the options do not fit
// together.
const char usage_text[] =
    "Usage: tarvex-view [--level NAME | --all] [--text | --cells | --html OUT.html] FILE\n"
    "       tarvex-view --site OUTDIR [--level NAME] [--title TEXT] [--ctl FILE] FILE...\n"
    "       tarvex-view --help | --version\n"
    "\n"
    "Shows the display file FILE as a caller of the BBS sees it.\n"
    "  --level NAME  the caller's privilege: twit, disgrace, limited, normal (the\n"
    "                default), worthy, privil, favored, extra, clerk, asstsysop,\n"
    "                sysop or hidden\n"
    "  --all         every privileged variant, each row marked with who sees it\n"
    "  --text        plain text without colours (the default is ANSI colour)\n"
    "  --cells       every written cell as hex: a line \"SCREEN ROW CELLS\" a row,\n"
    "                three bytes a cell (CP437 character, attribute, flags)\n"
    "  --html OUT    write a standalone HTML page of the screens to OUT\n"
    "  --site OUTDIR a web site of the display files FILE...: a page each, index.html\n"
    "                and tarvex.css, as a caller of --level NAME sees them (the\n"
    "                default there is the lowest, twit); unchanged pages are left\n"
    "                alone, pages of display files that are gone are removed\n"
    "  --title TEXT  the site's name (default: bbsname of --ctl FILE, a control file)\n";

// What parse() gathers for main and site(). level and level_name describe the same privilege, one
// for the reader and one for the captions, so they have to change together. A non-empty site or
// html selects that form of output.
struct Args {
  std::string file;
  std::vector<std::string> files;  // every FILE, for --site
  std::string site;
  std::string title;
  std::string ctl;
  // Lets site() tell a privilege that was asked for from the default, since a web site has a
  // default of its own.
  bool level_given = false;
  std::string html;
  std::string level_name = "normal";
  int level = 2;
  bool all = false;
  bool text = false;
  bool cells = false;
};

// 0 ok, 1 help or version shown, 2 bad usage (message printed).
int parse(int argc, char** argv, Args* a) {
  // Each option is only recorded here. Whether options go together is checked after the loop, so
  // their order does not matter.
  for (int k = 1; k < argc; ++k) {
    std::string arg = argv[k];
    // Takes the argument after the option and moves k, captured by reference, past it; a second
    // call for the same option would swallow another argument. When there is none it prints the
    // message itself, so the branches just return 2.
    auto value = [&](const char* what) -> const char* {
      if (k + 1 >= argc) {
        std::fprintf(stderr, "tarvex-view: %s needs %s\n", arg.c_str(), what);
        return nullptr;
      }
      return argv[++k];
    };
    // Returns at once, without looking at the arguments that follow.
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage_text, stdout);
      return 1;
    } else if (arg == "--version") {
      std::fputs("tarvex-view " TARVEX_VERSION "\n", stdout);
      return 1;
    } else if (arg == "--all") {
      a->all = true;
    } else if (arg == "--text") {
      a->text = true;
    } else if (arg == "--cells") {
      a->cells = true;
    } else if (arg == "--html") {
      const char* v = value("a file name");
      if (!v) return 2;
      a->html = v;
    } else if (arg == "--site" || arg == "--title" || arg == "--ctl") {
      // The three options differ only in the word for the message and in the field that takes the
      // value; the conditional below yields the field itself, so it can be assigned to.
      const char* v = value(arg == "--title" ? "a text" : arg == "--site" ? "a directory" : "a file name");
      if (!v) return 2;
      (arg == "--site" ? a->site : arg == "--title" ? a->title : a->ctl) = v;
    } else if (arg == "--level" || arg == "-l") {
      const char* v = value("a privilege name");
      if (!v) return 2;
      // The name is looked up here so that a misspelt privilege stops the program before a file is
      // opened.
      if (!level_by_name(v, &a->level)) {
        std::fprintf(stderr, "tarvex-view: unknown privilege [%s]\n", v);
        return 2;
      }
      a->level_name = v;
      a->level_given = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "tarvex-view: unknown option [%s]\n%s", arg.c_str(), usage_text);
      return 2;
    } else {
      // file keeps the first name, for showing one display file, while files keeps them all for
      // --site.
      if (a->file.empty()) a->file = arg;
      a->files.push_back(arg);
    }
  }
  if (a->file.empty()) {
    std::fputs(usage_text, stderr);
    return 2;
  }
  // Without --site there is one view to show, so a second name is an error and is not silently
  // dropped.
  if (a->site.empty() && a->files.size() > 1) {
    std::fprintf(stderr, "tarvex-view: one file at a time\n%s", usage_text);
    return 2;
  }
  // These options choose a form of output or all variants at once, whereas a site is a set of
  // pages for one privilege.
  if (!a->site.empty() && (a->all || a->text || a->cells || !a->html.empty())) {
    std::fprintf(stderr, "tarvex-view: --site makes pages for one privilege, on its own\n%s", usage_text);
    return 2;
  }
  return 0;
}

// Reads the whole file in one go. A negative size or a short read counts as failure, and the
// stream is closed either way. An empty file succeeds with no bytes.
bool read_whole(const std::string& path, std::vector<uint8_t>* bytes) {
  Stream* s = stream_open(path.c_str(), "rb", Share::deny_none);
  if (!s) return false;
  int64_t size = stream_size(s);
  bool ok = size >= 0;
  if (ok) {
    bytes->resize(static_cast<size_t>(size));
    ok = stream_read(s, bytes->data(), bytes->size()) == bytes->size();
  }
  stream_close(s);
  return ok;
}

// Replaces the file with the text.
bool write_whole(const std::string& path, const std::string& text) {
  Stream* s = stream_open(path.c_str(), "wb", Share::deny_write);
  if (!s) return false;
  bool ok = stream_write(s, text.data(), text.size());
  // The close comes first in the condition so that it also runs after a failed write, and its
  // result counts because data may reach the disk only then.
  return stream_close(s) && ok;
}

// Cuts after the last separator of either kind, so DOS and Unix paths both work: "gfiles\menu.bbs"
// gives "menu.bbs". A path without a separator comes back whole.
std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The board's name from a control file, as the program would compile it.
bool board_name(const std::string& ctl, std::string* name) {
  // A switch shared by the whole program, so it has to be on again before the function returns or
  // the later output could be lost.
  platform.console_on = false;  // the compile's console lines are a run's
  ConfigRecord config;
  ColourTable colours = {};
  // Gives the record its starting values, which the compile then changes; it has to come first.
  reset_config(config);
  compile_control_file(ctl.c_str(), nullptr, config, colours);
  platform.console_on = true;
  if (config.control_unread || !platform.path_exists(ctl.c_str())) return false;
  // The name sits in a fixed array and may fill it without a closing zero, so the scan stops at
  // the array's size as well.
  size_t n = 0;
  while (n < sizeof config.bbsname && config.bbsname[n] != '\0') ++n;
  name->assign(config.bbsname, n);
  return true;
}

// Carries the arguments over to write_site, whose result becomes the exit status.
int site(const Args& a) {
  SiteOptions o;
  o.dir = a.site;
  o.files = a.files;
  o.heading = a.title;
  // Without --level the defaults of SiteOptions stand; copying the "normal" of Args would override
  // them.
  if (a.level_given) {
    o.level = a.level;
    o.level_name = a.level_name;
  }
  // The board's name goes into a field of its own, apart from the heading set by --title. An
  // unreadable control file stops the run before any page is written.
  if (!a.ctl.empty() && !board_name(a.ctl, &o.board)) {
    std::fprintf(stderr, "tarvex-view: cannot read control file [%s]\n", a.ctl.c_str());
    return 1;
  }
  return write_site(o);
}

}  // namespace

// Exit status 0 means shown, 1 that a file could not be read or written, and 2 bad usage.
int main(int argc, char** argv) {
  // May replace argc and argv, so it runs before parse() looks at them.
  native_arguments(&argc, &argv);
  Args a;
  int parsed = parse(argc, argv, &a);
  if (parsed == 1) return 0;
  if (parsed == 2) return 2;

  // Site mode reads its list of files by itself, so it branches off before the single file is
  // opened.
  if (!a.site.empty()) return site(a);

  std::vector<uint8_t> bytes;
  if (!read_whole(a.file, &bytes)) {
    std::fprintf(stderr, "tarvex-view: cannot read display file [%s]\n", a.file.c_str());
    return 1;
  }
  ReadOptions opt;
  opt.level = a.level;
  opt.show_all = a.all;
  DisplayView view = read_display(bytes.data(), bytes.size(), opt);

  if (!a.html.empty()) {
    // With --all the level's name would mislead, as the page then holds variants for other
    // privileges too.
    std::string seen_as = a.all ? std::string("every privilege (all variants)") : a.level_name;
    if (!write_whole(a.html, html_page(view, base_name(a.file), seen_as))) {
      std::fprintf(stderr, "tarvex-view: cannot write [%s]\n", a.html.c_str());
      return 1;
    }
  } else {
    // --cells wins over --text when both are given, and --html above wins over both.
    std::string out = a.cells ? cell_listing(view) : terminal_text(view, !a.text);
    platform.console_write(1, out.data(), out.size());  // the bytes as they are, on Windows too
  }
  // The note goes to stderr so that output sent to a file or another program holds just the
  // display. Such bytes are no failure, and the status stays 0.
  if (view.unknown_bytes > 0) {
    std::fprintf(stderr, "tarvex-view: %zu bytes of [%s] are no display code; shown as they are\n",
                 view.unknown_bytes, a.file.c_str());
  }
  return 0;
}
