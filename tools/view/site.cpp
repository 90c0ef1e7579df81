/*
 * Renders a list of display files into a directory of HTML pages with an index, a style sheet and
 * a list of the pages held. write_site settles the page names first, then reads, renders and
 * stores one bulletin at a time, gathering index entries and the set of names to keep. The index
 * goes out before old pages are removed, and the new list is stored last, because the removal
 * reads the old one.
 */
#include "view/site.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "display/display_reader.h"
#include "platform/platform.h"
#include "platform/stream.h"
#include "view/site_page.h"

namespace tarvex {

namespace {

// False on a failed open, a negative size or a short read; out may then hold a partial buffer, so
// callers use it only after true.
bool read_bytes(const std::string& path, std::string* out) {
  Stream* s = stream_open(path.c_str(), "rb", Share::deny_none);
  if (!s) return false;
  int64_t size = stream_size(s);
  bool ok = size >= 0;
  if (ok) {
    out->resize(static_cast<size_t>(size));
    ok = stream_read(s, out->data(), out->size()) == out->size();
  }
  stream_close(s);
  return ok;
}

// The whole file or nothing: a reader of `path` sees the old text or the
// new one.
bool put_file(const std::string& path, const std::string& text) {
  std::string temp;
  Stream* s = stream_create_temp(path.c_str(), nullptr, &temp);
  if (!s) {
    std::fprintf(stderr, "tarvex-view: cannot write [%s]\n", temp.c_str());
    return false;
  }
  bool ok = stream_write(s, text.data(), text.size()) && stream_sync(s);
  // The close stands first so that it runs even after a failed write; with ok in front, && would
  // skip it and leave the stream open.
  ok = stream_close(s) && ok;
  if (ok) ok = platform.replace_file(temp.c_str(), path.c_str()) == OpenError::none;
  if (!ok) {
    platform.remove_file(temp.c_str());
    std::fprintf(stderr, "tarvex-view: cannot write [%s]\n", path.c_str());
  }
  return ok;
}

// Left alone when it holds the text already, so that an unchanged
// bulletin keeps its page, its time and the caches of its readers.
bool put_if_changed(const std::string& path, const std::string& text) {
  std::string old;
  if (read_bytes(path, &old) && old == text) return true;
  return put_file(path, text);
}

// A name the site made itself: the list may have been edited by hand, and
// only its own pages are ever removed.
bool is_page_name(const std::string& name) {
  // The name must be one that site_page_name can make. A slash or a second dot is refused, so a
  // listed "../x.html" or a line ending in a carriage return removes nothing.
  if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".html") != 0 || name == "index.html")
    return false;
  for (size_t k = 0; k + 5 < name.size(); ++k) {
    char c = name[k];
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return s.substr(a, b - a);
}

std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int write_site(const SiteOptions& o) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  // Names are settled before anything is written: a/news.bbs and b/news.asc both give news.html,
  // so the run returns 2 with the directory untouched.
  for (const std::string& file : o.files) {
    names.push_back(site_page_name(file));
    if (!taken.insert(names.back()).second) {
      std::fprintf(stderr, "tarvex-view: [%s] would make the page [%s] a second time\n", file.c_str(),
                   names.back().c_str());
      return 2;
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(std::u8string(o.dir.begin(), o.dir.end())), ec);
  const std::string dir = o.dir + "/";
  const std::string board = trimmed(o.board);
  const std::string heading = !o.heading.empty() ? o.heading
                              : !board.empty()   ? utf8_of_cp437(board)
                                                 : std::string("Bulletins");

  int status = 0;
  std::vector<SiteEntry> entries;
  std::set<std::string> kept;
  for (size_t k = 0; k < o.files.size(); ++k) {
    const std::string& file = o.files[k];
    SiteEntry e{names[k], "", base_name(file)};
    std::string bytes;
    if (!read_bytes(file, &bytes)) {
      if (!platform.path_exists(file.c_str())) continue;  // gone: its page goes too
      // There but unreadable now: its last page stays.
      std::fprintf(stderr, "tarvex-view: cannot read display file [%s]\n", file.c_str());
      status = 1;
      // With no contents to take a title from, the index shows the file's name. The entry in kept
      // saves the old page from the removal below.
      e.title = utf8_of_cp437(e.source);
      kept.insert(e.page);
      entries.push_back(e);
      continue;
    }
    ReadOptions opt;
    opt.level = o.level;
    DisplayView view = read_display(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), opt);
    e.title = bulletin_title(view, board);
    if (e.title.empty()) e.title = utf8_of_cp437(e.source);
    if (!put_if_changed(dir + e.page, site_page(view, e, heading, o.level_name))) status = 1;
    kept.insert(e.page);
    entries.push_back(e);
  }
  if (!put_if_changed(dir + site_css_name, site_css())) status = 1;
  LocalTime now{};
  platform.local_time(&now);
  // Written on every run, unlike the other files, since it carries the time of the update.
  if (!put_file(dir + "index.html", site_index(entries, heading, o.level_name, now))) status = 1;

  // Pages of display files that are gone, now that no index links them.
  std::string listed;
  if (read_bytes(dir + site_list_name, &listed)) {
    size_t at = 0;
    while (at < listed.size()) {
      size_t end = listed.find('\n', at);
      // A last line without a newline still counts; at then becomes size + 1, which ends the loop.
      if (end == std::string::npos) end = listed.size();
      std::string name = listed.substr(at, end - at);
      at = end + 1;
      if (is_page_name(name) && !kept.count(name)) platform.remove_file((dir + name).c_str());
    }
  }
  std::string list;
  // The set is sorted, so giving the same files in another order leaves this text unchanged.
  for (const std::string& name : kept) list += name + "\n";
  if (!put_if_changed(dir + site_list_name, list)) status = 1;
  platform.sync_directory(o.dir.c_str());
  return status;
}

}  // namespace tarvex
