// The optional log file, in the line format of the Maximus family of tools:
// level character, date and time, a four-character identifier, the text.
//
// Every message is a printf format whose first character is its level
// character; it picks the level and is printed in the first column.  Pieces
// of one line may come from several calls, each passing its own level test.
// Without an open file every call does nothing.
#pragma once

#include <cstdint>

#include "platform/printf_format.h"
#include "platform/stream.h"

namespace tarvex {

struct LogWriter {
  const char* levels;  // most important first; not copied
  const char* ident;   // not copied
  int16_t style;       // 0 date and time, 1 time only
  int16_t level;       // highest level position written
  int16_t line_open;
  Stream* file;
};

extern LogWriter run_log;

// Opens for appending, denying writing to others.  Returns the stream, or
// nullptr (the run then goes on without a log).
Stream* log_open(LogWriter* w, const char* name, const char* ident, int16_t style, int16_t level,
                 const char* levels);
void log_close(LogWriter* w);
void log_line(LogWriter* w, const char* msg, ...) TARVEX_PRINTF(2, 3);
void log_append(LogWriter* w, const char* msg, ...) TARVEX_PRINTF(2, 3);
void log_full(LogWriter* w, const char* msg, ...) TARVEX_PRINTF(2, 3);
void log_begin(LogWriter* w, const char* program, const char* version);
int log_end(LogWriter* w, const char* program, int code);

}  // namespace tarvex
