// The words of the control file: every keyword, colour name, privilege name
// and column name, numbered by position.  The numbers are fixed: colour
// keywords index the ColourTable, privilege names give the level, column
// names give the column code.
#pragma once

namespace tarvex {

constexpr int keyword_count = 158;
extern const char* const keyword_table[keyword_count];

namespace kw {
enum : int {
  first_colour_element = 0,
  last_heading_element = 20,  // 0..20 carry a column heading
  last_colour_element = 55,
  black = 56,
  white = 71,
  on = 72,
  blink = 73,
  calloptions = 74,
  twit = 75,
  hidden = 88,
  bbsname = 89,
  cityhide,
  citymask,
  namemask,
  callusenamemask,
  callusehiddennames,
  callcentreprompt,
  callusealias,
  calllistnewusers,
  callnomore,
  callprivilnewb,
  callmasknewusers,
  newusermask,
  repusenamemask,
  repusehiddennames,
  repcentreprompt,
  repusealias,
  replistnewusers,
  repnomore,
  callprivilhidden,
  callprivilmaskeda,
  callprivilmaskedb,
  callprivilnolista,
  callprivilnolistb,
  callprivilshowrealname,
  repprivilhidden,
  repprivilmaskeda,
  repprivilmaskedb,
  repprivilnolista,
  repprivilnolistb,
  repprivilshowrealname,
  callerlines,
  hourslastcalls,
  timeout,
  local,
  lines,
  usagelines,
  renumbercalls,
  lastcallers,
  use24hours,
  usagetitle1,
  usagetitle2,
  usagetitle3,
  usagedays1,
  usagedays2,
  usagedays3,
  usagehrs,
  include,
  first_column = 137,
  column_s = 151,
  last_column = 157,
};
static_assert(usagehrs == 135 && include == 136);
}  // namespace kw

// A privilege name's level is its number less this.
constexpr int privilege_base = 77;
// A column name's code is its number less this.
constexpr int column_base = 136;

// Lowercases `token` in place (ASCII letters only: the file is code page
// 437) and returns its number, or -1 when it is no word of the table.
int keyword_index(char* token);

// Whether `token` is a colour name (lowercasing it in place).
bool is_colour(char* token);

}  // namespace tarvex
