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

// Copies at most `max` characters of a text field, read within its
// bounds, and ends them with a zero; returns how many were copied.
size_t copy_field(char* out, const char* field, size_t field_size, size_t max) {
  size_t n = 0;
  while (n < field_size && n < max && field[n] != '\0') {
    out[n] = field[n];
    ++n;
  }
  out[n] = '\0';
  return n;
}

// Most users rank in no list: their names are only put together for one
// that does, so the scan of a big file makes no copies and no allocations.
void process_record(const UserRecord& u, bool old_users, UserTotals* t, ScanLists* lists) {
  if (old_users)
    ++t->inactive;
  else
    ++t->active;
  t->calls += u.times;
  t->up += u.up_kb;
  t->down += u.down_kb;

  const Listing listing = listing_of(u);
  if (listing == Listing::left_out) return;
  const int last = top_size - 1;
  const bool to_callers = u.times > lists->callers.values[last];
  const bool to_uploads = u.up_kb > lists->uploads.values[last];
  const bool to_downloads = u.down_kb > lists->downloads.values[last];
  const double up = u.up_kb == 0 ? 1.0 : static_cast<double>(u.up_kb);
  const double ratio = static_cast<double>(u.down_kb) / up;
  const uint32_t worst = static_cast<uint32_t>(ratio);
  const bool to_worst = worst > lists->worst.values[last];
  // Compared before the conversion: a ratio of millions times 1000 need
  // not fit in 32 bits, and it never ranks anyway.
  const double best = ratio * 1000.0;
  const bool to_best = u.down_kb > 0 && best < static_cast<double>(lists->best.values[last]);
  if (!(to_callers || to_uploads || to_downloads || to_worst || to_best)) return;

  const char marker = old_users ? '+' : ' ';
  char real[1 + name_chars + 1];
  real[0] = marker;
  const size_t name_len = copy_field(real + 1, u.name, sizeof u.name, name_chars);
  char alias[name_chars + 1];
  const size_t alias_len = copy_field(alias, u.alias, sizeof u.alias, name_chars);
  // The shown name: marker and name, cut to 20 characters.
  char shown[name_chars + 1];
  shown[0] = marker;
  shown[1] = '\0';
  if (listing == Listing::masked) {
    copy_field(shown + 1, config.namemask, sizeof config.namemask, name_chars - 1);
    shown[0] = static_cast<char>(static_cast<uint8_t>(shown[0]) | 0x80);
  } else if ((config.repflags & opt_usealias) && alias_len >= 2) {
    copy_field(shown + 1, alias, alias_len, name_chars - 1);
  } else {
    copy_field(shown + 1, real + 1, name_len, name_chars - 1);
  }

  if (to_callers) top_insert(1, &lists->callers, u.times, shown, real);
  if (to_uploads) top_insert(1, &lists->uploads, u.up_kb, shown, real);
  if (to_downloads) top_insert(1, &lists->downloads, u.down_kb, shown, real);
  if (to_worst) top_insert(1, &lists->worst, worst, shown, real);
  if (to_best) top_insert(0, &lists->best, static_cast<uint32_t>(best), shown, real);
}

// Reads one user file record by record.  False when it cannot be opened.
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
  stream_close(f);
  con_out("\b\b\b\b\b\b\b\b%6ld]\n", n);
  return true;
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
