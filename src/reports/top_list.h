// The five top lists of the user scan: twenty ranked users each, and the
// display file that shows one of them as a framed two-column box.
#pragma once

#include <cstdint>
#include <string>

#include "config/config_record.h"

namespace tarvex {

struct DisplayWriter;

constexpr int top_size = 20;

struct TopSlot {
  // The name as the list shows it, marker included, at most 20 characters.
  // Bit 7 of the first byte set: the entry is masked.
  char shown[21];
  // The marker and the real name: room for 21 characters, so a 20-character
  // name is never cut.
  char real[22];
};

// Entry 0 is the best.
struct TopList {
  uint32_t values[top_size];
  TopSlot slots[top_size];
};

constexpr uint32_t best_ratio_start = 999999999;

// Empty names and every value `start`.
void top_reset(TopList* list, uint32_t start);

// Order 1 ranks the highest first, 0 the lowest.  The caller inserts only a
// value strictly better than entry 19; among equal values the one inserted
// first stays ahead.  Names are copied within their slots.
void top_insert(int order, TopList* list, uint32_t value, const char* shown, const char* real);

// The name entry `slot` shows: its shown name (a mask without its mark)
// when f is 1, the real name when f is 0; the marker first, '+' for a user
// of an old user file, else ' '.
std::string top_entry_name(const TopSlot& slot, int f);
bool top_entry_masked(const TopSlot& slot);
// Whether line i (entries i and i + 10, i in 0..9) of a top report comes
// twice: with the shown names for viewers below repprivilshowrealname,
// with the real names for those at or above it.
bool top_line_has_real_names(const ConfigRecord& config, const TopList& list, int i);

// Writes ReportTable row `report` (0, 1, 2, 4 or 5; the row also picks the
// value format) into `dir`.
void write_top_report(const ConfigRecord& config, const ColourTable& colours, const char* dir, int report,
                      const TopList& list);

// One table line with entries i and i + 10 (i in 0..9): the `shown` names
// when f is 1, the `real` names when f is 0.
void write_top_row(const ColourTable& colours, DisplayWriter& w, int i, int f, int report,
                   const TopList& list);

}  // namespace tarvex
