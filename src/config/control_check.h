// What a check of the control file is told while the compile runs: every
// problem with the file and line where it began.  A real run passes no
// sink, and the compile reads, sets and logs exactly what it would anyway.
#pragma once

#include <cstdint>

#include "config/control_statements.h"
#include "log/log_writer.h"

namespace tarvex {

enum class ControlSeverity : uint8_t {
  error,    // the run logs an error for it
  warning,  // compiles, but surely not as meant
  stop,     // the run reads no further in this file
};

struct ControlDiagnostics {
  void (*report)(void* context, const char* file, int32_t line, ControlSeverity severity,
                 const char* message);
  void* context;
  // Where the last calloptions list began (line 0: none), for a check of
  // the finished column layout.
  const char* columns_file;
  int32_t columns_line;
};

// Tells the sink of `r` (if any) about a problem on `line` of the file
// being read.
void control_problem(ControlReader* r, int32_t line, ControlSeverity severity, const char* fmt, ...)
    TARVEX_PRINTF(4, 5);

// After an error: a real run empties the look-ahead, which ends the file
// being read.  A check says so once per file, then skips to the next word
// that begins a statement, to find the problems after it.
void end_after_error(ControlReader* r);

// A statement begins with the look-ahead as its keyword.
void check_statement_begins(ControlReader* r);
// The look-ahead was just read as a value of the statement: one on a later
// line, or none at all, means a value is missing or a word is left over.
void check_value(ControlReader* r);
// The look-ahead is the value of number keyword `keyword`.
void check_number(ControlReader* r, int keyword);
// The look-ahead is the value of a yes/no keyword.
void check_yes_no(ControlReader* r);
// The look-ahead is a word that begins no statement: what a check adds to
// "is no keyword" (the nearest keyword, or the "_" a text value lacks).
// Empty when nothing.
void no_keyword_hint(ControlReader* r, char* out, size_t size);

}  // namespace tarvex
