#include "log/log_writer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "calendar/calendar.h"
#include "platform/console_text.h"
#include "platform/platform.h"

namespace tarvex {

LogWriter run_log;

namespace {

const char* const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The log is a text file: every line end goes out as CR LF.
void put_text(LogWriter* w, const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == '\n') w->held.push_back('\r');
    w->held.push_back(text[i]);
  }
}

// Writes the lines ended so far, in one write.
void flush_whole(LogWriter* w) {
  if (!w->file || w->held_whole == 0) return;
  stream_write(w->file, w->held.data(), w->held_whole);
  w->held.erase(0, w->held_whole);
  w->held_whole = 0;
}

bool level_passes(const LogWriter* w, char c) {
  const char* levels = w->levels ? w->levels : "";
  const char* at = std::strchr(levels, c);
  long p = (at && c != '\0') ? at - levels : static_cast<long>(std::strlen(levels));
  return p <= w->level;
}

bool passes(const LogWriter* w, char c) { return (w->file || w->held_path) && level_passes(w, c); }

// The copy of an error line on the console goes out whole, once it ends.
void end_error_line(LogWriter* w) {
  if (!w->error_open) return;
  w->error_open = false;
  w->error_line.push_back('\n');
  console_put(w->error_stream, w->error_line.data(), w->error_line.size());
  w->error_line.clear();
}

void end_line(LogWriter* w) {
  put_text(w, "\n", 1);
  w->line_open = 0;
  w->held_whole = w->held.size();
  if (!w->batch) flush_whole(w);
}

// One clock reading for the whole header, so that a line written at
// midnight cannot carry the new day with the old day's time.
size_t header_text(const LogWriter* w, char c, char* text, size_t size) {
  int n;
  const LocalTime t = local_now();
  const char* ident = w->ident ? w->ident : "";
  if (w->style == 0) {
    const char* mname = (t.mon >= 1 && t.mon <= 12) ? month_names[t.mon - 1] : "???";
    n = std::snprintf(text, size, "%c %02d %s %02d:%02d:%02d %s ", c, t.mday, mname, t.hour, t.min, t.sec,
                      ident);
  } else {
    n = std::snprintf(text, size, "%c %02d:%02d:%02d  %s ", c, t.hour, t.min, t.sec, ident);
  }
  if (n <= 0) return 0;
  return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

void header(LogWriter* w, char c) {
  char text[64];
  put_text(w, text, header_text(w, c, text, sizeof text));
  w->line_open = 1;
}

std::string formatted(const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  big.resize(static_cast<size_t>(n));
  return big;
}

void body(LogWriter* w, const std::string& text) { put_text(w, text.data(), text.size()); }

enum class How { line, append, full };

// The console copy of the error lines: a line that begins with "!" and the
// pieces appended to it that its log level lets through.
void copy_error(LogWriter* w, How how, const char* msg, const std::string& text) {
  const bool starts = how != How::append || !w->error_open;
  if (starts) {
    end_error_line(w);
    if (msg[0] != '!' || (how == How::append && w->line_open)) return;
    char head[64];
    w->error_line.assign(head, header_text(w, '!', head, sizeof head));
    w->error_open = true;
  } else if (!level_passes(w, msg[0])) {
    return;
  }
  w->error_line += text;
  if (how == How::full) end_error_line(w);
}

void write_msg(LogWriter* w, How how, const char* msg, va_list ap) {
  if (!msg) return;
  const bool to_log = passes(w, msg[0]);
  if (!to_log && w->error_stream <= 0) return;
  const std::string text = formatted(msg[0] ? msg + 1 : msg, ap);
  if (w->error_stream > 0) copy_error(w, how, msg, text);
  if (!to_log) return;
  if (how != How::append && w->line_open) end_line(w);
  if (how != How::append || !w->line_open) header(w, msg[0]);
  body(w, text);
  if (how == How::full) end_line(w);
}

}  // namespace

Stream* log_open(LogWriter* w, const char* name, const char* ident, int16_t style, int16_t level,
                 const char* levels) {
  w->ident = ident;
  w->style = style;
  w->level = level;
  w->levels = levels;
  w->line_open = 0;
  w->held_path = nullptr;
  w->held.clear();
  w->held_whole = 0;
  w->file = stream_open(name, "ab", Share::deny_write);
  return w->file;
}

void log_open_later(LogWriter* w, const char* name, const char* ident, int16_t style, int16_t level,
                    const char* levels) {
  log_close(w);
  w->ident = ident;
  w->style = style;
  w->level = level;
  w->levels = levels;
  w->held_path = name;
}

namespace {

// What a log's last line lacks of its line end: a run cut short by a full
// disk or a kill may have left it torn, and the next line would be glued
// to it.  Read while this run's open denies others writing.
const char* missing_line_end(const char* path) {
  Stream* r = stream_open(path, "rb", Share::deny_none);
  if (!r) return "";
  const int64_t size = stream_size(r);
  char last = '\n';
  if (size > 0 && (!stream_seek(r, size - 1) || stream_read(r, &last, 1) != 1)) last = '\n';
  stream_close(r);
  if (last == '\n') return "";
  return last == '\r' ? "\n" : "\r\n";
}

}  // namespace

Stream* log_take_file(LogWriter* w, int tries) {
  if (!w->held_path) return nullptr;
  Stream* f = stream_open(w->held_path, "ab", Share::deny_write);
  for (int i = 0; !f && i < tries && stream_open_error() == OpenError::sharing; ++i) {
    platform.sleep_ms(100);
    f = stream_open(w->held_path, "ab", Share::deny_write);
  }
  if (!f) return nullptr;
  const char* mend = missing_line_end(w->held_path);
  w->held.insert(0, mend);
  w->held_whole += std::strlen(mend);
  // One write: the kept lines stay together even in a log another tool
  // reads meanwhile.
  w->file = f;
  w->held_path = nullptr;
  flush_whole(w);
  w->held.shrink_to_fit();
  return f;
}

void log_close(LogWriter* w) {
  end_error_line(w);
  w->error_stream = 0;
  if (w->file) {
    w->held_whole = w->held.size();
    flush_whole(w);
    stream_close(w->file);
  }
  w->file = nullptr;
  w->line_open = 0;
  w->held_path = nullptr;
  w->held.clear();
  w->held_whole = 0;
}

void log_line(LogWriter* w, const char* msg, ...) {
  va_list ap;
  va_start(ap, msg);
  write_msg(w, How::line, msg, ap);
  va_end(ap);
}

void log_append(LogWriter* w, const char* msg, ...) {
  va_list ap;
  va_start(ap, msg);
  write_msg(w, How::append, msg, ap);
  va_end(ap);
}

void log_full(LogWriter* w, const char* msg, ...) {
  va_list ap;
  va_start(ap, msg);
  write_msg(w, How::full, msg, ap);
  va_end(ap);
}

void log_begin(LogWriter* w, const char* program, const char* version) {
  log_line(w, "+Begin, %s v%s", program, version);
}

// The last line and the empty one after it go out in one write.
int log_end(LogWriter* w, const char* program, int code) {
  // Ended before batch is set, so that only the End line waits for the empty one.
  if (w->line_open && passes(w, '+')) end_line(w);
  w->batch = true;
  log_full(w, "+End, %s (%d)", program, code);
  w->batch = false;
  // Not tested against the level: at level 0 the End line is filtered out, but CR LF still goes
  // out.
  if (w->file || w->held_path) end_line(w);
  return code;
}

}  // namespace tarvex
