// A whole sample BBS system in one directory: USER.BBS, an old-users file,
// last-user files for four nodes and, when given, the control file.
#pragma once

#include <cstdint>
#include <string>

#include "sample/sample_calendar.h"

namespace tarvex {

struct SampleSystem {
  uint64_t seed = 1;
  CivilDate date{1996, 6, 14};  // the day of the four nodes' last calls
  int users = 300;              // records of USER.BBS, the sysop's included
  int old_users = 60;
  std::string control_file;  // copied to tarvex.ctl when not empty
};

bool make_sample_system(const std::string& dir, const SampleSystem& sample, std::string* error);

}  // namespace tarvex
