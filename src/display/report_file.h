// The report files: their table, opening them in the output directory with
// the progress line, and the opening and closing bytes of framed reports.
#pragma once

#include <cstdint>

#include "platform/stream.h"

namespace tarvex {

struct ReportEntry {
  const char* file;
  const char* title;
  const char* label;  // column label of the top lists
};

constexpr int report_count = 22;
extern const ReportEntry report_table[report_count];

// How a report starts and ends.  Boxed reports clear the screen (0x0C)
// and end in the prompt line; a paged report (the callers lists) makes its
// own pages and prompts.  Either begins with 0x0B (no "More" prompts) when
// its options ask for it.
enum class ReportKind : uint8_t { boxed, paged };

// One report file from its opening to its end, held in the display writer.
// Opening prints "\xFE %-20s ... ", starts the log line "-- %-20s ... " and
// opens dir + file "wb" deny-all with `tries` retries (the log line then
// carries "  on file [path]" on failure).  The destructor ends the report
// on every path: the closing prompt of a boxed report, the one write, the
// close, "Ok." on the console and "-Ok." in the log, or "Failed." when a
// call on the file failed or fail() was called; only the end of the
// console line when the file could not be opened.
struct ReportFile {
  ReportFile(const char* dir, const char* file, const char* title, uint16_t options, int32_t tries,
             ReportKind kind = ReportKind::boxed);
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // The file is open: write the report.
  bool ok() const { return stream != nullptr; }
  // What was written is not the whole report (its source failed): the file
  // is still written and closed, but "Failed." is shown.
  void fail() { failed = true; }

  Stream* stream = nullptr;
  uint16_t options;
  ReportKind kind;
  bool failed = false;
};

}  // namespace tarvex
