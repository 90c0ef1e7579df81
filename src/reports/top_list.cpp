/*
 * Keeps ranked lists of twenty entries and writes one of them as a framed box, entries 1 to 10 on
 * the left and 11 to 20 on the right. A list has to be reset before its first insert, because each
 * insert finds its place by comparing with the values already there. The report then asks for each
 * line whether a shown name differs from the real one, and if so writes that line twice between
 * privilege codes. Both versions take the same path down to the entry text, with `f` choosing the
 * shown or the real names.
 */
#include "reports/top_list.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/config_record.h"
#include "display/display_writer.h"
#include "display/report_file.h"
#include "display/report_frame.h"
#include "io/console.h"
#include "records/user_record.h"

namespace tarvex {

namespace {

constexpr int column_width = 37;  // bars of each of the two columns

void copy_name(char* to, size_t size, const char* from) { set_text_field(to, size, from); }

// Strict on purpose: an equal value does not rank below, so a later tie stops behind the earlier
// one.
bool ranks_below(int order, uint32_t entry, uint32_t value) {
  return order == 1 ? entry < value : entry > value;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A to Z are folded; bytes from 0x80 up must match exactly. A string that ends early differs
// at its terminator, so the loop never reads past the shorter one.
bool same_ignoring_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
    if (*a == '\0') return true;
  }
}

// The mask bit in the first shown byte survives the case folding, so a masked name differs from a
// real name that starts with a plain ASCII character.
bool has_real_variant(const TopSlot& s) { return !same_ignoring_case(s.shown, s.real); }

bool is_masked(const TopSlot& s) { return (static_cast<uint8_t>(s.shown[0]) & 0x80) != 0; }

void append_code(const ColourTable& colours, std::string* text, int entry) {
  text->push_back('\x16');
  text->push_back('\x01');
  text->push_back(static_cast<char>(colour_attr(colours, entry)));
}

// Name, dot leader and value, with the dots and the value in their own
// colours through codes that are part of the text.  Written byte by byte,
// padded to 39 bytes, so a code for attribute 0 does not end the entry.
std::string entry_text(const ColourTable& colours, const TopSlot& slot, uint32_t value, int f, int report) {
  const std::string name = top_entry_name(slot, f);
  std::string text = name + " ";
  append_code(colours, &text, colour::repdots);
  // `visible` counts screen columns only, not the three bytes of each colour code. For the name "
  // Ann" and value 120 it is 5, then 9 with " 120", so 23 dots bring it to 32.
  size_t visible = name.size() + 1;

  char number[64];
  // Report 5 holds its ratio in thousandths: 2500 is shown as 2.500:1. Report 4 holds whole
  // ratios.
  if (report == 4)
    std::snprintf(number, sizeof number, " %lu:1", static_cast<unsigned long>(value));
  else if (report == 5)
    std::snprintf(number, sizeof number, " %.3lf:1", static_cast<double>(value) / 1000.0);
  else
    std::snprintf(number, sizeof number, " %lu", static_cast<unsigned long>(value));
  std::string value_text;
  append_code(colours, &value_text, colour::repdata);
  value_text += number;
  // The 3 is the colour code at the front of `value_text`.
  visible += value_text.size() - 3;

  while (visible < 32) {
    text.push_back('.');
    ++visible;
  }
  text += value_text;
  return text;
}

void write_padded(DisplayWriter& w, const std::string& text, size_t width) {
  for (char c : text) dw_putc(w, static_cast<uint8_t>(c));
  for (size_t n = text.size(); n < width; ++n) dw_putc(w, ' ');
}

void write_entry(const ColourTable& colours, DisplayWriter& w, int e, int f, int report,
                 const TopList& list) {
  const TopSlot& slot = list.slots[e];
  dw_colour(w, colour_attr(colours, colour::repborder));
  dw_putc(w, 0xB3);
  dw_colour(w, colour_attr(colours, colour::repno));
  dw_printf(w, " %2d ", e + 1);
  int name_colour = colour::repname;
  if (is_masked(slot)) name_colour = f == 1 ? colour::rephiddenname : colour::reprealname;
  dw_colour(w, colour_attr(colours, name_colour));
  // The 39 bytes include six of colour codes, leaving 33 columns; with the 4 of the rank they fill
  // the 37 of `column_width`.
  write_padded(w, entry_text(colours, slot, list.values[e], f, report), 39);
}

void write_shadow_end(const ColourTable& colours, DisplayWriter& w) {
  frame_shadow_end(w, colour_attr(colours, colour::repshadow));
}

}  // namespace

std::string top_entry_name(const TopSlot& slot, int f) {
  std::string name =
      f == 1 ? field_text(slot.shown, sizeof slot.shown) : field_text(slot.real, sizeof slot.real);
  // The mask bit is cleared in the copy only; the slot keeps it, since the name colour still
  // depends on it.
  if (f == 1 && !name.empty()) name[0] = static_cast<char>(static_cast<uint8_t>(name[0]) & 0x7F);
  return name;
}

