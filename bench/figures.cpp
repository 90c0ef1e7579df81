// tarvex-bench: the whole-process figures.  Each figure is a ratio against
// something the same machine does in the same run (reading the same bytes
// with cat, starting /bin/true, the same report over fewer records), so a
// shared, noisy or slow machine changes the absolute times, not the verdict.
// Absolute times are printed for the record and never judged; nothing here
// fails because the machine is slow.
//
//   tarvex-bench WORKDIR [--runs N] [--figure K]... [--program TARVEX] [--systems-only]
//
// --systems-only builds each figure's system (and makes its state file with
// one run) without timing anything: bench/compare runs two builds of the
// program on such systems and compares every byte they write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_systems.h"
#include "child_process.h"
#include "recording/usage_file.h"

namespace tarvex::bench {
namespace {

namespace fs = std::filesystem;

std::string program = TARVEX_BINARY;
std::string self_path;      // this program, for the runs of --replace-floor
bool systems_only = false;  // build the systems, time nothing

int runs = 9;

struct Timing {
  double ms = 0;              // median wall time
  long max_rss = 0;           // peak resident memory of a run, KiB
  bool ok = true;             // every run exited with 0
  std::vector<double> walls;  // every run's wall time, in the order of the rounds
};

// Timings of several commands, taken in turns so that a burst of load on
// the machine hits all of them alike.  `before` runs untimed ahead of every
// run (to put files back).
struct Command {
  std::vector<std::string> argv;
  std::string dir;
  const char* now = nullptr;
  const Snapshot* restore = nullptr;
  bool terminal = false;  // standard output and error on a pseudo-terminal
  bool no_sync = false;   // fsync and fdatasync return at once (LD_PRELOAD)
};

// The peak resident memory of one more run of `c` (KiB), through a small
// launcher: timed runs start straight from the bench, whose own memory
// their peak would include.  0 when it could not be told.
long peak_rss(const Command& c) {
  const std::string out = c.dir + "/.peak-rss";
  std::vector<std::string> argv = {TARVEX_PEAK_RSS, out};
  argv.insert(argv.end(), c.argv.begin(), c.argv.end());
  if (c.restore) restore_snapshot(c.dir, *c.restore);
  run_child(argv, c.dir, c.now, c.terminal, c.no_sync ? TARVEX_NOSYNC_LIBRARY : nullptr);
  const long kib = std::atol(read_whole(out).c_str());
  std::remove(out.c_str());
  return kib;
}

std::vector<Timing> time_in_turns(const std::vector<Command>& cmds, int rounds) {
  std::vector<std::vector<double>> walls(cmds.size());
  std::vector<Timing> out(cmds.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < cmds.size(); ++i) {
      const Command& c = cmds[i];
      if (c.restore && !restore_snapshot(c.dir, *c.restore)) out[i].ok = false;
      ChildRun r = run_child(c.argv, c.dir, c.now, c.terminal, c.no_sync ? TARVEX_NOSYNC_LIBRARY : nullptr);
      walls[i].push_back(r.wall_ms);
      if (!r.ok) out[i].ok = false;
    }
  }
  for (size_t i = 0; i < cmds.size(); ++i) {
    out[i].ms = median(walls[i]);
    out[i].walls = walls[i];
    out[i].max_rss = peak_rss(cmds[i]);
  }
  return out;
}

std::vector<std::string> tarvex_args(const std::string& letters, const std::string& last,
                                     std::vector<std::string> switches = {}) {
  std::vector<std::string> a = {program, letters, last, "USER.BBS", "misc/"};
  a.insert(a.end(), switches.begin(), switches.end());
  return a;
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

std::string failed(const std::vector<Timing>& t) {
  for (const Timing& x : t)
    if (!x.ok) return "  [a run failed: figure not valid]";
  return "";
}

// A fresh directory holding `sys`, its output directory "misc" and a state
// file made by one run on the bench day.
bool prepare(const std::string& dir, const BenchSystem& sys) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir + "/misc");
  if (!make_bench_system(dir, sys)) {
    std::fprintf(stderr, "tarvex-bench: cannot build the system in %s\n", dir.c_str());
    return false;
  }
  ChildRun r = run_child(tarvex_args("-", "maint"), dir, bench_now);
  if (!r.ok) std::fprintf(stderr, "tarvex-bench: the first run in %s failed\n", dir.c_str());
  return r.ok && !systems_only;
}

