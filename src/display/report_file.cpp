#include "display/report_file.h"

#include <string>

#include "config/config_record.h"
#include "display/display_writer.h"
#include "io/console.h"
#include "io/data_file.h"
#include "io/shared_file.h"
#include "log/log_writer.h"
#include "platform/platform.h"

namespace tarvex {

ReportFile::ReportFile(const char* dir, const char* file, const char* title, uint16_t opts, int32_t tries,
                       const ColourTable& table, ReportKind k)
    : colours(table), options(opts), kind(k) {
  con_out("\xFE %-20s ... ", title);
  log_line(&run_log, "-- %-20s ... ", title);
  const std::string path = std::string(dir) + file;
  stream = open_with_retry(path.c_str(), "wb", Share::deny_all, tries);
  if (!stream) {
    log_append(&run_log, "  on file [%s]", path.c_str());
    // The detail above is written only at the highest log levels.
    log_full(&run_log, "!Error opening [%s].", path.c_str());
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
  dw_end(writer);
  if (!close_data_file(stream) || failed) {
    con_out("Failed.\n");
    return;
  }
  con_out("Ok.\n");
  log_append(&run_log, "-Ok.");
}

}  // namespace tarvex
