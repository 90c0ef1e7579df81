#include "display/report_file.h"

#include <string>
#include <vector>

#include "config/config_record.h"
#include "display/display_writer.h"
#include "io/console.h"
#include "io/data_file.h"
#include "io/shared_file.h"
#include "log/log_writer.h"
#include "platform/platform.h"

namespace tarvex {

namespace {

// What open_with_retry shows and logs when an open fails at once.
void show_open_failed(const std::string& path) {
  log_append(&run_log, "? Timeout");
  con_out("Failed: %s. ", platform.error_text());
  log_append(&run_log, "  on file [%s]", path.c_str());
  // The detail above is written only at the highest log levels.
  log_full(&run_log, "!Error opening [%s].", path.c_str());
}

}  // namespace

ReportFile::ReportFile(const char* dir, const char* file, const char* title, uint16_t opts, int32_t t,
                       const ColourTable& table, ReportKind k)
    : colours(table), options(opts), kind(k), path(std::string(dir) + file), tries(t) {
  con_out("\xFE %-20s ... ", title);
  log_line(&run_log, "-- %-20s ... ", title);
  // The old file is not held while the new one is made: reports are
  // written only by the run holding the state file, so no other copy
  // writes the same one meanwhile, and the new file takes the old one's
  // place in one step.
  std::string temp;
  stream = stream_create_temp(path.c_str(), path.c_str(), &temp);
  if (!stream) {
    // No directory to create it in, or one in the report's place.
    const OpenError why = stream_open_error();
    const std::string reason = platform.error_text();
    show_open_failed(path);
    if (why == OpenError::denied) report_denied("create", temp.c_str(), reason.c_str());
    if (why != OpenError::missing && why != OpenError::not_regular)
      log_full(&run_log, "!Error creating [%s].", temp.c_str());
    return;
  }
  dw_begin(writer, stream);
  if (kind == ReportKind::boxed) dw_putc(writer, 0x0C);
  if (options & opt_nomore) dw_putc(writer, 0x0B);
}

void check_output_dir(const char* dir) {
  std::string path = dir;
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return;
  path.resize(cut + 1);
  // "misc/" names the directory "misc"; "/" and "C:\" stay as they are.
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\') && path[path.size() - 2] != ':')
    path.pop_back();
  if (platform.path_exists(path.c_str())) return;
  con_err("! Output directory does not exist! [%s]\n", path.c_str());
  log_full(&run_log, "!Output directory [%s] does not exist.", path.c_str());
}

namespace {

bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// "tx_" and a report's short name, ".bbs.", and the six letters or digits
// create_temp adds.
bool is_left_report(const std::string& name) {
  const size_t dot = name.find(".bbs.");
  if (name.compare(0, 3, "tx_") != 0 || dot == std::string::npos || dot < 4 || dot > 3 + 8) return false;
  for (size_t i = 3; i < dot; ++i)
    if (!alnum(name[i])) return false;
  if (name.size() != dot + 5 + 6) return false;
  for (size_t i = dot + 5; i < name.size(); ++i)
    if (!alnum(name[i])) return false;
  return true;
}

void collect_left_report(const char* name, void* context) {
  if (is_left_report(name)) static_cast<std::vector<std::string>*>(context)->push_back(name);
}

}  // namespace

void remove_left_reports(const char* dir) {
  std::string folder = dir;
  const size_t cut = folder.find_last_of("/\\");
  folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
  std::vector<std::string> left;
  if (!platform.list_directory(folder.empty() ? "." : folder.c_str(), collect_left_report, &left)) return;
  for (const std::string& name : left) {
    const std::string path = folder + name;
    if (platform.remove_file(path.c_str()))
      log_full(&run_log, " Removed [%s], left by an interrupted run.", path.c_str());
  }
}

ReportFile::~ReportFile() {
  if (!stream) {
    con_out("\n");
    return;
  }
  if (kind == ReportKind::boxed) {
    dw_colour(writer, 3);
    if (options & opt_centreprompt) dw_repeat(writer, ' ', 26);
    dw_colour(writer, colour_attr(colours, colour::pressenter));
    dw_putc(writer, 0x01);
    dw_colour(writer, colour_attr(colours, colour::resetcolour));
  }
  if (!finish() || failed) {
    con_out("Failed.\n");
    return;
  }
  con_out("Ok.\n");
  log_append(&run_log, "-Ok.");
}

namespace {

// Copies the file at `from` into `to`; false when a read or a write fails.
bool copy_file_into(const char* from, Stream* to) {
  Stream* in = stream_open(from, "rb", Share::deny_none);
  if (!in) return false;
  size_t got = 0;
  for (const unsigned char* p; (p = stream_view(in, stream_view_max, &got)) != nullptr && got > 0;)
    if (!stream_write(to, p, got)) break;
  const bool whole = !stream_read_failed(in) && !stream_write_failed(to);
  stream_close(in);
  return whole;
}

}  // namespace

// Writes the rest of the new file and puts it in the old one's place; the
// new file is gone again on every path.
bool ReportFile::finish() {
  dw_end(writer);
  const std::string temp = stream_path(stream);
  const bool written = !stream_write_failed(stream) && stream_sync(stream);
  const bool closed = stream_close(stream);
  stream = nullptr;
  if (!written || !closed) {
    log_full(&run_log, written ? "!Error closing [%s]." : "!Error writing [%s].", temp.c_str());
    platform.remove_file(temp.c_str());
    return false;
  }
  const OpenError why = replace_with_retry(temp.c_str(), path.c_str(), tries);
  if (why == OpenError::none) return true;
  if (why != OpenError::sharing) {
    platform.remove_file(temp.c_str());
    log_full(&run_log, "!Error renaming [%s]->[%s].", temp.c_str(), path.c_str());
    return false;
  }
  // Still held open after every wait: written over in place, as before,
  // rather than not at all.
  Stream* s = open_with_retry(path.c_str(), "wbn", Share::deny_all, 0);
  if (!s) {
    platform.remove_file(temp.c_str());
    log_full(&run_log, "!Error opening [%s].", path.c_str());
    return false;
  }
  const bool copied = copy_file_into(temp.c_str(), s);
  platform.remove_file(temp.c_str());
  const bool in_place = close_data_file(s);
  return copied && in_place;
}

}  // namespace tarvex
