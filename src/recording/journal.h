// "tarvex.jnl": the work of one step of a run (the new day, a call, the
// state at the end), written whole and pushed to the disk before any of it
// touches the data files.  Its complete presence is the step's one commit
// point: a run that finds a complete journal finishes that work, one that
// finds an incomplete journal throws it away, since nothing of it was
// applied.  Every step of the work can be applied twice with the effect of
// once, so finishing never counts anything twice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "platform/stream.h"

namespace tarvex {

constexpr const char* journal_name = "tarvex.jnl";

enum class JournalOp : uint8_t {
  write_whole = 1,  // the file becomes `data`, created when missing
  add_record = 2,   // `data` goes at offset `at` (after the file's last whole record); the file ends after it
  rotate_callers = 3,  // today's callers become yesterday's; `at` is today's size before, -1 none, -2 unknown
  new_today = 4,       // an empty today's callers file where there is none; `at` says which messages
  write_over = 5,      // the file's first bytes become `data`, the rest stays
};

// How a new_today step logs its outcome the first time it is applied.
constexpr int64_t new_today_quiet = 0;
constexpr int64_t new_today_maintenance = 1;
constexpr int64_t new_today_call = 2;

struct JournalStep {
  JournalOp op = JournalOp::write_whole;
  std::string name;
  int64_t at = 0;
  std::string data;
};

struct Journal {
  std::vector<JournalStep> steps;
  // A new day whose callers files have turned but whose usage files are
  // still to be shifted: finishing it shifts them.
  bool shift_pending = false;
};

// The state file as the run holds it, with what it is to store.
struct StateHold {
  Stream* file = nullptr;
  bool write_back = true;  // false: the stored records could not be read and stay as they are
  DayTime last_run{};      // the stamp the state file is to hold (the reports see the previous one)
  // Work of this or an interrupted run is still in the journal: no more work
  // may be committed, or it would take that work's place.
  bool blocked = false;
};

// The counters and stamps a journal carries, as the state file keeps them.
#pragma pack(push, 1)
struct JournalRunState {
  DayTime last_run;
  DayTime stats_since;
  int32_t stats_base1, stats_base2, stats_base3;
  int32_t recorded_total;
  int32_t new_users_total;
  uint8_t has_state;  // 0: the state file is not to be written
};
#pragma pack(pop)
static_assert(sizeof(JournalRunState) == 37);

// The journal's bytes and back.  Decoding fails (false) on anything but a
// whole, unchanged record.
std::string encode_journal(const Journal& j, const JournalRunState& rs);
// The last whole record of the file's bytes; `*records` whole records found.
bool decode_journal(const std::string& bytes, Journal* j, JournalRunState* rs, int* records);

// Commits `j` (with the configuration's counters and `hold.last_run`) and
// applies it: the data files and the state file written and pushed to the
// disk, then the journal removed.  `from` is the first step still to be
// applied.  `append` adds the record after the one the journal holds
// instead of starting a new journal.  On any failure `hold.blocked` is set
// and whatever was committed stays in the journal for the next run.
bool journal_run(const Journal& j, StateHold& hold, bool append = false, size_t from = 0);

// Commits only: true when the record is on the disk.
bool journal_commit(const Journal& j, StateHold& hold, bool append);

// Applies the steps from `from` on; `first` logs them as the run that made
// them does.  False on a failure (the journal stays).
bool journal_apply(const Journal& j, StateHold& hold, bool first, size_t from = 0);

// The state file written from the configuration with `hold.last_run`, the
// journal removed, both made durable.
bool journal_finish(StateHold& hold);

// At the start of a run that holds the state file: finishes or throws away
// what an interrupted run left, with one log line saying which.  Sets
// `hold.blocked` when the work could not be finished.
void recover_journal(StateHold& hold);

// Applies one step.  Exposed for the rotation.
bool apply_step(const JournalStep& s, bool first);

}  // namespace tarvex
