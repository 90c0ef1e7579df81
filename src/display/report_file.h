// The report files: their table, opening them in the output directory with
// the progress line, and the opening and closing bytes of framed reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/config_record.h"
#include "display/display_writer.h"
#include "platform/stream.h"

namespace tarvex {

struct ReportEntry {
  const char* file;
  const char* title;
  const char* label;  // column label of the top lists
};

constexpr int report_count = 22;
// Rows without a writer keep their place: the later row numbers count them.
inline constexpr ReportEntry report_table[report_count] = {
    {"tx_kuls.bbs", "Top Kb Uploaded", "Kb"},
    {"tx_kdls.bbs", "Top Kb Downloaded", "Kb"},
    {"tx_calls.bbs", "Top Callers", "Calls"},
    {"tx_rank.bbs", "Top Users", "Rank"},
    {"tx_wrati.bbs", "Worst File Ratio", "Ratio"},
    {"tx_brati.bbs", "Best File Ratio", "Ratio"},
    {"tx_today.bbs", "Today's Callers", ""},
    {"tx_use1.bbs", "Quartly Usage", "Online/Hr"},
    {"tx_use2.bbs", "Monthly Usage", "Online/Hr"},
    {"tx_use3.bbs", "Weekly Usage", "Online/Hr"},
    {"tx_uls.bbs", "Top # Uploaded", "#"},
    {"tx_dls.bbs", "Top # Downloaded", "#"},
    {"tx_drops.bbs", "Top Carrier Droppers", "Droped"},
    {"tx_write.bbs", "Top Message Writers", "Messages"},
    {"tx_leech.bbs", "Top Z-Modem Leeches", "Times"},
    {"tx_timeo.bbs", "Top TimeOuts", "Times"},
    {"tx_files.bbs", "File Stats", ""},
    {"tx_msgs.bbs", "Message Stats", ""},
    {"tx_sys.bbs", "System Stats", ""},
    {"tx_yeday.bbs", "Yesterday's Callers", ""},
    {"tx_lastc.bbs", "Last Callers", ""},
    {"tx_node.bbs", "Node Usage", ""},
};

// The rows the reports write.
namespace report_row {
constexpr int kb_uploaded = 0;
constexpr int kb_downloaded = 1;
constexpr int calls = 2;
constexpr int worst_ratio = 4;
constexpr int best_ratio = 5;
constexpr int today = 6;
constexpr int usage1 = 7;  // usage graphs 1 to 3: usage1 + graph - 1
constexpr int system_stats = 18;
constexpr int yesterday = 19;
constexpr int last_callers = 20;
constexpr int node_usage = 21;
}  // namespace report_row

static_assert(std::string_view(report_table[report_row::kb_uploaded].file) == "tx_kuls.bbs");
static_assert(std::string_view(report_table[report_row::best_ratio].file) == "tx_brati.bbs");
static_assert(std::string_view(report_table[report_row::today].file) == "tx_today.bbs");
static_assert(std::string_view(report_table[report_row::usage1 + 2].file) == "tx_use3.bbs");
static_assert(std::string_view(report_table[report_row::system_stats].file) == "tx_sys.bbs");
static_assert(std::string_view(report_table[report_row::yesterday].file) == "tx_yeday.bbs");
static_assert(std::string_view(report_table[report_row::last_callers].file) == "tx_lastc.bbs");
static_assert(std::string_view(report_table[report_row::node_usage].file) == "tx_node.bbs");

// Says once, on the console and in the log, that the directory part of the
// output prefix `dir` is not there; every report of the run then fails to
// open with a timeout.  A prefix without a directory part is the current
// directory and is not looked at.
void check_output_dir(const char* dir);

// Removes the new report files a run killed while writing them left in
// the directory of `dir` ("tx_name.bbs." and six letters or digits, the
// program's own pattern, nothing else), logging each.  Only a run holding
// the state file may: no other writes reports.
void remove_left_reports(const char* dir);

// How a report starts and ends.  Boxed reports clear the screen (0x0C)
// and end in the prompt line; a paged report (the callers lists) makes its
// own pages and prompts.  Either begins with 0x0B (no "More" prompts) when
// its options ask for it.
enum class ReportKind : uint8_t { boxed, paged };

// One report file from its opening to its end, built in its own display writer.
// Opening prints "\xFE %-20s ... ", starts the log line "-- %-20s ... "
// and creates a new file beside the old one.
// The destructor ends the report on every path: the closing prompt of a
// boxed report, the last block written into the new file (the writer hands
// it the blocks as they fill), which then takes the old one's place in one
// step, "Ok." on the console and "-Ok." in the log, or
// "Failed." when a call on the file failed or fail() was called; only the
// end of the console line when the file could not be opened (the log line
// then carries "  on file [path]").
//
// So a reader of the display file, the BBS showing it to a caller, sees
// the old report or the new one whole, never a mix; a write that fails
// leaves the old report as it was; and a link planted under the report's
// name is replaced, never written through.  Where another open keeps the
// old file from being replaced (Windows, while the BBS shows it), the
// replacing is retried with the same waits, and at last the old file is
// written over in place, held deny-all, as before.
struct ReportFile {
  ReportFile(const char* dir, const char* file, const char* title, uint16_t options, int32_t tries,
             const ColourTable& colours, ReportKind kind = ReportKind::boxed);
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // The file is open: write the report.
  bool ok() const { return stream != nullptr; }
  // What was written is not the whole report (its source failed): the file
  // is still written and closed, but "Failed." is shown.
  void fail() { failed = true; }

  DisplayWriter writer;        // the report is built here and written into the new file
  Stream* stream = nullptr;    // the new file
  const ColourTable& colours;  // of the closing prompt
  uint16_t options;
  ReportKind kind;
  bool failed = false;

 private:
  bool finish();
  std::string path;  // the display file
  int32_t tries;
};

}  // namespace tarvex
