#include "reports/user_scan.h"

#include <cstring>
#include <string>

#include "calendar/calendar.h"
#include "config/config_record.h"
#include "log/log_writer.h"
#include "platform/stream.h"
#include "reports/top_list.h"
#include "reports/totals_page.h"
#include "reports/user_record.h"
#include "run/console.h"
#include "run/data_file.h"

namespace tarvex {

namespace {

constexpr uint32_t no_baseline = 0xFFFFFFFF;
constexpr size_t name_chars = 20;

struct UserTotals {
  uint32_t active;
  uint32_t inactive;
  uint32_t calls;
  uint32_t down;
  uint32_t up;
};

struct ScanLists {
  TopList uploads, downloads, callers, worst, best;
};

enum class Listing { left_out, masked, named };

Listing listing_of(const UserRecord& u) {
  const uint16_t opts = config.repflags;
  if (u.times == 1 && !(opts & opt_listnewusers)) return Listing::left_out;
  if (matches_at_or_above(config.repprivilnolista, u.priv, u.keys) ||
      matches_below(config.repprivilnolistb, u.priv, u.keys))
    return Listing::left_out;
  const Listing mask_or_leave = (opts & opt_usenamemask) ? Listing::masked : Listing::left_out;
  if (matches_at_or_above(config.repprivilmaskeda, u.priv, u.keys) ||
      matches_below(config.repprivilmaskedb, u.priv, u.keys))
    return mask_or_leave;
  if (matches_at_or_above(config.repprivilhidden, u.priv, u.keys) && (u.user_flags & user_hidden_flag) &&
      (opts & opt_usehiddennames))
    return mask_or_leave;
  return Listing::named;
}

void process_record(const UserRecord& u, bool old_users, UserTotals* t, ScanLists* lists) {
  const std::string name = field_text(u.name, sizeof u.name, name_chars);
  const std::string alias = field_text(u.alias, sizeof u.alias, name_chars);
  const char marker = old_users ? '+' : ' ';
  const std::string real = marker + name;
  std::string shown(1, marker);
  const std::string& display_name = (config.repflags & opt_usealias) && alias.size() >= 2 ? alias : name;

  const Listing listing = listing_of(u);
  if (listing == Listing::masked) {
    shown += field_text(config.namemask, sizeof config.namemask);
    shown[0] = static_cast<char>(static_cast<uint8_t>(shown[0]) | 0x80);
  } else if (listing == Listing::named) {
    shown += display_name;
  }
  if (shown.size() > name_chars) shown.resize(name_chars);

  if (old_users)
    ++t->inactive;
  else
    ++t->active;
  t->calls += u.times;
  t->up += u.up_kb;
  t->down += u.down_kb;

  if (listing == Listing::left_out) return;
  const char* s = shown.c_str();
  const char* r = real.c_str();
  const int last = top_size - 1;
  if (u.times > lists->callers.values[last]) top_insert(1, &lists->callers, u.times, s, r);
  if (u.up_kb > lists->uploads.values[last]) top_insert(1, &lists->uploads, u.up_kb, s, r);
  if (u.down_kb > lists->downloads.values[last]) top_insert(1, &lists->downloads, u.down_kb, s, r);
  const double up = u.up_kb == 0 ? 1.0 : static_cast<double>(u.up_kb);
  const double ratio = static_cast<double>(u.down_kb) / up;
  const uint32_t worst = static_cast<uint32_t>(ratio);
  if (worst > lists->worst.values[last]) top_insert(1, &lists->worst, worst, s, r);
  if (u.down_kb > 0) {
    // Compared before the conversion: a ratio of millions times 1000 need
    // not fit in 32 bits, and it never ranks anyway.
    const double best = ratio * 1000.0;
    if (best < static_cast<double>(lists->best.values[last]))
      top_insert(0, &lists->best, static_cast<uint32_t>(best), s, r);
  }
}

// Reads one user file record by record.  False when it cannot be opened
// or read to its end.
bool scan_file(const std::string& path, bool old_users, UserTotals* t, ScanLists* lists) {
  Stream* f = stream_open(path.c_str(), "rb", Share::deny_none);
  if (!f) {
    con_err("! Error - cannot open user file! [%s]\n", path.c_str());
    log_full(&run_log, "!Error opening user file [%s].", path.c_str());
    return false;
  }
  UserRecord rec;
  std::memset(&rec, 0, sizeof rec);
  stream_read(f, &rec, sizeof rec);
  const int64_t stride = rec.reclen_div20 == 0 ? 180 : rec.reclen_div20 * 20;

  con_out("\r\xFE Reading users [%s] ... [%6ld] ", path.c_str(), 1L);
  long n = 1;
  for (;; ++n) {
    // A short last read is a record too, its missing bytes zero.
    std::memset(&rec, 0, sizeof rec);
    if (!stream_seek(f, n * stride) || stream_read(f, &rec, sizeof rec) == 0) break;
    process_record(rec, old_users, t, lists);
    if (n % 32 == 0) con_out("\b\b\b\b\b\b\b\b%6ld] ", n);
  }
  // Totals of part of the users would lower the statistics baselines for
  // good: a file that could not be read whole counts like a missing one.
  const bool whole = !stream_read_failed(f);
  close_data_file(f);
  con_out("\b\b\b\b\b\b\b\b%6ld]\n", n);
  return whole;
}

}  // namespace

void scan_users(const char* files, const char* dir) {
  ScanLists lists;
  top_reset(&lists.uploads, 0);
  top_reset(&lists.downloads, 0);
  top_reset(&lists.callers, 0);
  top_reset(&lists.worst, 0);
  top_reset(&lists.best, best_ratio_start);
  UserTotals t = {0, 0, 0, 0, 0};

  const std::string list = files ? files : "";
  size_t start = 0;
  for (bool first = true;; first = false) {
    const size_t end = list.find(';', start);
    const std::string path = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!scan_file(path, !first, &t, &lists)) return;
    if (end == std::string::npos) break;
    start = end + 1;
  }

  con_out("\n\xFE Generating files ...\n");
  write_top_report(dir, 0, lists.uploads);
  write_top_report(dir, 1, lists.downloads);
  write_top_report(dir, 2, lists.callers);
  write_top_report(dir, 4, lists.worst);
  write_top_report(dir, 5, lists.best);

  if (static_cast<uint32_t>(config.stats_base1) == no_baseline) {
    con_out("! First run! Saving current statistics...\n");
    log_full(&run_log, " Saving current statistics");
    stamp_now(&config.stats_since);
    config.stats_base1 = static_cast<int32_t>(t.calls);
    config.stats_base2 = static_cast<int32_t>(t.down);
    config.stats_base3 = static_cast<int32_t>(t.up);
  }
  config.stats_base1 = lowered_baseline(config.stats_base1, t.calls);
  config.stats_base2 = lowered_baseline(config.stats_base2, t.down);
  config.stats_base3 = lowered_baseline(config.stats_base3, t.up);

  write_totals(dir, t.active, t.inactive, t.calls, t.down, t.up);
}

}  // namespace tarvex
