/*
 * Looks for a call by reading whole records from the start until name, start date and time all
 * match; node and speed are not compared.
 */
#include "recording/callers_file.h"

#include "io/data_file.h"
#include "platform/stream.h"

namespace tarvex {

bool same_call(const CallerRecord& a, const CallerRecord& b) {
  return a.call_date == b.call_date && a.call_time == b.call_time &&
         field_text(a.name, sizeof a.name) == field_text(b.name, sizeof b.name);
}

bool callers_file_holds(const char* name, const CallerRecord& rec) {
  Stream* s = open_data_file(name, "rb", Share::deny_none);
  // Any failed open, not just a missing file, counts as not held.
  if (!s) return false;
  bool found = false;
  CallerRecord e;
  while (!found && stream_read(s, &e, sizeof e) == sizeof e) found = same_call(e, rec);
  close_data_file(s);
  return found;
}

}  // namespace tarvex