double mb(long kib) { return static_cast<double>(kib) / 1024.0; }

void figure_user_scan(const std::string& work) {
  const std::string small = work + "/scan-10k", mid = work + "/scan-100k", big = work + "/scan-1m";
  const bool made_small = prepare(small, {.lines = 1, .users = 10000});
  const bool made_mid = prepare(mid, {.lines = 1, .users = 100000});
  if (!prepare(big, {.lines = 1, .users = 1000000}) || !made_small || !made_mid) return;
  const std::vector<std::string> cat = {"/bin/cat", "USER.BBS"};
  run_child(cat, big);  // the page cache is warm from here on
  const std::vector<Timing> t = time_in_turns({{cat, big},
                                               {tarvex_args("r", "maint"), big, bench_now},
                                               {tarvex_args("r", "maint"), small, bench_now},
                                               {tarvex_args("r", "maint"), mid, bench_now}},
                                              runs);
  const double ratio = t[1].ms / t[0].ms;
  // Memory is flat once a file fills the scan's mapped views: 10,000
  // users (1.8 MB) fit in less than one, so the comparison is with 100,000.
  const bool memory_flat = t[1].max_rss <= t[3].max_rss + 256 && t[1].max_rss < 8 * 1024;
  std::printf(
      "1. user scan (r), 1000000 users x 180 B: %.1f ms, cat %.1f ms: %.2fx cat (target <= 2x: %s); "
      "peak RSS %.1f MB at 10000, %.1f MB at 100000, %.1f MB at 1000000 users (target: 1000000 as 100000, "
      "< 8 MB: %s)%s\n",
      t[1].ms, t[0].ms, ratio, verdict(ratio <= 2.0), mb(t[2].max_rss), mb(t[3].max_rss), mb(t[1].max_rss),
      verdict(memory_flat), failed(t).c_str());
}

void figure_one_call(const std::string& work) {
  const std::string dir = work + "/call-8";
  if (!prepare(dir, {.lines = 8, .users = 2000, .callers_today = 200, .call_node = 3})) return;
  const Snapshot before = take_snapshot(dir);
  const std::vector<Timing> t = time_in_turns(
      {{{"/bin/true"}, dir},
       {tarvex_args("ta", "LASTUS03.BBS", {"/n3", "/b28800", "/ftarvex.log"}), dir, bench_now, &before}},
      runs * 3);
  std::printf(
      "2. one call (ta), 8 nodes, 200 callers today: %.2f ms, /bin/true %.2f ms: %.2fx true "
      "(target < 5 ms: %s)%s\n",
      t[1].ms, t[0].ms, t[1].ms / t[0].ms, verdict(t[1].ms < 5.0), failed(t).c_str());
}

void figure_node_graphs(const std::string& work) {
  const std::string dir = work + "/nodes-255";
  if (!prepare(dir, {.lines = 255, .users = 100})) return;
  std::vector<std::string> cat = {"/bin/cat"};
  for (int n = 1; n <= 255; ++n) cat.push_back(usage_file_name(n));
  run_child(tarvex_args("o", "maint"), dir, bench_now);
  const std::vector<Timing> t =
      time_in_turns({{cat, dir}, {tarvex_args("o", "maint"), dir, bench_now}}, runs);
  const double ratio = t[1].ms / t[0].ms;
  std::printf(
      "3. node graphs (o), 255 nodes: %.1f ms, cat of the 255 usage files %.1f ms: %.2fx cat "
      "(target <= 3x: %s)%s\n",
      t[1].ms, t[0].ms, ratio, verdict(ratio <= 3.0), failed(t).c_str());
}

void figure_callers_report(const std::string& work) {
  const std::string small = work + "/callers-10k", big = work + "/callers-100k";
  const bool made_small = prepare(small, {.lines = 8, .users = 100, .callers_today = 10000});
  if (!prepare(big, {.lines = 8, .users = 100, .callers_today = 100000}) || !made_small) return;
  const std::vector<Timing> t = time_in_turns(
      {{tarvex_args("t", "maint"), small, bench_now}, {tarvex_args("t", "maint"), big, bench_now}}, runs);
  const double ratio = t[1].ms / t[0].ms;
  std::printf(
      "4. callers report (t), 100000 calls: %.1f ms, 10000 calls %.1f ms: %.2fx (target <= 12x: %s)%s\n",
      t[1].ms, t[0].ms, ratio, verdict(ratio <= 12.0), failed(t).c_str());
}

