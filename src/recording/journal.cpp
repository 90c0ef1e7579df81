#include "recording/journal.h"

#include <algorithm>
#include <cstring>

#include "config/config_record.h"
#include "config/state_file.h"
#include "io/data_file.h"
#include "io/shared_file.h"
#include "log/log_writer.h"
#include "platform/platform.h"
#include "recording/callers_file.h"
#include "recording/rotate_day.h"

namespace tarvex {

namespace {

// A record: "TVXJ", the body's length and checksum, the body.
constexpr char magic[4] = {'T', 'V', 'X', 'J'};
#pragma pack(push, 1)
struct RecordHead {
  char magic[4];
  uint32_t length;
  uint32_t checksum;
};
#pragma pack(pop)
static_assert(sizeof(RecordHead) == 12);
static_assert(offsetof(RecordHead, length) == 4);
static_assert(offsetof(RecordHead, checksum) == 8);

// The body grows past this only on a system of some hundred nodes.
constexpr uint32_t max_body = 64u << 20;

// FNV-1a: a torn or half-written record must not pass for whole.
uint32_t checksum(const char* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
  return h;
}

template <typename T>
void put(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

template <typename T>
bool take(const std::string& in, size_t* at, T* v) {
  if (in.size() - *at < sizeof *v) return false;
  std::memcpy(v, in.data() + *at, sizeof *v);
  *at += sizeof *v;
  return true;
}

bool take_bytes(const std::string& in, size_t* at, size_t n, std::string* out) {
  if (in.size() - *at < n) return false;
  out->assign(in.data() + *at, n);
  *at += n;
  return true;
}

// Into locals first: a record whose steps do not decode must leave the
// caller's run state and steps as they were, not half of each.
bool decode_body(const std::string& body, Journal* j, JournalRunState* rs) {
  size_t at = 0;
  uint8_t pending = 0;
  uint32_t count = 0;
  JournalRunState state;
  if (!take(body, &at, &state) || !take(body, &at, &pending) || !take(body, &at, &count)) return false;
  Journal out;
  out.shift_pending = pending != 0;
  for (uint32_t i = 0; i < count; ++i) {
    JournalStep s;
    uint8_t op = 0;
    uint16_t name_len = 0;
    uint32_t data_len = 0;
    if (!take(body, &at, &op) || op < 1 || op > 6 || !take(body, &at, &name_len) ||
        !take_bytes(body, &at, name_len, &s.name) || !take(body, &at, &s.at) || !take(body, &at, &data_len) ||
        !take_bytes(body, &at, data_len, &s.data))
      return false;
    s.op = static_cast<JournalOp>(op);
    out.steps.push_back(std::move(s));
  }
  if (at != body.size()) return false;
  *j = std::move(out);
  *rs = state;
  return true;
}

JournalRunState run_state_of(const StateHold& hold) {
  const ConfigRecord& config = *hold.config;
  JournalRunState rs;
  rs.last_run = hold.last_run;
  copy_run_state(rs, config);
  rs.has_state = hold.write_back ? 1 : 0;
  return rs;
}

// Names made, turned or removed since the directory was last synced.  A
// record committed after them may depend on them (a call's record added at
// the start of the new day's empty callers file), and a disk may keep the
// record without the names, so the directory is synced before it; and
// before the state file says the work is done.
bool names_changed = false;

// Opens a data file the journal writes, making it when it is missing.
Stream* open_for_step(const std::string& name, const char* mode, int32_t timeout) {
  const std::string no_link = std::string(mode) + "np";
  Stream* f = stream_open(name.c_str(), no_link.c_str(), Share::deny_all);
  if (f) return log_if_narrowed(f);
  if (stream_open_error() == OpenError::missing) {
    names_changed = true;
    return open_data_file(name.c_str(), "w+bx", Share::deny_all);
  }
  return retry_after_failed_open(name.c_str(), no_link.c_str(), Share::deny_all, timeout);
}

// On a failed write what the file held goes back, so that readers until
// the next run (which writes it again) see the old records, not a mix.
bool write_from_start(const JournalStep& s, bool cut, int32_t timeout) {
  Stream* f = open_for_step(s.name, "r+b", timeout);
  if (!f) {
    log_full(&run_log, "!Error opening [%s].", s.name.c_str());
    return false;
  }
  const int64_t old_size = cut ? stream_size(f) : 0;  // -1: not known
  std::string old(cut ? static_cast<size_t>(std::max<int64_t>(old_size, 0)) : s.data.size(), '\0');
  old.resize(stream_read(f, old.data(), old.size()));
  bool ok =
      !stream_read_failed(f) && rewrite_in_place(f, s.data.data(), s.data.size(), old.data(), old.size());
  // Held deny-all, the file ends where it did or where the write did.
  if (ok && cut && (old_size < 0 || old_size > static_cast<int64_t>(s.data.size())))
    ok = stream_truncate(f, static_cast<int64_t>(s.data.size()));
  ok = ok && stream_sync(f);
  return close_data_file(f) && ok;
}

// True when the file holds a record equal to `rec` byte for byte.
bool holds_record(Stream* f, const std::string& rec) {
  std::string r(rec.size(), '\0');
  stream_seek(f, 0);
  while (stream_read(f, r.data(), r.size()) == r.size())
    if (r == rec) return true;
  return false;
}

// The call's record after the file's last whole record.  Finished again, a
// record already there (even moved by the sort) is not added twice.
bool add_record(const JournalStep& s, bool first, int32_t timeout) {
  Stream* f = open_for_step(s.name, "r+b", timeout);
  if (!f) {
    log_full(&run_log, "!Error opening [%s].", s.name.c_str());
    return false;
  }
  if (!first && holds_record(f, s.data)) return close_data_file(f);
  const int64_t size = stream_size(f);
  const int64_t whole = size > 0 ? size - size % static_cast<int64_t>(sizeof(CallerRecord)) : 0;
  const int64_t at = s.at < whole ? s.at : whole;
  bool ok = stream_seek(f, at) && stream_write(f, s.data.data(), s.data.size()) &&
            stream_truncate(f, at + static_cast<int64_t>(s.data.size())) && stream_sync(f);
  return close_data_file(f) && ok;
}

// Where the file holds the step's old bytes (the first half of `data`) at
// `at`, they become the new ones (the second half).  Anything else there
// (done before, or other bytes by now) and a missing file stay as they are.
bool replace_at(const JournalStep& s, int32_t timeout) {
  if (!platform.path_exists(s.name.c_str())) return true;
  Stream* f = open_with_retry(s.name.c_str(), "r+bnp", Share::deny_all, timeout);
  if (!f) {
    log_full(&run_log, "!Error opening [%s].", s.name.c_str());
    return false;
  }
  const size_t half = s.data.size() / 2;
  std::string have(half, '\0');
  bool ok = stream_seek(f, s.at);
  const bool same = ok && stream_read(f, have.data(), half) == half && have == s.data.substr(0, half);
  if (same) ok = stream_seek(f, s.at) && stream_write(f, s.data.data() + half, half) && stream_sync(f);
  return close_data_file(f) && ok;
}

int64_t size_of(const char* name) {
  Stream* f = open_data_file(name, "rb", Share::deny_none);
  if (!f) return -2;
  const int64_t size = stream_size(f);
  stream_close(f);
  return size;
}

// Today's callers file in yesterday's place, in one rename that replaces
// it, so that an interruption leaves either both files as they were or
// both turned.  Finished again it can tell from today's file whether it is
// done: still there at its old size, it has not turned yet; the new empty
// file of the day comes only after it.
bool rotate_callers(const JournalStep& s, bool first) {
  names_changed = true;
  const bool today_there = platform.path_exists(today_callers_name);
  const bool yesterday_there = platform.path_exists(yesterday_callers_name);
  bool to_turn = false;
  if (today_there) {
    const int64_t size = size_of(today_callers_name);
    // Whether it has turned cannot be told now: left to the next run, not
    // taken for done.
    if (size == -2 && open_failed_on_io()) {
      log_full(&run_log, "!Error opening [%s], the new day is left to the next run.", today_callers_name);
      return false;
    }
    to_turn = s.at >= 0 ? size == s.at : (s.at == -2 && size != 0);
  }
  if (!first && !to_turn && (today_there || s.at >= 0)) return true;  // done before
  if (first) log_line(&run_log, " Unlinking [%s].", yesterday_callers_name);
  if (!to_turn) {
    // No callers today: yesterday's file only goes.
    const bool removed = !yesterday_there || platform.remove_file(yesterday_callers_name);
    if (first && removed && yesterday_there) log_append(&run_log, "  Ok.");
    if (!removed && platform.path_exists(yesterday_callers_name))
      log_full(&run_log, "!Error unlinking [%s].", yesterday_callers_name);
    if (first) log_line(&run_log, " Renaming [%s]->[%s].", today_callers_name, yesterday_callers_name);
    return true;
  }
  const bool turned = platform.replace_file(today_callers_name, yesterday_callers_name) == OpenError::none;
  if (turned) {
    if (first && yesterday_there) log_append(&run_log, "  Ok.");
  } else if (yesterday_there) {
    // Today's file stays today's; yesterday's goes all the same, as its
    // day is over.
    if (platform.remove_file(yesterday_callers_name)) {
      if (first) log_append(&run_log, "  Ok.");
    } else if (platform.path_exists(yesterday_callers_name)) {
      log_full(&run_log, "!Error unlinking [%s].", yesterday_callers_name);
    }
  }
  if (first) log_line(&run_log, " Renaming [%s]->[%s].", today_callers_name, yesterday_callers_name);
  if (turned && first) log_append(&run_log, "  Ok.");
  if (!turned && platform.path_exists(today_callers_name))
    log_full(&run_log, "!Error renaming [%s]->[%s].", today_callers_name, yesterday_callers_name);
  // A file that cannot be turned stays today's, as it is: the day goes on.
  return true;
}

// The day's empty callers file.  One that could not be turned into
// yesterday's is kept with its calls.
bool new_today(const JournalStep& s, bool first) {
  const bool kept = platform.path_exists(today_callers_name);
  if (!kept) names_changed = true;
  Stream* f = kept ? nullptr : open_data_file(today_callers_name, "wb", Share::deny_all);
  const bool made = f && stream_sync(f);
  if (f && !close_data_file(f)) return true;
  const int64_t style = first ? s.at : new_today_quiet;
  if (style == new_today_maintenance) {
    if (made)
      log_full(&run_log, " Today's callers truncated file. [%s]", today_callers_name);
    else
      log_full(&run_log, "?Error truncating today's callers file. [%s]", today_callers_name);
  } else if (!kept && !made) {
    log_full(&run_log, "!Error creating callers file [%s].", today_callers_name);
  }
  // Not a failure of the work: the next call makes the file.
  return true;
}

// Emptied, not removed: its name stays on the disk, so the next run's first
// record needs no directory sync.  The emptying is synced: the next run's
// first record is written over this run's from offset 0, and a disk that
// kept the old length with only some of the new pages would hold this
// run's first record whole again, to be finished a second time.
bool empty_journal() {
  Stream* f = open_data_file(journal_name, "r+b", Share::deny_all);
  const bool ok = f && stream_truncate(f, 0) && stream_sync(f);
  if (!close_data_file(f) || !ok) {
    log_full(&run_log, "!Error emptying [%s].", journal_name);
    return false;
  }
  return true;
}

bool sync_directory() {
  if (platform.sync_directory(".")) return true;
  log_full(&run_log, "!Error writing the directory [%s].", ".");
  return false;
}

}  // namespace

std::string encode_journal(const Journal& j, const JournalRunState& rs) {
  std::string body;
  put(body, rs);
  put(body, static_cast<uint8_t>(j.shift_pending ? 1 : 0));
  put(body, static_cast<uint32_t>(j.steps.size()));
  for (const JournalStep& s : j.steps) {
    put(body, static_cast<uint8_t>(s.op));
    put(body, static_cast<uint16_t>(s.name.size()));
    body += s.name;
    put(body, s.at);
    put(body, static_cast<uint32_t>(s.data.size()));
    body += s.data;
  }
  RecordHead head;
  std::memcpy(head.magic, magic, sizeof magic);
  head.length = static_cast<uint32_t>(body.size());
  head.checksum = checksum(body.data(), body.size());
  std::string out(reinterpret_cast<const char*>(&head), sizeof head);
  return out + body;
}

bool decode_journal(const std::string& bytes, Journal* j, JournalRunState* rs, size_t* end,
                    bool* unreadable) {
  *end = 0;
  if (unreadable) *unreadable = false;
  size_t at = 0;
  bool found = false;
  Journal last;
  JournalRunState last_state{};
  while (bytes.size() - at >= sizeof(RecordHead)) {
    RecordHead head;
    std::memcpy(&head, bytes.data() + at, sizeof head);
    if (std::memcmp(head.magic, magic, sizeof magic) != 0 || head.length > max_body ||
        bytes.size() - at - sizeof head < head.length)
      break;
    const std::string body = bytes.substr(at + sizeof head, head.length);
    if (checksum(body.data(), body.size()) != head.checksum) break;
    if (!decode_body(body, &last, &last_state)) {
      // Whole, yet not of a form this program knows: neither it nor the
      // record before it may be taken for the last work.
      if (unreadable) *unreadable = true;
      *end = 0;
      return false;
    }
    found = true;
    at += sizeof head + head.length;
    *end = at;
  }
  if (found) {
    *j = std::move(last);
    *rs = last_state;
  }
  return found;
}

bool apply_step(const JournalStep& s, bool first, int32_t timeout) {
  switch (s.op) {
    case JournalOp::write_whole: return write_from_start(s, true, timeout);
    case JournalOp::write_over: return write_from_start(s, false, timeout);
    case JournalOp::add_record: return add_record(s, first, timeout);
    case JournalOp::rotate_callers: return rotate_callers(s, first);
    case JournalOp::new_today: return new_today(s, first);
    case JournalOp::replace_at: return replace_at(s, timeout);
  }
  return false;
}

void journal_names_changed() { names_changed = true; }

bool open_failed_on_io() { return stream_open_error() == OpenError::io; }

bool journal_commit(const Journal& j, StateHold& hold) {
  if (hold.blocked) return false;
  const bool append = hold.journal_started;
  const bool named = append || platform.path_exists(journal_name);
  // The names made or turned so far reach the disk before the record that
  // may depend on them.  The rotation's second record turns the callers
  // files again itself, but its new empty today's file, made after it,
  // must not reach the disk without the turn that freed its name.
  if (names_changed) {
    if (!sync_directory()) {
      hold.blocked = true;
      return false;
    }
    names_changed = false;
  }
  const std::string bytes = encode_journal(j, run_state_of(hold));
  // Added to with a stream that may write anywhere: Windows flushes only
  // handles opened for writing, not those opened to append.
  Stream* f = open_data_file(journal_name, append ? "r+b" : "wb", Share::deny_all);
  bool ok = f && (!append || stream_seek(f, stream_size(f))) && stream_write(f, bytes.data(), bytes.size()) &&
            stream_sync(f);
  ok = close_data_file(f) && ok;
  if (!ok) {
    log_full(&run_log, "!Error writing [%s].", journal_name);
  } else if (!named) {
    // Its name must be on the disk before anything it names is changed.
    ok = sync_directory();
    if (ok) names_changed = false;
  }
  if (ok)
    hold.journal_started = true;
  else
    hold.blocked = true;
  return ok;
}

bool journal_apply(const Journal& j, StateHold& hold, bool first, size_t from) {
  for (size_t i = from; i < j.steps.size(); ++i)
    if (!apply_step(j.steps[i], first, hold.config->timeout)) {
      hold.blocked = true;
      return false;
    }
  return true;
}

bool journal_run(const Journal& j, StateHold& hold, size_t from) {
  return journal_commit(j, hold) && journal_apply(j, hold, true, from);
}

bool journal_finish(StateHold& hold) {
  // The names the steps and their plans made or turned are on the disk
  // before the state file says the work is done.
  bool ok = !names_changed || sync_directory();
  if (ok && hold.write_back && hold.file) {
    ConfigRecord& config = *hold.config;
    const DayTime shown = config.last_run;
    config.last_run = hold.last_run;
    ok = write_state(hold.file, config, *hold.colours) && stream_sync(hold.file);
    config.last_run = shown;
    if (!ok) log_full(&run_log, "!Error writing [%s].", state_file_name);
  }
  if (!ok) {
    hold.blocked = true;
    return false;
  }
  names_changed = false;
  empty_journal();
  hold.journal_started = false;
  return true;
}

bool journal_end(StateHold& hold) {
  // A run that committed work has its counters in the journal already: a
  // state file torn at this write is made whole again from there, only its
  // stamp and the reports' baselines as they were at that commit.  One
  // that committed nothing has the journal keep the state file's new bytes.
  if (!hold.journal_started && !journal_commit(Journal{}, hold)) return false;
  return journal_finish(hold);
}

void recover_journal(StateHold& hold, UsageTables& usage) {
  // Without the stored counters the work could not be finished whole.
  if (hold.blocked) return;
  Stream* f = open_data_file(journal_name, "r+b", Share::deny_all);
  if (!f && stream_open_error() == OpenError::missing) return;
  std::string bytes;
  // An empty one, as every run that finished leaves it, is not read.
  if (f && stream_size(f) != 0) {
    char buf[65536];
    for (size_t got; (got = stream_read(f, buf, sizeof buf)) > 0;) bytes.append(buf, got);
  }
  const bool read = f && !stream_read_failed(f);
  if (!close_data_file(f) || !read) {
    log_full(&run_log, "!Error reading [%s], the interrupted run's work is not finished.", journal_name);
    hold.blocked = true;
    return;
  }
  if (bytes.empty()) return;  // the work of the last run was all done
  Journal j;
  JournalRunState rs;
  size_t end = 0;
  bool unreadable = false;
  const bool found = decode_journal(bytes, &j, &rs, &end, &unreadable);
  if (unreadable) {
    // Kept for a program that can read it; nothing more may be committed
    // meanwhile, or it would take that work's place.
    log_full(&run_log, "!The work of an interrupted run cannot be read, it is kept [%s].", journal_name);
    hold.blocked = true;
    return;
  }
  if (!found) {
    // Cut off before its commit point: nothing of it was applied.
    log_full(&run_log, "!Discarded the unfinished work of an interrupted run [%s].", journal_name);
    if (!empty_journal()) hold.blocked = true;
    return;
  }
  // A torn record after the last whole one goes: a record added after it
  // would not be found.
  if (end < bytes.size()) {
    Stream* t = open_data_file(journal_name, "r+b", Share::deny_all);
    const bool cut = t && stream_truncate(t, static_cast<int64_t>(end)) && stream_sync(t);
    if (!close_data_file(t) || !cut) {
      log_full(&run_log, "!The work of an interrupted run could not be finished [%s].", journal_name);
      hold.blocked = true;
      return;
    }
  }
  hold.journal_started = true;
  names_changed = true;  // whatever the interrupted run made goes to the disk with what this one does
  ConfigRecord& config = *hold.config;
  if (rs.has_state) {
    config.last_run = rs.last_run;
    copy_run_state(config, rs);
  }
  hold.last_run = config.last_run;
  bool ok;
  if (j.shift_pending)  // the callers files turned (or were about to): the usage files follow
    ok = !j.steps.empty() && apply_step(j.steps[0], false, config.timeout) &&
         finish_rotation(j, hold, usage, false) && journal_finish(hold);
  else
    ok = journal_apply(j, hold, false) && journal_finish(hold);
  if (ok)
    log_full(&run_log, "!Finished the work of an interrupted run [%s].", journal_name);
  else
    log_full(&run_log, "!The work of an interrupted run could not be finished [%s].", journal_name);
}

}  // namespace tarvex