bool top_entry_masked(const TopSlot& slot) { return is_masked(slot); }

bool top_line_has_real_names(const ConfigRecord& config, const TopList& list, int i) {
  const int16_t p = config.repprivilshowrealname.level;
  const bool real_rows = p > no_level && p != 11;
  // Entries i and i + 10 share one screen line, so a hidden name in either of them doubles the
  // whole line.
  return real_rows && (has_real_variant(list.slots[i]) || has_real_variant(list.slots[i + 10]));
}

void top_reset(TopList* list, uint32_t start) {
  std::memset(list, 0, sizeof *list);
  // The start value has to rank below real ones: with order 0, a list of zeros would never let an
  // insert move up from entry 19.
  for (uint32_t& v : list->values) v = start;
}

// Entry 19 is dropped without being compared, hence the caller's check beforehand. Values and
// slots shift together to stay paired. With order 1 and 50, 40, 30 at the top, inserting 40 moves
// 30 down and lands at index 2. The names are copied after the shift, so they must not point into
// this list.
void top_insert(int order, TopList* list, uint32_t value, const char* shown, const char* real) {
  int i = top_size - 1;
  while (i > 0 && ranks_below(order, list->values[i - 1], value)) {
    list->values[i] = list->values[i - 1];
    list->slots[i] = list->slots[i - 1];
    --i;
  }
  list->values[i] = value;
  copy_name(list->slots[i].shown, sizeof list->slots[i].shown, shown);
  copy_name(list->slots[i].real, sizeof list->slots[i].real, real);
}

void write_top_row(const ColourTable& colours, DisplayWriter& w, int i, int f, int report,
                   const TopList& list) {
  write_entry(colours, w, i, f, report, list);
  write_entry(colours, w, i + 10, f, report, list);
  dw_colour(w, colour_attr(colours, colour::repborder));
  dw_putc(w, 0xB3);
  write_shadow_end(colours, w);
}

void write_top_report(const ConfigRecord& config, const ColourTable& colours, const char* dir, int report,
                      const TopList& list) {
  const ReportEntry& row = report_table[report];
  ReportFile file(dir, row.file, row.title, config.repflags, config.timeout, colours);
  if (!file.ok()) return;
  DisplayWriter& w = file.writer;

  frame_head(colours, w, field_text(config.bbsname, sizeof config.bbsname).c_str(), row.title);

  frame_bar(w, box::tee_right, column_width, box::tee_down, column_width, box::tee_left);
  write_shadow_end(colours, w);

  for (int side = 0; side < 2; ++side) {
    dw_colour(w, colour_attr(colours, colour::repborder));
    dw_putc(w, 0xB3);
    dw_colour(w, colour_attr(colours, colour::repsubtitle));
    // The heading fills the 37 columns between the bars: 24 of fixed text, 12 for the label and a
    // closing space. A label over 12 characters would push the border out.
    dw_printf(w, "  #  Name               %12s ", row.label);
  }
  dw_colour(w, colour_attr(colours, colour::repborder));
  dw_putc(w, 0xB3);
  write_shadow_end(colours, w);

  dw_colour(w, colour_attr(colours, colour::repborder));
  frame_bar(w, box::tee_right, column_width, box::cross, column_width, box::tee_left);
  write_shadow_end(colours, w);

  // All ten lines are written even for a short list; unfilled entries show an empty name and the
  // start value.
  for (int i = 0; i < 10; ++i) {
    if (top_line_has_real_names(config, list, i)) {
      const char letter = privilege_letter(config.repprivilshowrealname.level);
      // One letter, taken from the configured level, goes into all three codes so that they split
      // viewers at the same point. The literals are in two pieces because B is a hex digit and
      // would otherwise be read as part of the \x10 escape.
      dw_write(w,
               "\x10"
               "B");
      dw_putc(w, static_cast<uint8_t>(letter));
      dw_write(w,
               "\x10"
               "X");
      dw_putc(w, static_cast<uint8_t>(letter));
      write_top_row(colours, w, i, 1, report, list);
      dw_write(w,
               "\x10"
               "L");
      dw_putc(w, static_cast<uint8_t>(letter));
      write_top_row(colours, w, i, 0, report, list);
    } else {
      write_top_row(colours, w, i, 1, report, list);
    }
  }

  dw_colour(w, colour_attr(colours, colour::repborder));
  frame_bar(w, box::up_right, column_width, box::tee_up, column_width, box::up_left);
  write_shadow_end(colours, w);
  frame_shadow_below(w, 3, 3, colour_attr(colours, colour::repshadow), report_box_width + 1);
}

}  // namespace tarvex