void figure_nightly(const std::string& work) {
  const std::string dir = work + "/nightly-8";
  if (!prepare(dir, {.lines = 8, .users = 50000, .callers_today = 200})) return;
  const Snapshot before = take_snapshot(dir);
  // Each stage alone after midnight, on the same files: its cost is its
  // run less the run that only rotates the day and keeps the state file.
  const std::vector<std::string> stages = {"rtayuoni", "-", "r", "a", "t", "y", "u", "o", "n", "i"};
  std::vector<Command> cmds;
  for (const std::string& s : stages)
    cmds.push_back({tarvex_args(s, "maint", {"/ftarvex.log"}), dir, bench_next_day, &before});
  const std::vector<Timing> t = time_in_turns(cmds, runs);
  std::string where;
  for (size_t i = 2; i < stages.size(); ++i) {
    char part[64];
    std::snprintf(part, sizeof part, "%s%s %.1f", i == 2 ? "" : ", ", stages[i].c_str(), t[i].ms - t[1].ms);
    where += part;
  }
  std::printf(
      "5. nightly run (rtayuoni), 8 nodes, 50000 users: %.1f ms; new day and state file %.1f ms; "
      "stages (ms over that): %s%s\n",
      t[0].ms, t[1].ms, where.c_str(), failed(t).c_str());
}

// The cases of the performance table.  Each is the ratio of a run to its
// reference taken in the same round, so the ratio of every round is known:
// the median of those, their lowest and highest, and how many of the rounds
// met the goal.
struct Ratios {
  double median = 0, low = 0, high = 0;
  int met = 0, rounds = 0;
};

Ratios ratios(const Timing& measured, const Timing& reference, double goal) {
  Ratios r;
  std::vector<double> each;
  for (size_t i = 0; i < measured.walls.size() && i < reference.walls.size(); ++i)
    if (reference.walls[i] > 0) each.push_back(measured.walls[i] / reference.walls[i]);
  if (each.empty()) return r;
  r.median = median(each);
  r.low = *std::min_element(each.begin(), each.end());
  r.high = *std::max_element(each.begin(), each.end());
  r.rounds = static_cast<int>(each.size());
  r.met = static_cast<int>(std::count_if(each.begin(), each.end(), [goal](double x) { return x <= goal; }));
  return r;
}

// "41.2 ms, cat USER.BBS 40.0 ms: 1.03x (0.98-1.10x), goal <= 1.05x: median met, 6 of 9 runs"
std::string ratio_text(const Timing& measured, const Timing& reference, const char* reference_name,
                       double goal) {
  const Ratios r = ratios(measured, reference, goal);
  char text[256];
  std::snprintf(text, sizeof text,
                "%.2f ms, %s %.2f ms: %.2fx (%.2f-%.2fx), goal <= %.3gx: median %s, %d of %d runs",
                measured.ms, reference_name, reference.ms, r.median, r.low, r.high, goal,
                verdict(r.median <= goal), r.met, r.rounds);
  return text;
}

// System calls of one run by name, counted by strace -c -f; empty when
// strace is not there or the run failed.
std::map<std::string, long> system_calls(const Command& c) {
  std::map<std::string, long> calls;
  if (access("/usr/bin/strace", X_OK) != 0) return calls;
  const std::string out = c.dir + "/.strace-count";
  std::vector<std::string> argv = {"/usr/bin/strace", "-f", "-c", "-o", out, "--"};
  argv.insert(argv.end(), c.argv.begin(), c.argv.end());
  if (c.restore) restore_snapshot(c.dir, *c.restore);
  if (!run_child(argv, c.dir, c.now, c.terminal).ok) return calls;
  std::istringstream in(read_whole(out));
  std::remove(out.c_str());
  std::string line;
  // "% time seconds usecs/call calls [errors] syscall": the fourth column
  // is the count, the last the name ("total" on the sum line).
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::vector<std::string> cols;
    for (std::string w; row >> w;) cols.push_back(w);
    if (cols.size() < 5 || cols[0].find_first_not_of("0123456789.") != std::string::npos) continue;
    calls[cols.back()] = std::atol(cols[3].c_str());
  }
  if (c.restore) restore_snapshot(c.dir, *c.restore);
  return calls;
}

