/*
 * Plays one call against an existing user file. make_call seeds a generator from the call's own
 * data, picks or invents the caller, lets apply_call add the call to the record, and writes that
 * record first to USER.BBS and then to the node's last-user file, whose time it sets to the end of
 * the call. The generator is shared by these steps, so adding, dropping or moving a draw changes
 * what a given seed produces. A failed step returns at once and leaves earlier writes in place.
 */
#include "sample/sample_call.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>

#include "sample/sample_users.h"
#include "sample/user_file.h"

namespace tarvex {

// Transfer sizes grow with the length of the call: for 10 minutes a download is 1 to 401 KB and an
// upload 1 to 201 KB. The + 1 keeps the range valid for a call of 0 minutes, where both bounds are
// 1. Three calls in ten download nothing, and 15 in a hundred upload.
void apply_call(UserRecord& u, const SampleCall& call, SampleRandom& r) {
  uint32_t minutes = static_cast<uint32_t>(call.minutes);
  uint32_t down = random_chance(r, 30) ? 0 : random_between(r, 1, minutes * 40 + 1);
  uint32_t up = random_chance(r, 15) ? random_between(r, 1, minutes * 20 + 1) : 0;
  uint16_t date = dos_date(call.date);
  // Has to be tested before call_date is overwritten below. A 20-minute call followed by one of 10
  // minutes on the same date leaves 30; on another date it leaves 10.
  if (u.call_date == date) {  // the BBS keeps the day's minutes and downloads together
    u.minutes_on = static_cast<uint16_t>(u.minutes_on + minutes);
    u.down_today_kb += down;
  } else {
    u.minutes_on = static_cast<uint16_t>(minutes);
    u.down_today_kb = down;
  }
  u.call_date = date;
  u.call_time = dos_time(call.hour, call.minute, 0);
  u.times = static_cast<uint16_t>(u.times + 1);
  u.down_kb += down;
  u.up_kb += up;
}

// The node is written as two upper-case hex digits: node 10 gives LASTUS0A.BBS and node 255 gives
// LASTUSFF.BBS. The mask holds the number to two digits.
std::string last_user_name(int node) {
  char name[16];
  std::snprintf(name, sizeof name, "LASTUS%02X.BBS", node & 0xFF);
  return name;
}

bool make_call(const std::string& dir, const SampleCall& call, std::string* who, std::string* error) {
  std::string users = dir + "/USER.BBS";
  size_t stride = 0, count = 0;
  // An empty file is refused too: count - 1 below would wrap round, and there would be no caller
  // to pick.
  if (!user_file_shape(users, &stride, &count) || count == 0) {
    *error = "cannot read user file [" + users + "]";
    return false;
  }
  // The same seed, node, date, start and length give the same draws. The packed date fills the
  // upper 16 bits and the packed time the lower 16, so neither disturbs the other.
  uint64_t seed =
      mix_seed(mix_seed(call.seed, static_cast<uint64_t>(call.node)),
               static_cast<uint64_t>(dos_date(call.date)) << 16 | dos_time(call.hour, call.minute, 0));
  SampleRandom r = sample_random(mix_seed(seed, static_cast<uint64_t>(call.minutes)));
  UserRecord u;
  size_t n = 0;
  if (call.new_user) {
    // Collects the names in use for make_user, which takes them as already given. A record that
    // cannot be read is passed over.
    std::set<std::string> names;
    for (size_t k = 0; k < count; ++k) {
      UserRecord old;
      if (read_user_record(users, stride, k, &old)) names.insert(field_text(old.name, sizeof old.name));
    }
    u = make_user(r, UserKind::newcomer, call.date, names);
    // Nothing before this call: it makes the first.
    u.times = 0;
    u.minutes_on = 0;
    // With no earlier date the call starts the day's counts afresh in apply_call, and times goes
    // from 0 to 1.
    u.call_date = 0;
    u.up_kb = u.down_kb = u.down_today_kb = 0;
    // One past the last record, which makes write_user_record append.
    n = count;
  } else {
    // The comparison is signed, so the -1 that asks for a pick gets through.
    if (call.user >= static_cast<long>(count)) {
      char msg[96];
      std::snprintf(msg, sizeof msg, "user %ld is not in the user file (records 0 to %zu)", call.user,
                    count - 1);
      *error = msg;
      return false;
    }
    // A pick leaves out record 0, the sysop, unless it is the only one: with 300 records
    // random_below gives 0 to 298, so the caller is one of 1 to 299.
    n = call.user >= 0 ? static_cast<size_t>(call.user)
        : count > 1    ? 1 + random_below(r, static_cast<uint32_t>(count - 1))
                       : 0;
    if (!read_user_record(users, stride, n, &u)) {
      *error = "cannot read user file [" + users + "]";
      return false;
    }
  }
  apply_call(u, call, r);
  if (!write_user_record(users, stride, n, u)) {
    *error = "cannot write user file [" + users + "]";
    return false;
  }
  std::string last = dir + "/" + last_user_name(call.node);
  if (!write_last_user(last, u, stride)) {
    *error = "cannot write last-user file [" + last + "]";
    return false;
  }
  // The BBS writes the file at logoff: its time is the end of the call,
  // never later than now, as the program's check of recorded calls expects.
  std::tm end = {};
  end.tm_year = call.date.year - 1900;
  end.tm_mon = call.date.month - 1;
  end.tm_mday = call.date.day;
  end.tm_hour = call.hour;
  // May pass 59; mktime carries the excess on. A call at 23:50 for 30 minutes has minute 80 and
  // ends at 00:20 the next day.
  end.tm_min = call.minute + call.minutes;
  // Leaves it to the library to find out whether summer time applies on that date.
  end.tm_isdst = -1;
  std::time_t at = std::mktime(&end);
  const std::time_t now = std::time(nullptr);
  if (at == static_cast<std::time_t>(-1) || at > now) at = now;
  std::error_code ec;
  // The path goes through u8string so that its bytes are read as UTF-8 on each platform, and
  // from_sys is needed because the file clock may count from another epoch than the system clock.
  std::filesystem::last_write_time(
      std::filesystem::path(std::u8string(last.begin(), last.end())),
      std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(at)), ec);
  if (ec) {
    *error = "cannot set the time of last-user file [" + last + "]";
    return false;
  }
  char text[160];
  // "new" follows from the count after the call, so a record that had no calls before is marked as
  // well as one made by --new.
  std::snprintf(text, sizeof text, "node %d: %s (user %zu%s) at %02d:%02d for %d minutes", call.node,
                field_text(u.name, sizeof u.name).c_str(), n, u.times == 1 ? ", new" : "", call.hour,
                call.minute, call.minutes);
  *who = text;
  return true;
}

}  // namespace tarvex
