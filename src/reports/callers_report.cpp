#include "reports/callers_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "config/config_record.h"
#include "config/keyword_table.h"
#include "display/display_writer.h"
#include "display/report_file.h"
#include "io/console.h"
#include "io/data_file.h"
#include "log/log_writer.h"
#include "platform/shown_text.h"
#include "platform/stream.h"

namespace tarvex {

namespace {

constexpr int max_columns = column::count;
constexpr int code_gap = column::s;  // a gap of blanks
constexpr int32_t frame_width = 75;

struct Column {
  int code;
  int32_t width;
  bool left;  // text first, then the padding
};

// Entry i of the column list; false at the end of the list.  A code beyond
// the known ones ends the list as well: it has no width or heading to read.
bool column_at(const ConfigRecord& config, int i, Column* col) {
  if (i >= max_columns) return false;
  const int entry = config.columns[i];
  if (entry == 0 || entry > max_columns) return false;
  if (entry < 0) {
    *col = {code_gap, -entry, true};
    return true;
  }
  const int32_t w = config.widths[entry - 1];
  *col = {entry, std::abs(w), w > 0};
  return true;
}

std::string text_of(const char* field, size_t size) { return field_text(field, size); }

// A text the caller chose, as other callers may see it.
std::string caller_text(const char* field, size_t size) { return shown_text(field_text(field, size)); }

std::string printed(const char* fmt, ...) TARVEX_PRINTF(1, 2);
std::string printed(const char* fmt, ...) {
  char buf[64];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

std::string local_text(const ConfigRecord& config) { return text_of(config.local, sizeof config.local); }

// Kilobytes in full, or in megabytes with an "m" when the full number does
// not fit the column.
std::string kilobytes(uint32_t kb, int32_t width) {
  std::string s = printed("%lu", static_cast<unsigned long>(kb));
  if (static_cast<int64_t>(s.size()) > width) s = printed("%lum", static_cast<unsigned long>(kb / 1024));
  return s;
}

std::string speed_k(uint32_t baud) { return printed("%4.1fk", baud / 1000.0); }

std::string clock_text(const ConfigRecord& config, uint16_t call_time) {
  const int hour = call_time >> 11;
  const int minute = (call_time >> 5) & 0x3F;
  if (config.flags & flag_use24hours) return printed("%02d:%02d", hour, minute);
  const int h12 = hour % 12 == 0 ? 12 : hour % 12;
  return printed("%d:%02d%c", h12, minute, hour < 12 ? 'a' : 'p');
}

std::string onfor_text(uint16_t m) {
  if (m < 60) return printed("%d", m);
  if (m < 6000) return printed("%d:%02d", m / 60, m % 60);
  return "";
}

// The cell of column `code` for the current record; false for the columns
// that have none.
bool cell(const ConfigRecord& config, const ColourTable& colours, CallersReport& callers, int code,
          int32_t width, std::string* text, uint8_t* attr) {
  const CallerRecord& r = callers.record;
  // A column's colour element is the one before its code.
  if (code != column::name && code != column::city) *attr = colour_attr(colours, code - 1);
  switch (code) {
    case column::no:
      *text = printed("%d", (config.flags & flag_renumbercalls) ? callers.rows_listed : callers.records_read);
      return true;
    case column::name:
      *text = callers.shown_name;
      *attr = callers.name_colour;
      return true;
    case column::city:
      *text = callers.shown_city;
      *attr = callers.city_colour;
      return true;
    case column::line: *text = printed("%d", r.node); return true;
    case column::baud:
      if (r.baud == 0)
        *text = local_text(config);
      else if (r.baud >= 10000)
        *text = speed_k(r.baud);
      else
        *text = printed("%ld", static_cast<long>(r.baud));
      return true;
    case column::baudk: *text = r.baud == 0 ? local_text(config) : speed_k(r.baud); return true;
    case column::time: *text = clock_text(config, r.call_time); return true;
    case column::onfor: *text = onfor_text(r.minutes_on); return true;
    case column::calls: *text = printed("%u", r.times); return true;
    case column::priv:
      // Levels outside the table have no text.
      *text = (r.priv >= -2 && r.priv <= 11)
                  ? text_of(config.privnames[r.priv + 2], sizeof config.privnames[0])
                  : "";
      return true;
    case column::tdnkb: *text = kilobytes(r.down_kb, width); return true;
    case column::dnkb: *text = kilobytes(r.down_today_kb, width); return true;
    case column::tupkb: *text = kilobytes(r.up_kb, width); return true;
    case code_gap: text->clear(); return true;
    case column::baudo:
      *text = r.baud == 0 ? local_text(config) : printed("%ld", static_cast<long>(r.baud));
      return true;
    default: return false;
  }
}

// `text` cut to `width` and padded with spaces on the side the alignment
// leaves free.
void write_aligned(DisplayWriter& w, std::string text, int32_t width, bool left) {
  if (static_cast<int64_t>(text.size()) > width) text.resize(static_cast<size_t>(width));
  const int pad = static_cast<int>(width - static_cast<int32_t>(text.size()));
  if (!left) dw_repeat(w, ' ', pad);
  dw_write(w, text.c_str(), 1000);
  if (left) dw_repeat(w, ' ', pad);
}

void write_rule_line(const ColourTable& colours, CallersReport& callers, DisplayWriter& w, uint8_t left,
                     uint8_t right, bool shadow) {
  write_margin(callers, w, colour_attr(colours, colour::callborder));
  dw_colour(w, colour_attr(colours, colour::callborder));
  dw_putc(w, left);
  dw_repeat(w, 0xC4, callers.total_width);
  dw_putc(w, right);
  if (shadow) {
    dw_colour(w, colour_attr(colours, colour::callshadow));
    dw_write(w, "\xB0\xB0", 1000);
  }
  dw_newline(w);
}

void write_title_line(const ConfigRecord& config, const ColourTable& colours, CallersReport& callers,
                      DisplayWriter& w, const char* title) {
  const int32_t t = callers.total_width;
  const std::string bbs = text_of(config.bbsname, sizeof config.bbsname);
  write_margin(callers, w, colour_attr(colours, colour::callborder));
  dw_putc(w, 0xB3);
  dw_colour(w, colour_attr(colours, colour::callbbs));
  if (config.callerlines != 0) {
    dw_printf(w, " %-*s", static_cast<int>(t / 2 - 4), bbs.c_str());
    dw_colour(w, colour_attr(colours, colour::calltitle));
    dw_printf(w, "Page%3d ", callers.page);
    dw_printf(w, "%*s ", static_cast<int>(t / 2 - 4 + t % 2 - 2), title);
  } else {
    dw_printf(w, " %-*s", static_cast<int>(t / 2 - 1), bbs.c_str());
    dw_colour(w, colour_attr(colours, colour::calltitle));
    dw_printf(w, "%*s ", static_cast<int>(t / 2 - 1 + t % 2), title);
  }
  dw_colour(w, colour_attr(colours, colour::callborder));
  dw_putc(w, 0xB3);
  dw_newline(w);
}

void write_heading_line(const ConfigRecord& config, const ColourTable& colours, CallersReport& callers,
                        DisplayWriter& w) {
  write_margin(callers, w, colour_attr(colours, colour::callborder));
  dw_colour(w, colour_attr(colours, colour::callborder));
  dw_putc(w, 0xB3);
  dw_colour(w, colour_attr(colours, colour::callsubtitle));
  int64_t used = 0;
  Column col;
  for (int i = 0; column_at(config, i, &col); ++i) {
    write_aligned(w, text_of(config.headings[col.code - 1], sizeof config.headings[0]), col.width, col.left);
    used += col.width;
  }
  if (used < callers.total_width) dw_repeat(w, ' ', static_cast<int>(callers.total_width - used));
  dw_colour(w, colour_attr(colours, colour::callborder));
  dw_putc(w, 0xB3);
  dw_colour(w, colour_attr(colours, colour::callshadow));
  dw_write(w, "\xB0\xB0", 1000);
  dw_newline(w);
}

// One read attempt.  A record that cannot be read whole ends the list.
bool read_record(CallersReport& callers, Stream* f) {
  --callers.records_left;
  if (stream_read(f, &callers.record, sizeof callers.record) == sizeof callers.record) return true;
  if (callers.records_left > 0) callers.records_left = 0;
  return false;
}

void write_page(const ConfigRecord& config, const ColourTable& colours, CallersReport& callers,
                DisplayWriter& w, Stream* f, const char* title) {
  dw_putc(w, 0x0C);
  write_rule_line(colours, callers, w, 0xDA, 0xBF, false);
  write_title_line(config, colours, callers, w, title);
  write_rule_line(colours, callers, w, 0xC3, 0xB4, true);
  write_heading_line(config, colours, callers, w);
  write_rule_line(colours, callers, w, 0xC3, 0xB4, true);

  callers.rows_on_page = 0;
  bool have = read_record(callers, f);
  while (have) {
    ++callers.records_read;
    if (select_caller(config, colours, callers) != Listing::left_out) {
      ++callers.rows_listed;
      ++callers.rows_on_page;
      write_listed_caller(config, colours, callers, w);
    }
    if (config.callerlines != 0 && callers.rows_on_page == config.callerlines) break;
    have = read_record(callers, f);
  }

  ++callers.page;
  write_rule_line(colours, callers, w, 0xC0, 0xD9, true);
  dw_colour(w, 3);
  dw_repeat(w, ' ', callers.margin + 3);
  dw_colour(w, colour_attr(colours, colour::callshadow));
  dw_repeat(w, 0xB0, callers.total_width + 1);
  dw_newline(w);

  dw_colour(w, 3);
  if (callers.records_left > 0 && config.callerlines != 0) {
    dw_colour(w, colour_attr(colours, colour::pressenter));
    dw_putc(w, 0x04);
    dw_colour(w, colour_attr(colours, colour::resetcolour));
  } else {
    if (config.callflags & opt_centreprompt) dw_repeat(w, ' ', 26);
    dw_colour(w, colour_attr(colours, colour::pressenter));
    dw_putc(w, 0x01);
    dw_colour(w, colour_attr(colours, colour::resetcolour));
    callers.empty_list = false;
  }
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// 0x10, the kind of test, the level letter.
void privilege_code(DisplayWriter& w, char kind, uint8_t letter) {
  dw_putc(w, 0x10);
  dw_putc(w, static_cast<uint8_t>(kind));
  dw_putc(w, letter);
}

void mask_caller(const ConfigRecord& config, const ColourTable& colours, CallersReport& callers) {
  callers.shown_name = text_of(config.namemask, sizeof config.namemask);
  callers.name_colour = colour_attr(colours, colour::callhiddenname);
  if (config.flags & flag_cityhide) {
    callers.shown_city = text_of(config.citymask, sizeof config.citymask);
    callers.city_colour = colour_attr(colours, colour::callhiddencity);
  }
}

}  // namespace

int32_t callers_width(const ConfigRecord& config) {
  int32_t sum = 0;
  Column col;
  for (int i = 0; column_at(config, i, &col); ++i) sum += col.width;
  return sum;
}

void write_margin(CallersReport& callers, DisplayWriter& w, uint8_t colour) {
  if (callers.margin == 0) return;
  dw_colour(w, 3);
  dw_repeat(w, ' ', callers.margin);
  dw_colour(w, colour);
}

Listing select_caller(const ConfigRecord& config, const ColourTable& colours, CallersReport& callers) {
  CallerRecord& r = callers.record;
  r.name[20] = '\0';
  r.alias[20] = '\0';
  const std::string name = caller_text(r.name, sizeof r.name);
  const std::string alias = caller_text(r.alias, sizeof r.alias);
  const uint16_t cf = config.callflags;

  callers.shown_city = caller_text(r.city, sizeof r.city);
  callers.name_choice = ((cf & opt_usealias) && alias.size() >= 2) ? alias : name;
  callers.name_colour = colour_attr(colours, colour::callname);
  callers.city_colour = colour_attr(colours, colour::callcity);

  if (r.times == 1 || matches_below(config.callprivilnewb, r.priv, r.keys)) {
    if (!(cf & opt_listnewusers)) return Listing::left_out;
    if (config.flags & flag_callmasknewusers)
      callers.name_choice = text_of(config.newusermask, sizeof config.newusermask);
    callers.name_colour = colour_attr(colours, colour::callnewuser);
  }
  if (matches_at_or_above(config.callprivilnolista, r.priv, r.keys)) return Listing::left_out;
  if (matches_below(config.callprivilnolistb, r.priv, r.keys)) return Listing::left_out;
  if (matches_at_or_above(config.callprivilmaskeda, r.priv, r.keys) ||
      matches_below(config.callprivilmaskedb, r.priv, r.keys)) {
    if (!(cf & opt_usenamemask)) return Listing::left_out;
    mask_caller(config, colours, callers);
    return Listing::masked;
  }
  if (matches_at_or_above(config.callprivilhidden, r.priv, r.keys) && (r.user_flags & user_hidden_flag) &&
      (cf & opt_usehiddennames)) {
    if (!(cf & opt_usenamemask)) return Listing::left_out;
    mask_caller(config, colours, callers);
    return Listing::masked;
  }
  callers.shown_name = callers.name_choice;
  return Listing::named;
}

void write_caller_row(const ConfigRecord& config, const ColourTable& colours, CallersReport& callers,
                      DisplayWriter& w) {
  write_margin(callers, w, colour_attr(colours, colour::callborder));
  dw_colour(w, colour_attr(colours, colour::callborder));
  dw_putc(w, 0xB3);
  int64_t row_width = 0;
  Column col;
  std::string text;
  uint8_t attr = 0;
  for (int i = 0; column_at(config, i, &col); ++i) {
    if (!cell(config, colours, callers, col.code, col.width, &text, &attr)) continue;
    row_width += col.width;
    dw_colour(w, attr);
    write_aligned(w, text, col.width, col.left);
  }
  if (row_width < callers.total_width) dw_repeat(w, ' ', static_cast<int>(callers.total_width - row_width));
  dw_colour(w, colour_attr(colours, colour::callborder));
  dw_putc(w, 0xB3);
  dw_colour(w, colour_attr(colours, colour::callshadow));
  dw_write(w, "\xB0\xB0", 1000);
  dw_newline(w);
}

void write_listed_caller(const ConfigRecord& config, const ColourTable& colours, CallersReport& callers,
                         DisplayWriter& w) {
  const int16_t level = config.callprivilshowrealname.level;
  const std::string real_name = caller_text(callers.record.name, sizeof callers.record.name);
  if (level < -2 || level > 10 || !(config.callflags & opt_usealias) ||
      same_ignoring_case(callers.shown_name, real_name)) {
    write_caller_row(config, colours, callers, w);
    return;
  }
  // Maximus evaluates these codes against the viewer's privilege, so that
  // only viewers of the level see the real name.
  const uint8_t x = static_cast<uint8_t>(privilege_letter(level));
  privilege_code(w, 'B', x);
  privilege_code(w, 'X', x);
  write_caller_row(config, colours, callers, w);
  callers.name_colour = callers.city_colour = colour_attr(colours, colour::callrealname);
  callers.shown_name = real_name;
  callers.shown_city = caller_text(callers.record.city, sizeof callers.record.city);
  privilege_code(w, 'L', x);
  write_caller_row(config, colours, callers, w);
}

void write_callers_report(const ConfigRecord& config, const ColourTable& colours, const char* dir,
                          const char* callers_file, int report) {
  Stream* f = open_data_file(callers_file, "rb", Share::deny_none);
  if (!f) {
    log_full(&run_log, "!Error opening callers file [%s].", callers_file);
    return;
  }
  CallersReport callers{};
  const int64_t size = stream_size(f);
  callers.records_left = size > 0 ? size / static_cast<int64_t>(user_record_size) : 0;
  callers.empty_list = callers.records_left == 0;

  const ReportEntry& entry = report_table[report];
  ReportFile out(dir, entry.file, entry.title, config.callflags, config.timeout, colours, ReportKind::paged);
  if (!out.ok()) {
    close_data_file(f);
    return;
  }
  DisplayWriter& w = out.writer;

  callers.total_width = callers_width(config);
  callers.margin = callers.total_width < frame_width ? (frame_width - callers.total_width) / 2 : 0;
  callers.records_read = callers.rows_listed = 0;
  callers.page = 1;
  while (callers.records_left > 0 || callers.empty_list)
    write_page(config, colours, callers, w, f, entry.title);

  // A list cut short by a failed read is no success either.
  if (stream_read_failed(f)) out.fail();
  close_data_file(f);
}

}  // namespace tarvex
