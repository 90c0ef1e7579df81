// Invented users for the sample system: varied names, aliases, cities,
// privileges and habits, from the sample's random numbers.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "records/user_record.h"
#include "sample/sample_calendar.h"
#include "sample/sample_random.h"

namespace tarvex {

enum class UserKind {
  active,    // calls now and then; the last call within the last months
  newcomer,  // has called once
  old,       // has not called for a year or more (the old-users file)
};

// A user whose last call was before `today`.  `names` holds the names
// already given; the new one is added to it.
UserRecord make_user(SampleRandom& r, UserKind kind, const CivilDate& today, std::set<std::string>& names);
// Record 0 of USER.BBS: the sysop, an ordinary record with the file's stride.
UserRecord make_sysop(const CivilDate& today, std::set<std::string>& names);

}  // namespace tarvex
