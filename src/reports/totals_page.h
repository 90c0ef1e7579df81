// The System Stats page: calls, Kb down and up and new users since the
// statistics were first saved, with averages per day, week and month, and
// the number of users in the user files.
#pragma once

#include <cstdint>

#include "config/config_record.h"

namespace tarvex {

struct DisplayWriter;

// Writes ReportTable row 18 into `dir`.  Lowers a baseline above its total
// first, so no row goes negative.
void write_totals(ConfigRecord& config, const ColourTable& colours, const char* dir, uint32_t active,
                  uint32_t inactive, uint32_t calls, uint32_t down, uint32_t up);

// A baseline (compared as unsigned: 0xFFFFFFFF is "none saved") brought
// down to its total when it is above it.
int32_t lowered_baseline(int32_t base, uint32_t total);

// Days from `stats_since` to `last_run`, at least 1.
double stats_elapsed_days(const ConfigRecord& config);

// Tenths of `total / days`, truncated; held at 4294967295 where it would not
// fit.
uint32_t average_tenths(uint32_t total, double days);

// One value column: with `decimal` x is in tenths (14 characters); else
// 14 characters wide or 12 narrow, thousands separated by ",".  `border`
// puts a bar before it.
void format_number(const ColourTable& colours, DisplayWriter& w, uint32_t x, bool decimal, bool border,
                   bool wide);

// One horizontal line of the box, with its shadow and line end.  Kinds:
// 0 under the title, 3 under the heading, 1 between rows, 4 above the Users
// row, 2 the bottom.  `merged` joins the last three value columns into one.
void write_rule(const ColourTable& colours, DisplayWriter& w, int kind, bool merged);

}  // namespace tarvex