long calls_named(const std::map<std::string, long>& calls, const char* name) {
  auto it = calls.find(name);
  return it == calls.end() ? -1 : it->second;
}

Command cat_of(const std::string& dir, std::vector<std::string> files) {
  std::vector<std::string> argv = {"/bin/cat"};
  argv.insert(argv.end(), files.begin(), files.end());
  return {argv, dir};
}

// The same run with the disk's waits taken out: what is left of a figure
// once no fsync or fdatasync waits for the disk.  For the record only.
Command without_sync(Command c) {
  c.no_sync = true;
  return c;
}

// "; without waiting for the disk 1.20 ms, 1.9x: the disk's share 62 %"
std::string disk_share(const Timing& with, const Timing& without, const Timing& reference) {
  char text[160];
  std::snprintf(text, sizeof text,
                "; without waiting for the disk %.2f ms, %.2fx: the disk %.0f %% of the run", without.ms,
                reference.ms > 0 ? without.ms / reference.ms : 0.0,
                with.ms > 0 ? 100.0 * (with.ms - without.ms) / with.ms : 0.0);
  return text;
}

void case_scan_460(const std::string& work) {
  const std::string small = work + "/scan460-10k", big = work + "/scan460-1m";
  const bool made_small = prepare(small, {.lines = 1, .users = 10000, .reclen_div20 = 23});
  if (!prepare(big, {.lines = 1, .users = 1000000, .reclen_div20 = 23}) || !made_small) return;
  const Command cat = cat_of(big, {"USER.BBS"});
  run_child(cat.argv, big);  // the page cache is warm from here on
  const Command scan = {tarvex_args("r", "maint"), big, bench_now};
  const std::vector<Timing> t =
      time_in_turns({cat, scan, {tarvex_args("r", "maint"), small, bench_now}, without_sync(scan)}, runs);
  const bool flat = t[1].max_rss <= t[2].max_rss + 256;
  std::printf(
      "6. r, 1000000 users x 460 B, cache warm: %s; peak RSS %.1f MB at 10000, %.1f MB at 1000000 users "
      "(goal flat: %s)%s%s\n",
      ratio_text(t[1], t[0], "cat USER.BBS", 1.05).c_str(), mb(t[2].max_rss), mb(t[1].max_rss), verdict(flat),
      disk_share(t[1], t[3], t[0]).c_str(), failed(t).c_str());
}

void case_one_call(const std::string& work) {
  const std::string dir = work + "/call-8";
  if (!prepare(dir, {.lines = 8, .users = 2000, .callers_today = 200, .call_node = 3})) return;
  const Snapshot before = take_snapshot(dir);
  const Command truth = {{"/bin/true"}, dir};
  const Command call = {tarvex_args("ta", "LASTUS03.BBS", {"/n3", "/b28800", "/ftarvex.log"}), dir, bench_now,
                        &before};
  const std::vector<Timing> t = time_in_turns({truth, call, without_sync(call)}, runs * 3);
  const long calls = calls_named(system_calls(call), "total"),
             true_calls = calls_named(system_calls(truth), "total");
  char counted[160];
  if (calls < 0)
    std::snprintf(counted, sizeof counted, "system calls not counted (no strace)");
  else
    std::snprintf(counted, sizeof counted, "%ld system calls, /bin/true %ld (goal <= 90: %s)", calls,
                  true_calls, verdict(calls <= 90));
  std::printf("7. ta, 8 nodes, 200 callers today, with a log: %s; %s%s%s\n",
              ratio_text(t[1], t[0], "/bin/true", 2.0).c_str(), counted, disk_share(t[1], t[2], t[0]).c_str(),
              failed(t).c_str());
}

