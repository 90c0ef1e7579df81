#include "reports/user_scan.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "calendar/calendar.h"
#include "config/config_record.h"
#include "display/report_file.h"
#include "io/console.h"
#include "io/data_file.h"
#include "log/log_writer.h"
#include "platform/decimal_text.h"
#include "platform/shown_text.h"
#include "platform/stream.h"
#include "records/user_record.h"
#include "reports/top_list.h"
#include "reports/totals_page.h"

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

// The fields every record is looked at for, read from its bytes where they
// lie: the records are used in place in the stream's buffer.
struct ScanFields {
  uint16_t times;
  uint8_t user_flags;
  int16_t priv;
  uint32_t keys, up_kb, down_kb;
};

template <typename T>
T field_at(const unsigned char* rec, size_t offset) {
  T v;
  std::memcpy(&v, rec + offset, sizeof v);
  return v;
}

ScanFields scan_fields(const unsigned char* rec) {
  return {field_at<uint16_t>(rec, offsetof(UserRecord, times)),
          field_at<uint8_t>(rec, offsetof(UserRecord, user_flags)),
          field_at<int16_t>(rec, offsetof(UserRecord, priv)),
          field_at<uint32_t>(rec, offsetof(UserRecord, keys)),
          field_at<uint32_t>(rec, offsetof(UserRecord, up_kb)),
          field_at<uint32_t>(rec, offsetof(UserRecord, down_kb))};
}

Listing listing_of(const ConfigRecord& config, const ScanFields& u) {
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

}  // namespace

bool top_lists_show(const ConfigRecord& config, const unsigned char* rec) {
  return listing_of(config, scan_fields(rec)) != Listing::left_out;
}

