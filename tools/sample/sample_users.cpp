/*
 * Fills zeroed user records with invented but plausible values. make_user draws from the caller's
 * generator in a set order: name, city, alias, calling habits and privilege, then traffic, flags,
 * keys and last call, with later values depending on earlier ones. Its helpers pick from tables,
 * some of them weighted. make_sysop uses constants and draws nothing. Both enter their name in the
 * caller's set, which is what keeps names unique.
 */
#include "sample/sample_users.h"

#include <cstring>

namespace tarvex {

namespace {

const char* const first_names[] = {
    "James",   "Mary",     "Robert", "Patricia", "John",    "Jennifer", "Michael", "Linda",    "David",
    "Barbara", "William",  "Susan",  "Richard",  "Jessica", "Joseph",   "Sarah",   "Thomas",   "Karen",
    "Charles", "Nancy",    "Chris",  "Lisa",     "Daniel",  "Betty",    "Matthew", "Sandra",   "Anthony",
    "Ashley",  "Mark",     "Donna",  "Steven",   "Carol",   "Paul",     "Ruth",    "Andrew",   "Sharon",
    "Kenneth", "Michelle", "Kevin",  "Laura",    "Brian",   "Emily",    "George",  "Helen",    "Edward",
    "Deborah", "Ronald",   "Amy",    "Timothy",  "Angela",  "Jason",    "Anna",    "Gary",     "Brenda",
    "Ryan",    "Pamela",   "Jacob",  "Nicole",   "Frank",   "Katie",    "Gregory", "Samantha", "Ray",
    "Wendy",   "Dale",     "Yvonne", "Marcel",   "Ingrid",  "Tomas",    "Aiko",    "Pierre",   "Ute",
};

const char* const last_names[] = {
    "Smith",     "Johnson",  "Williams", "Brown",   "Jones",    "Miller",  "Davis",    "Garcia",   "Wilson",
    "Anderson",  "Taylor",   "Thomas",   "Moore",   "Martin",   "Jackson", "Thompson", "White",    "Harris",
    "Clark",     "Lewis",    "Robinson", "Walker",  "Young",    "Allen",   "King",     "Wright",   "Scott",
    "Hill",      "Green",    "Adams",    "Baker",   "Nelson",   "Carter",  "Mitchell", "Roberts",  "Turner",
    "Phillips",  "Campbell", "Parker",   "Evans",   "Edwards",  "Collins", "Stewart",  "Morris",   "Murphy",
    "Cook",      "Rogers",   "Morgan",   "Cooper",  "Peterson", "Reed",    "Bailey",   "Kowalski", "Novak",
    "Lindqvist", "O'Brien",  "MacLeod",  "Dubois",  "Nakamura", "Schultz", "Fischer",  "Haugen",   "Okafor",
    "Van Dyke",  "De Vries", "Castillo", "Brennan", "Sorensen",
};

const char* const cities[] = {
    "Portland, OR",    "Seattle, WA",    "Spokane, WA",     "Boise, ID",          "Sacramento, CA",
    "Fresno, CA",      "San Jose, CA",   "Reno, NV",        "Salt Lake City, UT", "Denver, CO",
    "Phoenix, AZ",     "Tucson, AZ",     "Albuquerque, NM", "Austin, TX",         "Dallas, TX",
    "Houston, TX",     "Tulsa, OK",      "Wichita, KS",     "Omaha, NE",          "Des Moines, IA",
    "Minneapolis, MN", "Madison, WI",    "Chicago, IL",     "Peoria, IL",         "Detroit, MI",
    "Columbus, OH",    "Akron, OH",      "Pittsburgh, PA",  "Buffalo, NY",        "Albany, NY",
    "Boston, MA",      "Burlington, VT", "Hartford, CT",    "Raleigh, NC",        "Atlanta, GA",
    "Tampa, FL",       "Nashville, TN",  "Louisville, KY",  "St. Louis, MO",      "Little Rock, AR",
    "Toronto, ON",     "Ottawa, ON",     "Winnipeg, MB",    "Calgary, AB",        "Vancouver, BC",
    "Halifax, NS",     "Leeds, UK",      "Bristol, UK",     "Auckland, NZ",       "Brisbane, AU",
};

const char* const aliases[] = {
    "Night Owl",  "ByteRider",  "Zed",        "Captain Modem", "Phreak",      "Data Ghost", "Blue Box",
    "Lazarus",    "Iceman",     "Wizard",     "Starlight",     "Mr. Floppy",  "Glitch",     "Nomad",
    "Red Baron",  "Cyberpunk",  "Doc Ock",    "Nightshade",    "Rattler",     "Spock",      "Viper",
    "Stingray",   "Mad Hatter", "Archangel",  "Checksum",      "ZModem Kid",  "Baud Boy",   "Sysrq",
    "Tinkerbell", "Gandalf",    "Maverick",   "Sparky",        "Quicksilver", "Hacksaw",    "Dr. Watt",
    "The Shadow", "Moonbeam",   "Packet Rat", "Cobalt",        "Jester",      "Warlock",    "Thunder",
    "Pixel",      "Razor",      "Overdrive",  "Crash Test",    "Dial Tone",   "Echo",       "Fidonaut",
    "Hex",        "Kilobyte",   "Lurker",     "Marauder",      "Nibbles",     "Outlaw",     "Paladin",
};

// N is taken from the array itself, so a list can grow without another change here, though a new
// length maps the same draws to other entries.
template <size_t N>
const char* pick(SampleRandom& r, const char* const (&list)[N]) {
  return list[random_below(r, static_cast<uint32_t>(N))];
}

// Cuts the text to size - 1 bytes, so the zero fill always leaves a terminator; size must be at
// least 1.
void set_text(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size() < size - 1 ? text.size() : size - 1);
}

std::string unique_name(SampleRandom& r, std::set<std::string>& names) {
  // insert both tests and reserves the name. After 20 clashes, tries 0 to 19, a middle initial
  // widens the choice; the loop ends only when a free name turns up.
  for (int tries = 0;; ++tries) {
    std::string name = std::string(pick(r, first_names)) + " ";
    if (tries >= 20) name += std::string(1, static_cast<char>('A' + random_below(r, 26))) + ". ";
    name += pick(r, last_names);
    if (names.insert(name).second) return name;
  }
}

// Evenings are busy, mornings quiet.
const uint8_t hour_weights[24] = {4, 3, 2, 1, 1, 1, 1, 2, 3, 3, 3, 4, 5, 4, 4, 5, 6, 8, 10, 11, 12, 11, 9, 6};

// Walks the weights until the draw falls inside one. They add up to 119; x = 8 loses 4, then 3,
// and the remaining 1 is below 2, giving hour 2. As x starts below the total, h stays within the
// table.
int random_hour(SampleRandom& r) {
  uint32_t total = 0;
  for (uint8_t w : hour_weights) total += w;
  uint32_t x = random_below(r, total);
  int h = 0;
  while (x >= hour_weights[h]) x -= hour_weights[h++];
  return h;
}

struct PrivShare {
  int16_t level;
  uint32_t per_mille;
};
const PrivShare priv_shares[] = {
    {-2, 20}, {0, 20}, {1, 80}, {2, 590}, {3, 130}, {4, 70}, {5, 40}, {6, 25}, {7, 15}, {8, 10},
};

// The same walk as in random_hour, with shares out of 1000: x = 130 loses 20, 20 and 80, and the
// remaining 10 is below 590, so level 2.
int16_t random_priv(SampleRandom& r) {
  uint32_t x = random_below(r, 1000);
  for (const PrivShare& s : priv_shares) {
    if (x < s.per_mille) return s.level;
    x -= s.per_mille;
  }
  return 2;
}

void set_last_call(UserRecord& u, SampleRandom& r, const CivilDate& today, int days_back) {
  u.call_date = dos_date(earlier_date(today, days_back));
  // One draw per statement: the order of a call's arguments is the compiler's choice.
  int hour = random_hour(r);
  int minute = static_cast<int>(random_below(r, 60));
  int second = static_cast<int>(random_below(r, 60));
  u.call_time = dos_time(hour, minute, second);
}

}  // namespace