void case_node_graphs(const std::string& work) {
  const std::string dir = work + "/nodes-255";
  if (!prepare(dir, {.lines = 255, .users = 100})) return;
  std::vector<std::string> files;
  for (int n = 1; n <= 255; ++n) files.push_back(usage_file_name(n));
  run_child(tarvex_args("o", "maint"), dir, bench_now);
  // The floor: reading what cat reads and replacing each display file the
  // run writes as safely as the run must (created, written, fdatasynced,
  // closed, renamed), with nothing drawn.
  std::vector<std::string> floor = {self_path, "--replace-floor"};
  floor.insert(floor.end(), files.begin(), files.end());
  floor.push_back("--");
  for (const auto& e : fs::directory_iterator(dir + "/misc"))
    if (e.is_regular_file()) floor.push_back("misc/" + e.path().filename().string());
  const Command graphs = {tarvex_args("o", "maint"), dir, bench_now};
  const std::vector<Timing> t =
      time_in_turns({cat_of(dir, files), graphs, without_sync(graphs), {floor, dir}}, runs);
  const Ratios r = ratios(t[1], t[0], 2.0);
  std::printf(
      "8. o, 255 nodes: %s (goal in every run: %s)%s; the floor (cat's reads, and %zu display files "
      "each replaced with one fdatasync) %.2f ms, %.2fx cat: o is %.2fx its floor%s\n",
      ratio_text(t[1], t[0], "cat of the 255 usage files", 2.0).c_str(), verdict(r.met == r.rounds),
      disk_share(t[1], t[2], t[0]).c_str(), floor.size() - files.size() - 3, t[3].ms,
      t[0].ms > 0 ? t[3].ms / t[0].ms : 0.0, t[3].ms > 0 ? t[1].ms / t[3].ms : 0.0, failed(t).c_str());
}

void case_callers_today(const std::string& work) {
  const std::string dir = work + "/callers-100k";
  if (!prepare(dir, {.lines = 8, .users = 100, .callers_today = 100000, .call_node = 3})) return;
  const Snapshot before = take_snapshot(dir);
  const Command cat = cat_of(dir, {"tarvex.dat"});
  const Command today = {tarvex_args("t", "maint"), dir, bench_now};
  const Command call = {tarvex_args("ta", "LASTUS03.BBS", {"/n3", "/b28800"}), dir, bench_now, &before};
  // The floors: reading today's callers file (twice for the call, whose
  // recording reads it for the caller's earlier calls of the day) and
  // replacing the bulletin safely, with nothing listed.
  const Command floor = {{self_path, "--replace-floor", "tarvex.dat", "--", "misc/tx_today.bbs"}, dir};
  const Command call_floor = {
      {self_path, "--replace-floor", "tarvex.dat", "tarvex.dat", "--", "misc/tx_today.bbs"}, dir};
  const std::vector<Timing> t =
      time_in_turns({cat, today, call, without_sync(today), without_sync(call), floor, call_floor}, runs);
  auto floor_text = [&](const Timing& run, const Timing& f) {
    char text[128];
    std::snprintf(text, sizeof text, "; its floor %.2f ms, %.2fx cat: the run is %.2fx its floor", f.ms,
                  t[0].ms > 0 ? f.ms / t[0].ms : 0.0, f.ms > 0 ? run.ms / f.ms : 0.0);
    return std::string(text);
  };
  std::printf("9. t, 100000 calls today: %s; peak RSS %.1f MB (goal <= 4 MB: %s)%s%s%s\n",
              ratio_text(t[1], t[0], "cat tarvex.dat", 6.0).c_str(), mb(t[1].max_rss),
              verdict(t[1].max_rss <= 4096), disk_share(t[1], t[3], t[0]).c_str(),
              floor_text(t[1], t[5]).c_str(), failed(t).c_str());
  std::printf("11. ta on that board of 100000 calls: %s%s%s%s\n",
              ratio_text(t[2], t[0], "cat tarvex.dat", 8.0).c_str(), disk_share(t[2], t[4], t[0]).c_str(),
              floor_text(t[2], t[6]).c_str(), failed(t).c_str());
}

void case_last_callers(const std::string& work) {
  const std::string dir = work + "/lastcallers-10k";
  if (!prepare(dir, {.lines = 8, .users = 100, .last_callers = 10000, .keep_last_callers = 10000})) return;
  const Command last = {tarvex_args("a", "maint"), dir, bench_now};
  const std::vector<Timing> t =
      time_in_turns({cat_of(dir, {"lastcall.dat"}), last, without_sync(last)}, runs);
  std::printf("10. a, lastcallers 10000: %s%s%s\n", ratio_text(t[1], t[0], "cat lastcall.dat", 6.0).c_str(),
              disk_share(t[1], t[2], t[0]).c_str(), failed(t).c_str());
}

