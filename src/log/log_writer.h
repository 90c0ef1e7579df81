// The optional log file, in the line format of the Maximus family of tools:
// level character, date and time, a four-character identifier, the text.
//
// Every message is a printf format whose first character is its level
// character; it picks the level and is printed in the first column.  Pieces
// of one line may come from several calls, each passing its own level test;
// the line reaches the file in one write when it ends, so that it stays
// whole among the lines of other programs appending to the same log.
// Without an open file every call does nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/printf_format.h"
#include "platform/stream.h"

namespace tarvex {

struct LogWriter {
  const char* levels = nullptr;  // most important first; not copied
  const char* ident = nullptr;   // not copied
  int16_t style = 0;             // 0 date and time, 1 time only
  int16_t level = 0;             // highest level position written
  int16_t line_open = 0;
  Stream* file = nullptr;
  // The bytes not written yet: the line being built, which goes out in one
  // write once it ends, and before that the lines kept for a file not
  // opened yet (log_open_later), each header with the time its line was
  // made.  held_whole counts the bytes of the lines already ended.
  const char* held_path = nullptr;  // not copied; nullptr: no file to come
  std::string held;
  size_t held_whole = 0;
  bool batch = false;  // an ended line waits for the next one to go out with it
  // Above 0: the console stream (2, standard error) that gets a copy of
  // every error line ("!"), with or without a log file, so that a run
  // without console output still tells cron what went wrong.
  int error_stream = 0;
  std::string error_line;  // the error line being built for it
  bool error_open = false;
};

extern LogWriter run_log;

// Opens for appending, denying writing to others.  Returns the stream, or
// nullptr (the run then goes on without a log).
Stream* log_open(LogWriter* w, const char* name, const char* ident, int16_t style, int16_t level,
                 const char* levels);
// As log_open, but the file is not opened yet: the lines are kept in memory
// until log_take_file.  A run opens its log so, and takes the file only once
// it holds the state file: runs then follow one another, and none keeps the
// log from the others while it waits for its turn.
void log_open_later(LogWriter* w, const char* name, const char* ident, int16_t style, int16_t level,
                    const char* levels);
// Opens the file held back by log_open_later, trying again every 100 ms
// up to `tries` times while another open's sharing refuses it, and writes
// the lines kept so far (a line not ended yet follows once it ends).  Returns the stream, or nullptr while
// the lines are still kept (nullptr at once when nothing is held back).
Stream* log_take_file(LogWriter* w, int tries);
// Writes what is left of an open line and closes the file (and ends the
// copy of error lines on the console); lines still
// kept for a file never opened are dropped.
void log_close(LogWriter* w);
// The first character of `msg` is the line's level (as "!" or ":"), the
// rest its printf format; a line the log level leaves out is not written.
// log_line ends the line open and begins a new one, left open for
// log_append; log_append goes on with the open line (or begins one when
// none is open); log_full writes one line whole.  An error line ("!") is
// also copied to error_stream, when there is one, once it ends.
void log_line(LogWriter* w, const char* msg, ...) TARVEX_PRINTF(2, 3);
void log_append(LogWriter* w, const char* msg, ...) TARVEX_PRINTF(2, 3);
void log_full(LogWriter* w, const char* msg, ...) TARVEX_PRINTF(2, 3);
void log_begin(LogWriter* w, const char* program, const char* version);
int log_end(LogWriter* w, const char* program, int code);

}  // namespace tarvex
