// The compiled configuration and run state kept in "tarvex.cfg": the
// ColourTable and the ConfigRecord.  The run owns one of each and hands
// them to the steps that read them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "calendar/calendar.h"
#include "config/control_words.h"

namespace tarvex {

static_assert(std::endian::native == std::endian::little,
              "records are stored little-endian and mapped directly");

#pragma pack(push, 1)

// A privilege level (-2 twit .. 11 hidden, -3 none given) and a key set
// (keys 1..8 in bits 0..7, A..X in bits 8..31).
struct PrivKeys {
  int16_t level;
  uint32_t keys;
};
static_assert(sizeof(PrivKeys) == 6);

constexpr int16_t no_level = -3;

struct ConfigRecord {
  char bbsname[37];
  int16_t widths[21];
  uint8_t reserved1[2];
  int16_t columns[22];
  uint8_t reserved2[8];
  uint16_t flags;
  int16_t hourslastcalls;
  int16_t timeout;
  int16_t lines;
  int16_t usagelines;
  char privnames[14][41];
  char headings[21][41];
  char local[41];
  uint8_t reserved3[80];
  int32_t stats_base1;  // -1 (0xFFFFFFFF): no baseline saved yet
  int32_t stats_base2;
  int32_t stats_base3;
  int32_t recorded_total;
  int32_t new_users_total;
  // A reserved byte, 0 in every state file but one written after a control
  // file that was there and could not be read: the next run reads it again.
  uint8_t control_unread;
  char namemask[21];
  char citymask[21];
  PrivKeys callprivilhidden;
  PrivKeys callprivilmaskeda;
  PrivKeys callprivilnolista;
  int16_t callerlines;
  PrivKeys callprivilmaskedb;
  PrivKeys callprivilnolistb;
  PrivKeys callprivilshowrealname;
  uint16_t lastcallers;
  char usagetitle1[37];
  char usagetitle2[37];
  char usagetitle3[37];
  int16_t usagedays1;
  int16_t usagedays2;
  int16_t usagedays3;
  char usagehrs[72];
  DayTime last_run;
  DayTime stats_since;
  uint16_t callflags;
  uint16_t repflags;
  PrivKeys repprivilhidden;
  PrivKeys repprivilmaskeda;
  PrivKeys repprivilnolista;
  PrivKeys repprivilmaskedb;
  PrivKeys repprivilnolistb;
  PrivKeys repprivilshowrealname;
  char newusermask[21];
  PrivKeys callprivilnewb;
};

#pragma pack(pop)

static_assert(sizeof(ConfigRecord) == 2074);
static_assert(offsetof(ConfigRecord, widths) == 0x025);
static_assert(offsetof(ConfigRecord, columns) == 0x051);
static_assert(offsetof(ConfigRecord, flags) == 0x085);
static_assert(offsetof(ConfigRecord, hourslastcalls) == 0x087);
static_assert(offsetof(ConfigRecord, timeout) == 0x089);
static_assert(offsetof(ConfigRecord, lines) == 0x08B);
static_assert(offsetof(ConfigRecord, usagelines) == 0x08D);
static_assert(offsetof(ConfigRecord, privnames) == 0x08F);
static_assert(offsetof(ConfigRecord, headings) == 0x2CD);
static_assert(offsetof(ConfigRecord, local) == 0x62A);
static_assert(offsetof(ConfigRecord, stats_base1) == 0x6A3);
static_assert(offsetof(ConfigRecord, stats_base2) == 0x6A7);
static_assert(offsetof(ConfigRecord, stats_base3) == 0x6AB);
static_assert(offsetof(ConfigRecord, recorded_total) == 0x6AF);
static_assert(offsetof(ConfigRecord, new_users_total) == 0x6B3);
static_assert(offsetof(ConfigRecord, control_unread) == 0x6B7);
static_assert(offsetof(ConfigRecord, namemask) == 0x6B8);
static_assert(offsetof(ConfigRecord, citymask) == 0x6CD);
static_assert(offsetof(ConfigRecord, callprivilhidden) == 0x6E2);
static_assert(offsetof(ConfigRecord, callprivilmaskeda) == 0x6E8);
static_assert(offsetof(ConfigRecord, callprivilnolista) == 0x6EE);
static_assert(offsetof(ConfigRecord, callerlines) == 0x6F4);
static_assert(offsetof(ConfigRecord, callprivilmaskedb) == 0x6F6);
static_assert(offsetof(ConfigRecord, callprivilnolistb) == 0x6FC);
static_assert(offsetof(ConfigRecord, callprivilshowrealname) == 0x702);
static_assert(offsetof(ConfigRecord, lastcallers) == 0x708);
static_assert(offsetof(ConfigRecord, usagetitle1) == 0x70A);
static_assert(offsetof(ConfigRecord, usagetitle2) == 0x72F);
static_assert(offsetof(ConfigRecord, usagetitle3) == 0x754);
static_assert(offsetof(ConfigRecord, usagedays1) == 0x779);
static_assert(offsetof(ConfigRecord, usagedays2) == 0x77B);
static_assert(offsetof(ConfigRecord, usagedays3) == 0x77D);
static_assert(offsetof(ConfigRecord, usagehrs) == 0x77F);
static_assert(offsetof(ConfigRecord, last_run) == 0x7C7);
static_assert(offsetof(ConfigRecord, stats_since) == 0x7CF);
static_assert(offsetof(ConfigRecord, callflags) == 0x7D7);
static_assert(offsetof(ConfigRecord, repflags) == 0x7D9);
static_assert(offsetof(ConfigRecord, repprivilhidden) == 0x7DB);
static_assert(offsetof(ConfigRecord, repprivilmaskeda) == 0x7E1);
static_assert(offsetof(ConfigRecord, repprivilnolista) == 0x7E7);
static_assert(offsetof(ConfigRecord, repprivilmaskedb) == 0x7ED);
static_assert(offsetof(ConfigRecord, repprivilnolistb) == 0x7F3);
static_assert(offsetof(ConfigRecord, repprivilshowrealname) == 0x7F9);
static_assert(offsetof(ConfigRecord, newusermask) == 0x7FF);
static_assert(offsetof(ConfigRecord, callprivilnewb) == 0x814);

// The run state beside `last_run`: what the runs count and the statistics
// baselines, as opposed to the settings the control file compiles.  Kept
// over an upgrade and carried by each journal step, so it is copied
// between records of either kind by this one list.
template <class To, class From>
void copy_run_state(To& to, const From& from) {
  to.stats_since = from.stats_since;
  to.stats_base1 = from.stats_base1;
  to.stats_base2 = from.stats_base2;
  to.stats_base3 = from.stats_base3;
  to.recorded_total = from.recorded_total;
  to.new_users_total = from.new_users_total;
}

constexpr int colour_count = 56;
using ColourTable = uint16_t[colour_count];
static_assert(sizeof(ColourTable) == 112);

// ColourTable entries, numbered as the colour keywords.
namespace colour {
#define TARVEX_COLOUR_ENTRY(w) w,
enum : int { TARVEX_COLOUR_ELEMENTS(TARVEX_COLOUR_ENTRY) count };
#undef TARVEX_COLOUR_ENTRY
static_assert(repfromdate == 55 && count == colour_count);
}  // namespace colour

// `flags` bits.
constexpr uint16_t flag_cityhide = 0x01;
constexpr uint16_t flag_use24hours = 0x02;
constexpr uint16_t flag_renumbercalls = 0x04;
constexpr uint16_t flag_callmasknewusers = 0x08;

// `callflags` and `repflags` bits (call... / rep... keywords).
constexpr uint16_t opt_usealias = 0x01;
constexpr uint16_t opt_usehiddennames = 0x02;
constexpr uint16_t opt_usenamemask = 0x04;
constexpr uint16_t opt_nomore = 0x08;
constexpr uint16_t opt_centreprompt = 0x10;
constexpr uint16_t opt_listnewusers = 0x20;

// The attribute byte of a ColourTable entry, as the display writer takes it.
inline uint8_t colour_attr(const ColourTable& colours, int entry) {
  return static_cast<uint8_t>(colours[entry] & 0xFF);
}

// "THDLNWPFECAHSH"[level + 2].
extern const char privilege_letters[];
// The letter of a level -2..11; '?' outside.
char privilege_letter(int level);

// A pair matches a user at or above when the user holds every key of the
// set and the level is -3 or the user's privilege is at least it; below
// under the same key condition with the privilege less than the level.
// Inline: the user scan asks them up to five times for each of a million
// records.
inline bool matches_at_or_above(const PrivKeys& pk, int16_t priv, uint32_t keys) {
  if ((keys & pk.keys) != pk.keys) return false;
  return pk.level == no_level || priv >= pk.level;
}
inline bool matches_below(const PrivKeys& pk, int16_t priv, uint32_t keys) {
  if ((keys & pk.keys) != pk.keys) return false;
  return pk.level == no_level || priv < pk.level;
}

// What the privilege rules make of a user or caller in a list.
enum class Listing : uint8_t { left_out, masked, named };

// Copies `text` into a field of `size` bytes: at most size - 1 characters
// and the terminating zero; the bytes after the field are never touched.
void set_text_field(char* field, size_t size, const char* text);

}  // namespace tarvex