UserRecord make_user(SampleRandom& r, UserKind kind, const CivilDate& today, std::set<std::string>& names) {
  UserRecord u;
  // Fields that are not set below must be zero, and the flag and key bits are added with |= to
  // this start.
  std::memset(&u, 0, sizeof u);
  set_text(u.name, sizeof u.name, unique_name(r, names));
  set_text(u.city, sizeof u.city, pick(r, cities));
  uint32_t a = random_below(r, 100);
  if (a < 45) {
    set_text(u.alias, sizeof u.alias, pick(r, aliases));
  } else if (a < 49) {  // a one-letter alias counts as none
    set_text(u.alias, sizeof u.alias, std::string(1, static_cast<char>('A' + random_below(r, 26))));
  }

  // KB per call: one user in ten is a heavy downloader. Used again below for the total and for the
  // day's downloads.
  uint32_t per_call = random_chance(r, 10) ? random_between(r, 300, 1500) : random_between(r, 0, 300);
  if (kind == UserKind::newcomer) {
    u.times = 1;
    u.priv = random_chance(r, 70) ? 1 : 2;
  } else {
    uint32_t band = random_below(r, 100);
    u.times = static_cast<uint16_t>(band < 50   ? random_between(r, 2, 40)
                                    : band < 85 ? random_between(r, 41, 400)
                                                : random_between(r, 401, 3000));
    // Old users get fewer calls: 3000 becomes 1002, and 2 stays 2.
    if (kind == UserKind::old) u.times = static_cast<uint16_t>(u.times / 3 + 2);
    u.priv = random_priv(r);
  }
  // The product is at most 3000 * 1500 = 4,500,000, well inside 32 bits. 40 calls at 300 KB with
  // divisor 2 give 6000.
  u.down_kb = u.times * per_call / (kind == UserKind::newcomer ? 1 : random_between(r, 1, 3));
  // 35 in 100 never upload, 50 send 1 to 30 percent of their downloads and 15 send 30 to 200
  // percent; one-time callers stay at zero.
  uint32_t up = random_below(r, 100);
  if (u.times > 1 && up >= 35) {
    u.up_kb =
        up < 85 ? u.down_kb / 100 * random_between(r, 1, 30) : u.down_kb / 100 * random_between(r, 30, 200);
    // Dividing by 100 first rounds download totals under 100 KB down to 0, so those uploaders get
    // a small amount of their own.
    if (u.up_kb == 0) u.up_kb = random_between(r, 1, 500);
  }
  if (random_chance(r, u.priv >= 7 ? 40 : 3)) u.user_flags |= user_hidden_flag;
  if (random_chance(r, 60)) u.keys |= 0x01;                    // key 1
  if (random_chance(r, 20)) u.keys |= 0x02;                    // key 2
  // The chance is drawn only from level 3 up, so the level also changes how far the generator
  // moves.
  if (u.priv >= 3 && random_chance(r, 50)) u.keys |= 1u << 8;  // key A
  if (u.priv >= 7) u.keys |= 1u << 9;                          // key B

  // The kind is tested before the call count, as an old user can also have more than 400 calls.
  // Frequent active callers were on within the last two weeks.
  int days_back = kind == UserKind::old        ? static_cast<int>(random_between(r, 400, 1500))
                  : kind == UserKind::newcomer ? static_cast<int>(random_between(r, 1, 30))
                  : u.times > 400              ? static_cast<int>(random_between(r, 1, 14))
                                               : static_cast<int>(random_between(r, 1, 120));
  set_last_call(u, r, today, days_back);
  u.minutes_on = static_cast<uint16_t>(random_between(r, 3, 75));
  // The extra 10 leaves a range to draw from when per_call is 0.
  u.down_today_kb = random_chance(r, 40) ? 0 : random_between(r, 0, per_call * 2 + 10);
  return u;
}

UserRecord make_sysop(const CivilDate& today, std::set<std::string>& names) {
  UserRecord u;
  std::memset(&u, 0, sizeof u);
  // Has to happen before the first make_user, or a caller could be given the same name.
  names.insert("Dana Whitfield");
  set_text(u.name, sizeof u.name, "Dana Whitfield");
  set_text(u.city, sizeof u.city, "Portland, OR");
  set_text(u.alias, sizeof u.alias, "Sysop");
  u.times = 4121;
  u.priv = 10;
  u.keys = 0xFFFFFFFFu;
  u.up_kb = 186233;
  u.down_kb = 95210;
  u.minutes_on = 42;
  u.call_date = dos_date(earlier_date(today, 1));
  u.call_time = dos_time(23, 10, 0);
  return u;
}

}  // namespace tarvex
