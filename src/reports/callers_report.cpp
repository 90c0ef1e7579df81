#include "reports/callers_report.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_record.h"
#include "config/keyword_table.h"
#include "display/display_writer.h"
#include "display/line_packer.h"
#include "display/report_file.h"
#include "io/console.h"
#include "io/data_file.h"
#include "log/log_writer.h"
#include "platform/decimal_text.h"
#include "platform/shown_text.h"
#include "platform/stream.h"

namespace tarvex {

namespace {

constexpr int max_columns = column::count;
static_assert(max_columns <= callers_columns_max);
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

// A text field of the control file as it stands, up to its first zero.
std::string_view view_of(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  return {field, n};
}

// A text the caller chose, as other callers may see it: copied into `out`
// (of `size` bytes, the field's size) with the filter of make_shown.  A
// plain loop, its end found first so that the compiler may widen it: a
// list of 100,000 calls spends under 1 % of its time here.
std::string_view caller_text(char* out, const char* field, size_t size) {
  const void* end = std::memchr(field, '\0', size);
  const size_t n = end ? static_cast<size_t>(static_cast<const char*>(end) - field) : size;
  for (size_t i = 0; i < n; ++i)
    out[i] = is_control_byte(static_cast<unsigned char>(field[i])) ? shown_substitute : field[i];
  return {out, n};
}

// The cells are put together by hand: a list of 100,000 calls has a
// million of them, and printf's parsing of its format would be most of the
// work.  Each writes its text at `out` and returns its length.

// Two digits, as "%02d" prints 0 to 99.
char* two_digits(char* out, int v) {
  out[0] = static_cast<char>('0' + v / 10);
  out[1] = static_cast<char>('0' + v % 10);
  return out + 2;
}

// Kilobytes in full, or in megabytes with an "m" when the full number does
// not fit the column.
size_t kilobytes(char* out, uint32_t kb, int32_t width) {
  size_t n = decimal_text(out, kb);
  if (static_cast<int64_t>(n) > width) {
    n = decimal_text(out, kb / 1024);
    out[n++] = 'm';
  }
  return n;
}

// "%4.1fk" of baud / 1000: tenths rounded to the nearest.  A speed exactly
// between two tenths (rounding goes by the binary value there) is left to
// printf.
size_t speed_k(char* out, uint32_t baud) {
  const uint32_t rest = baud % 100;
  if (rest == 50) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%4.1fk", baud / 1000.0);
    std::memcpy(out, text, static_cast<size_t>(n));
    return static_cast<size_t>(n);
  }
  const uint64_t tenths = baud / 100 + (rest > 50 ? 1 : 0);
  char digits[24];
  size_t len = decimal_text(digits, static_cast<int64_t>(tenths / 10));
  digits[len++] = '.';
  digits[len++] = static_cast<char>('0' + tenths % 10);
  size_t at = 0;
  for (size_t pad = len; pad < 4; ++pad) out[at++] = ' ';
  std::memcpy(out + at, digits, len);
  at += len;
  out[at++] = 'k';
  return at;
}

size_t clock_text(char* out, const ConfigRecord& config, uint16_t call_time) {
  const int hour = call_time >> 11;
  const int minute = (call_time >> 5) & 0x3F;
  char* o = out;
  if (config.flags & flag_use24hours) {
    o = two_digits(o, hour);
    *o++ = ':';
    return static_cast<size_t>(two_digits(o, minute) - out);
  }
  const int h12 = hour % 12 == 0 ? 12 : hour % 12;
  o += decimal_text(o, h12);
  *o++ = ':';
  o = two_digits(o, minute);
  *o++ = hour < 12 ? 'a' : 'p';
  return static_cast<size_t>(o - out);
}

size_t onfor_text(char* out, uint16_t m) {
  if (m < 60) return decimal_text(out, m);
  if (m >= 6000) return 0;
  char* o = out + decimal_text(out, m / 60);
  *o++ = ':';
  return static_cast<size_t>(two_digits(o, m % 60) - out);
}

// The cell of column `code` for the current record; false for the columns
// that have none, whatever the record.  `buf` (32 bytes) holds the text
// when it is made here; `attr` is set for the name and city only.
bool cell(const ConfigRecord& config, CallersReport& callers, int code, int32_t width, char* buf,
          std::string_view* text, uint8_t* attr) {
  const CallerRecord& r = callers.record;
  switch (code) {
    case column::no:
      *text = {buf, decimal_text(buf, (config.flags & flag_renumbercalls) ? callers.rows_listed
                                                                          : callers.records_read)};
      return true;
    case column::name:
      *text = callers.shown_name;
      *attr = callers.name_colour;
      return true;
    case column::city:
      *text = callers.shown_city;
      *attr = callers.city_colour;
      return true;
    case column::line: *text = {buf, decimal_text(buf, r.node)}; return true;
    case column::baud:
      if (r.baud == 0)
        *text = view_of(config.local, sizeof config.local);
      else if (r.baud >= 10000)
        *text = {buf, speed_k(buf, r.baud)};
      else
        *text = {buf, decimal_text(buf, static_cast<long>(r.baud))};
      return true;
    case column::baudk:
      *text = r.baud == 0 ? view_of(config.local, sizeof config.local)
                          : std::string_view(buf, speed_k(buf, r.baud));
      return true;
    case column::time: *text = {buf, clock_text(buf, config, r.call_time)}; return true;
    case column::onfor: *text = {buf, onfor_text(buf, r.minutes_on)}; return true;
    case column::calls: *text = {buf, decimal_text(buf, r.times)}; return true;
    case column::priv:
      // Levels outside the table have no text.
      *text = (r.priv >= -2 && r.priv <= 11)
                  ? view_of(config.privnames[r.priv + 2], sizeof config.privnames[0])
                  : std::string_view();
      return true;
    case column::tdnkb: *text = {buf, kilobytes(buf, r.down_kb, width)}; return true;
    case column::dnkb: *text = {buf, kilobytes(buf, r.down_today_kb, width)}; return true;
    case column::tupkb: *text = {buf, kilobytes(buf, r.up_kb, width)}; return true;
    case code_gap: *text = {}; return true;
    case column::baudo:
      *text = r.baud == 0 ? view_of(config.local, sizeof config.local)
                          : std::string_view(buf, decimal_text(buf, static_cast<long>(r.baud)));
      return true;
    default: return false;
  }
}

// A row is put together in one of two ways by the same steps: packed as it
// goes, as a rule, or spelt out in a buffer and packed by the writer where a
// text of the control file holds a 0x16, which packing as it goes would
// take for a colour code.
struct SpeltRow {
  uint8_t* o;
  uint8_t colour;  // in force
};

void put_colour(SpeltRow& r, uint8_t attr) { r.o = dw_colour_code(r.o, &r.colour, attr); }
void put_spaces(SpeltRow& r, size_t n) { r.o = static_cast<uint8_t*>(std::memset(r.o, ' ', n)) + n; }
void put_bytes(SpeltRow& r, const void* s, size_t n) {
  if (n > 0) std::memcpy(r.o, s, n);
  r.o += n;
}
void put_colour(LinePacker& p, uint8_t attr) { lp_colour(p, attr); }
void put_spaces(LinePacker& p, size_t n) { lp_repeat(p, ' ', n); }
void put_bytes(LinePacker& p, const void* s, size_t n) { lp_write(p, static_cast<const uint8_t*>(s), n); }
void put_spaces(DisplayWriter& w, size_t n) { dw_repeat(w, ' ', static_cast<int>(n)); }
void put_bytes(DisplayWriter& w, const void* s, size_t n) { dw_write(w, static_cast<const char*>(s), n); }

// `text` cut to `width` and padded with spaces on the side the alignment
// leaves free, into a row spelt out, a packed line or the writer's line:
// the one aligned-text writer of the list.
template <typename Row>
void put_aligned(Row& row, std::string_view text, int32_t width, bool left) {
  const size_t n = static_cast<int64_t>(text.size()) > width ? static_cast<size_t>(width) : text.size();
  const size_t pad = static_cast<size_t>(width) - n;
  if (!left) put_spaces(row, pad);
  put_bytes(row, text.data(), n);
  if (left) put_spaces(row, pad);
}

// `text` as printf's "%*s" puts it ("%-*s" when `left`): padded to
// `width`, never cut, and a negative width pads on the right.
void write_padded(DisplayWriter& w, std::string_view text, int width, bool left) {
  if (width < 0) {
    left = true;
    width = -width;
  }
  const size_t size = text.size();
  put_aligned(w, text,
              static_cast<int32_t>(static_cast<size_t>(width) > size ? static_cast<size_t>(width) : size),
              left);
}

// Frame lines that come out the same page after page, packed the first
// time and copied after: a list of 100,000 calls has thousands of pages.
// Lines pack alone, so their bytes depend on the colour in force before
// them and on nothing else that came before.
struct PackedLines {
  std::vector<uint8_t> bytes;
  uint8_t start = 0;  // the colour in force before them
  uint8_t end = 0;    // and after them
  bool made = false;
};

// Ends a frame line: packed into the file, or into `into` while it is made.
void end_line(DisplayWriter& w, PackedLines* into) {
  if (!into) {
    dw_newline(w);
    return;
  }
  dw_putc(w, '\r');
  dw_putc(w, '\n');
  const size_t at = into->bytes.size();
  into->bytes.resize(at + w.line_buf.size());
  into->bytes.resize(at + dw_pack(w.line_buf.data(), w.line_buf.size(), into->bytes.data() + at));
  w.line_buf.clear();
}

// The lines `draw` puts in (each ended by end_line), copied from `lines`
// when they were made before in the colour now in force.
template <typename Draw>
void put_lines(PackedLines& lines, DisplayWriter& w, Draw draw) {
  if (!w.open) return;
  if (!w.line_buf.empty()) {  // they would pack with what is there
    draw(nullptr);
    return;
  }
  if (!lines.made || lines.start != w.cur_colour) {
    lines.bytes.clear();
    lines.start = w.cur_colour;
    draw(&lines);
    lines.end = w.cur_colour;
    lines.made = true;
  }
  dw_packed(w, lines.bytes.data(), lines.bytes.size(), lines.end);
}

// The frame lines a report writes on every page.
struct PageFrame {
  PackedLines head;    // the rules around the headings, under the title
  PackedLines bottom;  // the bottom rule and the shadow under it
  PackedLines turn;    // the prompt for more, then the next page's top rule
};

void write_rule_line(const ColourTable& colours, CallersReport& callers, DisplayWriter& w, uint8_t left,
                     uint8_t right, bool shadow, PackedLines* into) {
  write_margin(callers, w, colour_attr(colours, colour::callborder));
  dw_colour(w, colour_attr(colours, colour::callborder));
  dw_putc(w, left);
  dw_repeat(w, 0xC4, callers.total_width);
  dw_putc(w, right);
  if (shadow) {
    dw_colour(w, colour_attr(colours, colour::callshadow));
    dw_write(w, "\xB0\xB0", 1000);
  }
  end_line(w, into);
}

void write_title_line(const ConfigRecord& config, const ColourTable& colours, CallersReport& callers,
                      DisplayWriter& w, const char* title) {
  const int32_t t = callers.total_width;
  const std::string_view bbs = view_of(config.bbsname, sizeof config.bbsname);
  write_margin(callers, w, colour_attr(colours, colour::callborder));
  dw_putc(w, 0xB3);
  dw_colour(w, colour_attr(colours, colour::callbbs));
  // " %-*s", "Page%3d " and "%*s ", put together without printf: a list
  // of 100,000 calls has thousands of pages.
  dw_putc(w, ' ');
  if (config.callerlines != 0) {
    write_padded(w, bbs, static_cast<int>(t / 2 - 4), true);
    dw_colour(w, colour_attr(colours, colour::calltitle));
    dw_write(w, "Page");
    dw_decimal(w, callers.page, 3);
    dw_putc(w, ' ');
    write_padded(w, title, static_cast<int>(t / 2 - 4 + t % 2 - 2), false);
  } else {
    write_padded(w, bbs, static_cast<int>(t / 2 - 1), true);
    dw_colour(w, colour_attr(colours, colour::calltitle));
    write_padded(w, title, static_cast<int>(t / 2 - 1 + t % 2), false);
  }
  dw_putc(w, ' ');
  dw_colour(w, colour_attr(colours, colour::callborder));
  dw_putc(w, 0xB3);
  dw_newline(w);
}

void write_heading_line(const ConfigRecord& config, const ColourTable& colours, CallersReport& callers,
                        DisplayWriter& w, PackedLines* into) {
  write_margin(callers, w, colour_attr(colours, colour::callborder));
  dw_colour(w, colour_attr(colours, colour::callborder));
  dw_putc(w, 0xB3);
  dw_colour(w, colour_attr(colours, colour::callsubtitle));
  int64_t used = 0;
  Column col;
  for (int i = 0; column_at(config, i, &col); ++i) {
    put_aligned(w, view_of(config.headings[col.code - 1], sizeof config.headings[0]), col.width, col.left);
    used += col.width;
  }
  if (used < callers.total_width) dw_repeat(w, ' ', static_cast<int>(callers.total_width - used));
  dw_colour(w, colour_attr(colours, colour::callborder));
  dw_putc(w, 0xB3);
  dw_colour(w, colour_attr(colours, colour::callshadow));
  dw_write(w, "\xB0\xB0", 1000);
  end_line(w, into);
}

// One read attempt.  A record that cannot be read whole ends the list.
bool read_record(CallersReport& callers, Stream* f) {
  --callers.records_left;
  if (stream_read(f, &callers.record, sizeof callers.record) == sizeof callers.record) return true;
  if (callers.records_left > 0) callers.records_left = 0;
  return false;
}

// The clear screen and the top rule of a page.
void write_page_top(const ColourTable& colours, CallersReport& callers, DisplayWriter& w, PackedLines* into) {
  dw_putc(w, 0x0C);
  write_rule_line(colours, callers, w, 0xDA, 0xBF, false, into);
}

// A page from its title line on; the page before it, or the report, drew
// its top.
void write_page(const ConfigRecord& config, const ColourTable& colours, CallersReport& callers,
                DisplayWriter& w, Stream* f, const char* title, PageFrame& frame) {
  write_title_line(config, colours, callers, w, title);
  put_lines(frame.head, w, [&](PackedLines* into) {
    write_rule_line(colours, callers, w, 0xC3, 0xB4, true, into);
    write_heading_line(config, colours, callers, w, into);
    write_rule_line(colours, callers, w, 0xC3, 0xB4, true, into);
  });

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
  put_lines(frame.bottom, w, [&](PackedLines* into) {
    write_rule_line(colours, callers, w, 0xC0, 0xD9, true, into);
    dw_colour(w, 3);
    dw_repeat(w, ' ', callers.margin + 3);
    dw_colour(w, colour_attr(colours, colour::callshadow));
    dw_repeat(w, 0xB0, callers.total_width + 1);
    end_line(w, into);
  });

  if (callers.records_left > 0 && config.callerlines != 0) {
    // Another page follows: its top goes with this prompt.
    put_lines(frame.turn, w, [&](PackedLines* into) {
      dw_colour(w, 3);
      dw_colour(w, colour_attr(colours, colour::pressenter));
      dw_putc(w, 0x04);
      dw_colour(w, colour_attr(colours, colour::resetcolour));
      write_page_top(colours, callers, w, into);
    });
  } else {
    dw_colour(w, 3);
    if (config.callflags & opt_centreprompt) dw_repeat(w, ' ', 26);
    dw_colour(w, colour_attr(colours, colour::pressenter));
    dw_putc(w, 0x01);
    dw_colour(w, colour_attr(colours, colour::resetcolour));
    callers.empty_list = false;
  }
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

void mask_caller(const ConfigRecord& config, const ColourTable& colours, CallersReport& callers) {
  callers.shown_name = view_of(config.namemask, sizeof config.namemask);
  callers.name_colour = colour_attr(colours, colour::callhiddenname);
  if (config.flags & flag_cityhide) {
    callers.shown_city = view_of(config.citymask, sizeof config.citymask);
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
  const uint16_t cf = config.callflags;
  callers.name_choice = caller_text(callers.name_text, r.name, sizeof r.name);
  if (cf & opt_usealias) {
    const std::string_view alias = caller_text(callers.alias_text, r.alias, sizeof r.alias);
    if (alias.size() >= 2) callers.name_choice = alias;
  }
  callers.shown_city = caller_text(callers.city_text, r.city, sizeof r.city);
  callers.name_colour = colour_attr(colours, colour::callname);
  callers.city_colour = colour_attr(colours, colour::callcity);

  if (r.times == 1 || matches_below(config.callprivilnewb, r.priv, r.keys)) {
    if (!(cf & opt_listnewusers)) return Listing::left_out;
    if (config.flags & flag_callmasknewusers)
      callers.name_choice = view_of(config.newusermask, sizeof config.newusermask);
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

namespace {

// The bytes a row can take: margin, border and tail with their colour
// codes, a colour code and the width of each column, the padding to the
// total width, and the privilege codes before it.
size_t row_bound(const ConfigRecord& config, const CallersReport& callers) {
  const int64_t margin = callers.margin > 0 ? callers.margin : 0;
  const int64_t total = callers.total_width > 0 ? callers.total_width : 0;
  return static_cast<size_t>(margin + total + callers_width(config) + 4 * max_columns + 64);
}

bool holds_code_byte(const char* field, size_t size) {
  const std::string_view text = view_of(field, size);
  return text.find('\x16') != std::string_view::npos;
}

// The texts of the control file that rows show.
bool plain_texts(const ConfigRecord& config) {
  if (holds_code_byte(config.local, sizeof config.local) ||
      holds_code_byte(config.namemask, sizeof config.namemask) ||
      holds_code_byte(config.citymask, sizeof config.citymask) ||
      holds_code_byte(config.newusermask, sizeof config.newusermask))
    return false;
  for (const auto& name : config.privnames)
    if (holds_code_byte(name, sizeof name)) return false;
  return true;
}

// The row of the current record after `lead` (privilege codes).
template <typename Row>
void put_row(const ConfigRecord& config, const ColourTable& colours, CallersReport& callers, Row& row,
             const uint8_t* lead, size_t lead_size) {
  put_bytes(row, lead, lead_size);
  const uint8_t border = colour_attr(colours, colour::callborder);
  if (callers.margin > 0) {
    put_colour(row, 3);
    put_spaces(row, static_cast<size_t>(callers.margin));
  }
  put_colour(row, border);
  put_bytes(row, "\xB3", 1);
  char buf[32];
  std::string_view text;
  for (int i = 0; i < callers.cell_count; ++i) {
    const CallersColumn& col = callers.cells[i];
    if (col.code == code_gap) {  // half the cells of a usual list
      put_colour(row, col.attr);
      put_spaces(row, static_cast<size_t>(col.width));
      continue;
    }
    uint8_t attr = col.attr;
    cell(config, callers, col.code, col.width, buf, &text, &attr);
    put_colour(row, attr);
    put_aligned(row, text, col.width, col.left);
  }
  if (callers.cells_width < callers.total_width)
    put_spaces(row, static_cast<size_t>(callers.total_width - callers.cells_width));
  put_colour(row, border);
  put_bytes(row, "\xB3", 1);
  put_colour(row, colour_attr(colours, colour::callshadow));
  put_bytes(row, "\xB0\xB0\r\n", 4);
}

void lay_out_rows(const ConfigRecord& config, const ColourTable& colours, CallersReport& callers) {
  callers.row_bound = row_bound(config, callers);
  callers.plain_texts = plain_texts(config);
  callers.cell_count = 0;
  callers.cells_width = 0;
  Column col;
  char buf[32];
  std::string_view text;
  uint8_t attr = 0;
  for (int i = 0; column_at(config, i, &col); ++i) {
    if (!cell(config, callers, col.code, col.width, buf, &text, &attr)) continue;
    // A column's colour element is the one before its code.
    callers.cells[callers.cell_count++] = {col.code, col.width, col.left, colour_attr(colours, col.code - 1)};
    callers.cells_width += col.width;
  }
}

// One row as one line of the writer.
void write_row(const ConfigRecord& config, const ColourTable& colours, CallersReport& callers,
               DisplayWriter& w, const uint8_t* lead, size_t lead_size) {
  if (callers.row_bound == 0) lay_out_rows(config, colours, callers);
  if (!w.open) return;
  if (callers.plain_texts && w.line_buf.empty()) {
    LinePacker p = lp_begin(w, callers.row_bound);
    put_row(config, colours, callers, p, lead, lead_size);
    lp_end(w, p);
    return;
  }
  if (callers.row.size() < callers.row_bound) callers.row.resize(callers.row_bound);
  SpeltRow r{callers.row.data(), w.cur_colour};
  put_row(config, colours, callers, r, lead, lead_size);
  w.cur_colour = r.colour;
  dw_line(w, callers.row.data(), static_cast<size_t>(r.o - callers.row.data()));
}

}  // namespace

void write_caller_row(const ConfigRecord& config, const ColourTable& colours, CallersReport& callers,
                      DisplayWriter& w) {
  write_row(config, colours, callers, w, nullptr, 0);
}

bool has_real_name_row(const ConfigRecord& config, CallersReport& callers) {
  const int16_t level = config.callprivilshowrealname.level;
  if (level < -2 || level > 10 || !(config.callflags & opt_usealias)) return false;
  const CallerRecord& r = callers.record;
  return !same_ignoring_case(callers.shown_name, caller_text(callers.name_text, r.name, sizeof r.name));
}

void use_real_name_row(const ColourTable& colours, CallersReport& callers) {
  const CallerRecord& r = callers.record;
  callers.name_colour = callers.city_colour = colour_attr(colours, colour::callrealname);
  callers.shown_name = caller_text(callers.name_text, r.name, sizeof r.name);
  callers.shown_city = caller_text(callers.city_text, r.city, sizeof r.city);
}

void write_listed_caller(const ConfigRecord& config, const ColourTable& colours, CallersReport& callers,
                         DisplayWriter& w) {
  if (!has_real_name_row(config, callers)) {
    write_row(config, colours, callers, w, nullptr, 0);
    return;
  }
  // Maximus evaluates these codes against the viewer's privilege, so that
  // only viewers of the level see the real name.
  const uint8_t x = static_cast<uint8_t>(privilege_letter(config.callprivilshowrealname.level));
  const uint8_t named[] = {0x10, 'B', x, 0x10, 'X', x};
  write_row(config, colours, callers, w, named, sizeof named);
  use_real_name_row(colours, callers);
  const uint8_t real[] = {0x10, 'L', x};
  write_row(config, colours, callers, w, real, sizeof real);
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
  PageFrame frame;
  write_page_top(colours, callers, w, nullptr);
  while (callers.records_left > 0 || callers.empty_list)
    write_page(config, colours, callers, w, f, entry.title, frame);

  // A list cut short by a failed read is no success either.
  if (stream_read_failed(f)) out.fail();
  close_data_file(f);
}

}  // namespace tarvex
