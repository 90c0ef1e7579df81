// One simulated call on a node of the sample system: the caller's record in
// USER.BBS is brought up to the end of the call, as the BBS does at logoff,
// and copied to the node's last-user file.
#pragma once

#include <cstdint>
#include <string>

#include "records/user_record.h"
#include "sample/sample_calendar.h"
#include "sample/sample_random.h"

namespace tarvex {

struct SampleCall {
  int node = 1;              // 1..255: LASTUS%02X.BBS
  CivilDate date{};          // day the call began
  int hour = 0, minute = 0;  // when it began
  int minutes = 0;           // its length
  long user = -1;            // record number in USER.BBS; -1 picks one
  bool new_user = false;     // a first-time caller, added to USER.BBS
  uint64_t seed = 1;
};

// The record as the call leaves it: one more call, the minutes and
// downloads of the day (added to an earlier call of the same day), totals.
void apply_call(UserRecord& u, const SampleCall& call, SampleRandom& r);

std::string last_user_name(int node);

// Writes the call into DIR's USER.BBS and last-user file.  On failure
// returns false with `error` set; on success `who` says who called.
bool make_call(const std::string& dir, const SampleCall& call, std::string* who, std::string* error);

}  // namespace tarvex
