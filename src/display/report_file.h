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

// Prints "\xFE %-20s ... " and starts the log line "-- %-20s ... ", then
// opens dir + file "wb" deny-all with retries.  nullptr on failure (the log
// line then carries "  on file [path]").
Stream* open_report(const char* dir, const char* file, const char* title);

// Says once, on the console and in the log, that the directory part of the
// output prefix `dir` is not there; every report of the run then fails to
// open with a timeout.  A prefix without a directory part is the current
// directory and is not looked at.
void check_output_dir(const char* dir);

// dw_begin, 0x0C and, with option bit 0x08, 0x0B.
void report_begin(Stream* s, uint16_t options);

// The closing prompt line, dw_end, close, "Ok." on the console and "-Ok."
// in the log.  Does nothing to the file when report_begin failed.
void report_end(Stream* s, uint16_t options);

// Closes a report file after dw_end and ends its progress lines: "Ok." and
// "-Ok." when every call on it succeeded, otherwise "Failed." on the
// console and the failure in the log.  True on success.
bool report_done(Stream* s);

}  // namespace tarvex
