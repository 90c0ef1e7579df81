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
#include "config/config_record.h"
#include "platform/stream.h"

namespace tarvex {

constexpr const char* journal_name = "tarvex.jnl";

enum class JournalOp : uint8_t {
  write_whole = 1,  // the file becomes `data`, created when missing
  add_record = 2,   // `data` goes at offset `at` (after the file's last whole record); the file ends after it
  rotate_callers = 3,  // today's callers become yesterday's; `at` is today's size before, -1 none, -2 unknown
  new_today = 4,       // an empty today's callers file where there is none; `at` says which messages
  write_over = 5,      // the file's first bytes become `data`, the rest stays
  replace_at = 6,      // at `at`, `data`'s first half becomes its second half; other bytes stay as they are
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
  // Not stored: a plan could not read a file it was to change (an I/O
  // error, not a file that is not there): the work is not to be committed
  // short of that part, but left whole to the next run.
  bool incomplete = false;
};

// True when the last failed open was the disk's fault (worth leaving the
// work to the next run), not a file missing, refused or held.
bool open_failed_on_io();

// The state file as the run holds it, with what it is to store.
struct StateHold {
  ConfigRecord* config = nullptr;  // the run's records, written back whole
  const ColourTable* colours = nullptr;
  Stream* file = nullptr;
  bool write_back = true;  // false: the stored records could not be read and stay as they are
  DayTime last_run{};      // the stamp the state file is to hold (the reports see the previous one)
  // Work of this or an interrupted run is still in the journal: no more work
  // may be committed, or it would take that work's place.
  bool blocked = false;
  // The journal holds this run's records: the next goes after them.
  bool journal_started = false;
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

// The journal's bytes and back.  Decoding takes the last whole record of
// the file's bytes (fails, false, when there is none); `*end` is where it
// ends.  A record whole by its checksum whose contents do not decode (a
// newer form, say) fails it all, with `*unreadable` set: `*j` and `*rs`
// are changed only by a success.
std::string encode_journal(const Journal& j, const JournalRunState& rs);
bool decode_journal(const std::string& bytes, Journal* j, JournalRunState* rs, size_t* end,
                    bool* unreadable = nullptr);

// The journal is a run's log: each record carries the whole run state
// (the configuration's counters, `hold.last_run`) with its own work, and
// goes after the last one only once that one's work is on the disk, so the
// last whole record is all there is to finish.  The state file is written
// once, at the end of the run, and the journal then emptied (an empty
// journal holds no work).

// Says that a data file was made (a plan made it before its record): the
// directory goes to the disk before the next record.
void journal_names_changed();

// Commits `j`: true when its record is on the disk.  On a failure
// `hold.blocked` is set.
bool journal_commit(const Journal& j, StateHold& hold);

// Applies the steps from `from` on, each pushed to the disk; `first` logs
// them as the run that made them does.  On a failure `hold.blocked` is
// set and the journal keeps the work for the next run.
bool journal_apply(const Journal& j, StateHold& hold, bool first, size_t from = 0);

// Both.
bool journal_run(const Journal& j, StateHold& hold, size_t from = 0);

// The end of the run: a last record with the run state, the state file
// written and pushed to the disk, the journal emptied.
bool journal_end(StateHold& hold);

// The state file written and the journal emptied, after the journal's
// work is applied.
bool journal_finish(StateHold& hold);

// At the start of a run that holds the state file: finishes or throws away
// what an interrupted run left, with one log line saying which.  Sets
// `hold.blocked` when the work could not be finished.  `usage` carries the
// once-a-run warnings of a rotation it finishes.
struct UsageTables;
void recover_journal(StateHold& hold, UsageTables& usage);

// Applies one step, waiting for a file another copy holds as `timeout`
// says.  Exposed for the rotation.
bool apply_step(const JournalStep& s, bool first, int32_t timeout);

}  // namespace tarvex