namespace {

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
void process_record(const ConfigRecord& config, const unsigned char* rec, bool old_users, UserTotals* t,
                    ScanLists* lists) {
  const ScanFields u = scan_fields(rec);
  if (old_users)
    ++t->inactive;
  else
    ++t->active;
  t->calls += u.times;
  t->up += u.up_kb;
  t->down += u.down_kb;

  const Listing listing = listing_of(config, u);
  if (listing == Listing::left_out) return;
  const int last = top_size - 1;
  const bool to_callers = u.times > lists->callers.values[last];
  const bool to_uploads = u.up_kb > lists->uploads.values[last];
  const bool to_downloads = u.down_kb > lists->downloads.values[last];
  // The ratios are divided in floating point, as they rank; but whether a
  // ratio can rank at all is first decided in exact integers, which spares
  // almost every user the division.  down / up truncated exceeds w exactly
  // when down >= (w + 1) * up: for 32-bit numbers the rounding of the
  // division never carries a quotient across a whole number.  The best
  // ratio, (down / up) * 1000 rounded twice, stays above b when the exact
  // value is b + 1 or more.
  const uint64_t down = u.down_kb;
  const uint64_t up_or_1 = u.up_kb == 0 ? 1 : u.up_kb;
  const bool to_worst = down >= (uint64_t{lists->worst.values[last]} + 1) * up_or_1;
  const uint32_t best_limit = lists->best.values[last];
  const bool may_be_best = down > 0 && down * 1000 < (uint64_t{best_limit} + 1) * up_or_1;
  const double ratio = may_be_best || to_worst ? static_cast<double>(down) / static_cast<double>(up_or_1) : 0;
  const uint32_t worst = static_cast<uint32_t>(ratio);
  // Compared before the conversion: a ratio of millions times 1000 need
  // not fit in 32 bits, and it never ranks anyway.
  const double best = ratio * 1000.0;
  const bool to_best = may_be_best && best < static_cast<double>(best_limit);
  if (!(to_callers || to_uploads || to_downloads || to_worst || to_best)) return;

  const char marker = old_users ? '+' : ' ';
  char real[1 + name_chars + 1];
  real[0] = marker;
  const char* text = reinterpret_cast<const char*>(rec);
  const size_t name_len =
      copy_field(real + 1, text + offsetof(UserRecord, name), sizeof UserRecord::name, name_chars);
  char alias[name_chars + 1];
  const size_t alias_len =
      copy_field(alias, text + offsetof(UserRecord, alias), sizeof UserRecord::alias, name_chars);
  // Names and aliases are the users' own text, shown to every caller.
  make_shown(real + 1, name_len);
  make_shown(alias, alias_len);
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

// The counter of records read, as "\b\b\b\b\b\b\b\b%6ld] " prints it: a
// scan of a million users shows it 31250 times.
void show_count(long n) {
  char digits[20];
  size_t len = decimal_text(digits, n);
  char text[8 + 20 + 2];
  size_t at = 8;
  std::memset(text, '\b', at);
  for (size_t pad = len; pad < 6; ++pad) text[at++] = ' ';
  std::memcpy(text + at, digits, len);
  at += len;
  text[at++] = ']';
  text[at++] = ' ';
  con_progress(text, at);
}

// A scan bound by copying the file out of the page cache goes at the
// speed of reading it once when the records are used where the cache
// holds them: a view for the records that begin in each 2 MiB of the file
// (and the bytes past it where the last of them ends), mapped only as far
// as the file's size says just then and unmapped before the next, so
// memory stays flat however big the file.  2 MiB on a 2 MiB boundary:
// where the page cache keeps the file in large pages, each is mapped
// whole, some four times faster than 4 KiB pages one by one.
constexpr int64_t map_window = 2 * 1024 * 1024;
constexpr int64_t prefetch_records = 32;

// One view's records, read inside platform.read_view: a lost page ends
// the read anywhere in here, so nothing here has a destructor.
struct ViewRead {
  const ConfigRecord* config;
  const unsigned char* view;
  int64_t start, first, stop, end, stride;
  bool old_users;
  UserTotals* t;
  ScanLists* lists;
  long k;  // the record at `first`, then the one after the last taken
};

void read_view_records(void* context) {
  ViewRead& r = *static_cast<ViewRead*>(context);
  constexpr int64_t rec_size = static_cast<int64_t>(sizeof(UserRecord));
  // The fields looked at lie in two or three cache lines of each record,
  // which the page cache has not brought near the processor as a read's
  // copy would: they are asked for some records ahead.
  const int64_t ahead = prefetch_records * r.stride;
  for (int64_t at = r.first; at < r.stop && at + rec_size <= r.end; at += r.stride, ++r.k) {
    if (at + ahead + rec_size <= r.end) {
      __builtin_prefetch(r.view + (at + ahead - r.start) + offsetof(UserRecord, times));
      __builtin_prefetch(r.view + (at + ahead - r.start) + offsetof(UserRecord, down_kb) + 3);
    }
    process_record(*r.config, r.view + (at - r.start), r.old_users, r.t, r.lists);
    if (r.k % 32 == 0) show_count(r.k);
  }
}

// Takes the records from `n` on that lie whole in mapped views of the file;
// returns the number of the first record it left to the reads: the last,
// when it is cut short, any the file gained meanwhile, or all of them when
// the file cannot be mapped.  A view of which a page was lost (the file
// shrank under it) counts for nothing: the totals and lists go back to what
// they were before it and the reads take its records from the file as it
// is now.
long scan_mapped(const ConfigRecord& config, Stream* f, long n, int64_t stride, bool old_users, UserTotals* t,
                 ScanLists* lists) {
  constexpr int64_t rec_size = static_cast<int64_t>(sizeof(UserRecord));
  for (;;) {
    const int64_t first = n * stride;
    const int64_t size = stream_size(f);
    const int64_t start = first - first % map_window;
    const int64_t stop = start + map_window;  // the view's records begin before here
    const int64_t end = size < stop + rec_size ? size : stop + rec_size;
    if (first + rec_size > end) return n;
    const uint64_t len = static_cast<uint64_t>(end - start);
    const unsigned char* view = stream_map(f, start, len);
    if (!view) return n;
    const UserTotals totals_before = *t;
    const ScanLists lists_before = *lists;
    ViewRead r{&config, view, start, first, stop, end, stride, old_users, t, lists, n};
    const bool whole = platform.read_view(read_view_records, &r);
    stream_unmap(view, len);
    if (!whole) {
      *t = totals_before;
      *lists = lists_before;
      return n;
    }
    n = r.k;
  }
}

// Reads one user file record by record.  False when it cannot be opened
// or read to its end.
bool scan_file(const ConfigRecord& config, const std::string& path, bool old_users, UserTotals* t,
               ScanLists* lists) {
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
  // A file of another record size (a BBS build that does not pack its user
  // record writes 468 bytes) is read on, but the sysop is told once, rather
  // than finding lists of garbage with no word why.
  const int64_t size = stream_size(f);
  if (size > 0 && size % stride != 0) {
    log_full(&run_log,
             "?User file [%s] is %lld bytes, not a whole number of %lld-byte records (byte 161 is %u): "
             "the records may be read wrong.",
             path.c_str(), static_cast<long long>(size), static_cast<long long>(stride),
             static_cast<unsigned>(rec.reclen_div20));
  }

  con_out("\r\xFE Reading users [%s] ... [%6ld] ", path.c_str(), 1L);
  long n = scan_mapped(config, f, 1, stride, old_users, t, lists);
  // The records are taken from a window of the stream's buffer as long as
  // they lie whole inside it; only then is the stream asked for the next.
  const unsigned char* window = nullptr;
  int64_t window_start = 0;
  size_t window_len = 0;
  unsigned char last[sizeof rec];
  for (;; ++n) {
    const int64_t at = n * stride;
    if (at < window_start ||
        at + static_cast<int64_t>(sizeof rec) > window_start + static_cast<int64_t>(window_len)) {
      window_len = 0;
      window_start = at;
      window = stream_seek(f, at) ? stream_view(f, stream_view_max, &window_len) : nullptr;
    }
    const size_t offset = static_cast<size_t>(at - window_start);
    const size_t got = window_len - offset < sizeof rec ? window_len - offset : sizeof rec;
    if (got == 0) break;
    const unsigned char* bytes = window + offset;
    // A short last read is a record too, its missing bytes zero.
    if (got < sizeof rec) {
      std::memset(last, 0, sizeof last);
      std::memcpy(last, bytes, got);
      bytes = last;
    }
    process_record(config, bytes, old_users, t, lists);
    if (n % 32 == 0) show_count(n);
  }
  // Totals of part of the users would lower the statistics baselines for
  // good: a file that could not be read whole counts like a missing one.
  const bool whole = !stream_read_failed(f);
  close_data_file(f);
  con_out("\b\b\b\b\b\b\b\b%6ld]\n", n);
  return whole;
}

// Every file of the ";" list, the first the current users, the others old
// ones; false at the first that cannot be read whole.
bool scan_files(const ConfigRecord& config, const char* files, UserTotals* t, ScanLists* lists) {
  top_reset(&lists->uploads, 0);
  top_reset(&lists->downloads, 0);
  top_reset(&lists->callers, 0);
  top_reset(&lists->worst, 0);
  top_reset(&lists->best, best_ratio_start);
  *t = {0, 0, 0, 0, 0};

  const std::string list = files ? files : "";
  size_t start = 0;
  for (bool first = true;; first = false) {
    const size_t end = list.find(';', start);
    const std::string path = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!scan_file(config, path, !first, t, lists)) return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool scan_top_lists(const ConfigRecord& config, const char* files, ScanLists* lists) {
  UserTotals t;
  return scan_files(config, files, &t, lists);
}

void scan_users(ConfigRecord& config, const ColourTable& colours, const char* files, const char* dir) {
  ScanLists lists;
  UserTotals t;
  if (!scan_files(config, files, &t, &lists)) return;

  con_out("\n\xFE Generating files ...\n");
  write_top_report(config, colours, dir, report_row::kb_uploaded, lists.uploads);
  write_top_report(config, colours, dir, report_row::kb_downloaded, lists.downloads);
  write_top_report(config, colours, dir, report_row::calls, lists.callers);
  write_top_report(config, colours, dir, report_row::worst_ratio, lists.worst);
  write_top_report(config, colours, dir, report_row::best_ratio, lists.best);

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

  write_totals(config, colours, dir, t.active, t.inactive, t.calls, t.down, t.up);
}

}  // namespace tarvex