// The scan of case 6 with its progress counters on a terminal, against
// the same run with the console off.
void case_scan_terminal(const std::string& work) {
  const std::string dir = work + "/scan460-1m";
  if (systems_only) return;  // case 6 builds the system
  if (!fs::exists(dir + "/USER.BBS") && !prepare(dir, {.lines = 1, .users = 1000000, .reclen_div20 = 23}))
    return;
  Command shown = {tarvex_args("r", "maint"), dir, bench_now, nullptr, true};
  Command quiet = {tarvex_args("r", "maint", {"/x"}), dir, bench_now, nullptr, true};
  run_child(shown.argv, dir, bench_now, true);
  const std::vector<Timing> t = time_in_turns({quiet, shown}, runs);
  const long writes = calls_named(system_calls(shown), "write");
  char counted[96];
  if (writes < 0)
    std::snprintf(counted, sizeof counted, "writes not counted (no strace)");
  else
    std::snprintf(counted, sizeof counted, "%ld writes", writes);
  std::printf("12. r with progress on a pseudo-terminal: %s; %s%s\n",
              ratio_text(t[1], t[0], "the /x run", 1.2).c_str(), counted, failed(t).c_str());
}

// --replace-floor READ... -- REPLACE...: reads each READ whole, as cat
// does, then replaces each REPLACE by a new file of its size the way a
// display file must be replaced: created beside it, written, fdatasynced,
// closed, renamed over it.
int replace_floor(int argc, char** argv) {
  static char buf[65536];
  int i = 2;
  for (; i < argc && std::string(argv[i]) != "--"; ++i) {
    const int fd = open(argv[i], O_RDONLY);
    if (fd < 0) return 1;
    while (read(fd, buf, sizeof buf) > 0) {
    }
    close(fd);
  }
  for (++i; i < argc; ++i) {
    struct stat st;
    if (stat(argv[i], &st) != 0) return 1;
    const std::string temp = std::string(argv[i]) + ".floor";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return 1;
    for (off_t left = st.st_size; left > 0;) {
      const ssize_t w = write(fd, buf, static_cast<size_t>(std::min<off_t>(left, sizeof buf)));
      if (w <= 0) return 1;
      left -= w;
    }
    if (fdatasync(fd) != 0 || close(fd) != 0 || rename(temp.c_str(), argv[i]) != 0) return 1;
  }
  return 0;
}

}  // namespace
}  // namespace tarvex::bench

int main(int argc, char** argv) {
  using namespace tarvex::bench;
  if (argc >= 2 && std::string(argv[1]) == "--replace-floor") return replace_floor(argc, argv);
  self_path = std::filesystem::read_symlink("/proc/self/exe").string();
  if (argc < 2) {
    std::fprintf(stderr, "usage: tarvex-bench WORKDIR [--runs N] [--figure K]...\n");
    return 2;
  }
  const std::string work = std::filesystem::absolute(argv[1]).string();
  std::vector<int> only;
  for (int i = 2; i < argc; ++i) {
    const std::string opt = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (opt == "--systems-only") {
      systems_only = true;
      continue;
    }
    if (opt == "--runs")
      runs = std::max(1, std::atoi(value));
    else if (opt == "--figure")
      only.push_back(std::atoi(value));
    else if (opt == "--program")
      program = std::filesystem::absolute(value).string();
    ++i;
  }
  auto wanted = [&only](int k) {
    return only.empty() || std::find(only.begin(), only.end(), k) != only.end();
  };
  std::filesystem::create_directories(work);
  if (!systems_only)
    std::printf("tarvex bench: %u cores, medians of %d runs (figure 2: %d), work in %s\n",
                std::thread::hardware_concurrency(), runs, runs * 3, work.c_str());
  std::fflush(stdout);
  // 1 to 5 the figures of the first round; 6 to 12 the cases of the
  // performance table (case 11 is measured with case 9).
  void (*const figures[])(const std::string&) = {figure_user_scan,      figure_one_call,  figure_node_graphs,
                                                 figure_callers_report, figure_nightly,   case_scan_460,
                                                 case_one_call,         case_node_graphs, case_callers_today,
                                                 case_last_callers,     nullptr,          case_scan_terminal};
  for (int k = 1; k <= 12; ++k) {
    if (!figures[k - 1]) continue;
    if (!wanted(k)) continue;
    figures[k - 1](work);
    std::fflush(stdout);
  }
  return 0;
}
