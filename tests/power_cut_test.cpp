// Power cuts under the POSIX model of a disk: what a run writes, truncates,
// creates, renames or removes may be lost until it is synced (a file's data
// by its fsync, a name by its directory's), and what is lost is any subset
// of what was not synced.  A file system that commits more, or in order
// (default ext4), loses less; FAT, ext4 without a journal and network file
// systems give no more than this.
//
// The program runs in this process on a platform that passes every call
// through and records each change the disk is asked for.  From the trace of
// an undisturbed run (or of two runs in a row, with nothing synced between
// them beyond what the runs sync themselves) every state the disk may hold
// after a cut at each change is rebuilt: everything kept (the state of a
// killed run), nothing kept, each suffix lost, and seeded random subsets.
// In each, the board runs on (the cut run again, then the next call) and
// is compared with the board that saw no cut: no call lost or counted
// twice, the usage files, the last callers and the counters the same, the
// day turned once.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "fixtures/fixtures.h"
#include "log/log_writer.h"
#include "platform/platform.h"
#include "recording/usage_file.h"
#include "records/user_record.h"
#include "run/run_sequence.h"
#include "test_support.h"
#endif

namespace tarvex::test {
namespace {

#ifdef _WIN32
TEST(PowerCut, EveryStateADiskMayHoldAfterACut) { GTEST_SKIP() << "the traced seam is tested on POSIX"; }
#else

namespace fs = std::filesystem;

// One change the disk was asked for.
struct Op {
  enum Kind { create, write, truncate, rename, unlink, sync_file, sync_dir } kind;
  int id = 0;            // the file written, cut, created or synced
  std::string name, to;  // create, rename, unlink: the names; sync_dir: the directory
  int64_t at = 0;        // write: the offset; truncate: the size
  std::string data;      // write: the bytes
};

bool is_name_op(const Op& o) { return o.kind == Op::create || o.kind == Op::rename || o.kind == Op::unlink; }
bool is_data_op(const Op& o) { return o.kind == Op::write || o.kind == Op::truncate; }

std::string dir_of(const std::string& name) {
  const size_t cut = name.find_last_of('/');
  return cut == std::string::npos ? "." : name.substr(0, cut);
}

std::string normal(const char* path) {
  std::string p = path;
  while (p.size() > 2 && p.compare(0, 2, "./") == 0) p.erase(0, 2);
  return p;
}

// The recording platform.  A write is recorded a page at a time: a cut
// may keep some pages of one write and lose others.
constexpr int64_t page = 4096;
struct Tracer {
  Platform native;
  std::vector<Op> ops;
  std::map<std::string, int> names;  // name -> file
  struct Open {
    int id;
    int64_t pos;
    bool append;
  };
  std::map<int, Open> fds;
  int next_id = 1;
};
Tracer* tracer = nullptr;

int traced_open(const char* path, unsigned flags, Share share) {
  const std::string name = normal(path);
  const bool there = tracer->native.path_exists(path);
  const int fd = tracer->native.open_file(path, flags, share);
  if (fd < 0) return fd;
  // Files outside the board's directory (none but the program's own) are
  // no part of the disk rebuilt.
  if (there && !tracer->names.count(name)) return fd;
  int id;
  if (!there) {
    id = tracer->next_id++;
    tracer->names[name] = id;
    tracer->ops.push_back({Op::create, id, name, {}, 0, {}});
  } else {
    id = tracer->names[name];
    if (flags & open_truncate) tracer->ops.push_back({Op::truncate, id, {}, {}, 0, {}});
  }
  tracer->fds[fd] = {id, 0, (flags & open_append) != 0};
  return fd;
}

int traced_create_temp(const char* target, const char* like, char* out, uint64_t size) {
  const int fd = tracer->native.create_temp(target, like, out, size);
  if (fd < 0) return fd;
  const int id = tracer->next_id++;
  tracer->names[normal(out)] = id;
  tracer->ops.push_back({Op::create, id, normal(out), {}, 0, {}});
  tracer->fds[fd] = {id, 0, false};
  return fd;
}

int64_t traced_read(int fd, void* buf, uint64_t n) {
  const int64_t r = tracer->native.read_file(fd, buf, n);
  auto it = tracer->fds.find(fd);
  if (r > 0 && it != tracer->fds.end()) it->second.pos += r;
  return r;
}

int64_t traced_write(int fd, const void* buf, uint64_t n) {
  auto it = tracer->fds.find(fd);
  if (it == tracer->fds.end()) return tracer->native.write_file(fd, buf, n);
  int64_t at = it->second.append ? tracer->native.file_size(fd) : it->second.pos;
  const int64_t r = tracer->native.write_file(fd, buf, n);
  if (r <= 0) return r;
  const char* p = static_cast<const char*>(buf);
  for (int64_t done = 0; done < r;) {
    const int64_t piece = std::min(r - done, page - (at + done) % page);
    tracer->ops.push_back({Op::write, it->second.id, {}, {}, at + done, std::string(p + done, piece)});
    done += piece;
  }
  it->second.pos = at + r;
  return r;
}

int64_t traced_seek(int fd, int64_t pos) {
  const int64_t r = tracer->native.seek_file(fd, pos);
  auto it = tracer->fds.find(fd);
  if (r >= 0 && it != tracer->fds.end()) it->second.pos = r;
  return r;
}

int traced_truncate(int fd, int64_t size) {
  const int r = tracer->native.truncate_file(fd, size);
  auto it = tracer->fds.find(fd);
  if (r == 0 && it != tracer->fds.end())
    tracer->ops.push_back({Op::truncate, it->second.id, {}, {}, size, {}});
  return r;
}

int traced_close(int fd) {
  tracer->fds.erase(fd);
  return tracer->native.close_file(fd);
}

// Synced in the model only: the real disk need not wait.
int traced_sync(int fd) {
  auto it = tracer->fds.find(fd);
  if (it != tracer->fds.end()) tracer->ops.push_back({Op::sync_file, it->second.id, {}, {}, 0, {}});
  return 0;
}

bool traced_sync_directory(const char* path) {
  tracer->ops.push_back({Op::sync_dir, 0, normal(path), {}, 0, {}});
  return true;
}

void renamed(const char* from, const char* to) {
  const std::string f = normal(from), t = normal(to);
  tracer->ops.push_back({Op::rename, 0, f, t, 0, {}});
  tracer->names[t] = tracer->names[f];
  tracer->names.erase(f);
}

bool traced_rename(const char* from, const char* to) {
  if (!tracer->native.rename_file(from, to)) return false;
  renamed(from, to);
  return true;
}

OpenError traced_replace(const char* from, const char* to) {
  const OpenError why = tracer->native.replace_file(from, to);
  if (why == OpenError::none) renamed(from, to);
  return why;
}

bool traced_remove(const char* path) {
  if (!tracer->native.remove_file(path)) return false;
  tracer->ops.push_back({Op::unlink, 0, normal(path), {}, 0, {}});
  tracer->names.erase(normal(path));
  return true;
}

// Files are read, not mapped: a map would read around the trace's offsets.
const void* no_map(int, int64_t, uint64_t) { return nullptr; }

// The replays need no durability either.
int no_sync(int) { return 0; }
bool no_sync_directory(const char*) { return true; }

// A directory's regular files (and those of misc/), by name.
using Files = std::map<std::string, std::string>;

Files files_of(const std::string& dir) {
  Files out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    out[fs::relative(e.path(), dir).string()] = read_file(e.path().string());
  }
  return out;
}

// The disk after a cut at `cut` (ops before it done), keeping of the
// changes not synced by then those `keep` says yes to.
struct Disk {
  std::map<std::string, int> names;
  std::map<int, std::string> data;
};

void apply(Disk& d, const Op& o) {
  switch (o.kind) {
    case Op::create: d.names[o.name] = o.id; break;
    case Op::rename:
      if (d.names.count(o.name)) {
        d.names[o.to] = d.names[o.name];
        d.names.erase(o.name);
      }
      break;
    case Op::unlink: d.names.erase(o.name); break;
    case Op::write: {
      std::string& b = d.data[o.id];
      if (static_cast<int64_t>(b.size()) < o.at + static_cast<int64_t>(o.data.size()))
        b.resize(static_cast<size_t>(o.at) + o.data.size(), '\0');
      std::memcpy(b.data() + o.at, o.data.data(), o.data.size());
      break;
    }
    case Op::truncate: d.data[o.id].resize(static_cast<size_t>(o.at), '\0'); break;
    default: break;
  }
}

// The durable disk and the changes pending at the cut, in order.
void at_cut(const Files& start, const std::map<std::string, int>& start_ids, const std::vector<Op>& ops,
            size_t cut, Disk* durable, std::vector<size_t>* pending) {
  durable->names = start_ids;
  durable->data.clear();
  for (const auto& [name, id] : start_ids) durable->data[id] = start.at(name);
  pending->clear();
  for (size_t i = 0; i < cut; ++i) {
    const Op& o = ops[i];
    if (is_name_op(o) || is_data_op(o)) {
      pending->push_back(i);
    } else if (o.kind == Op::sync_file) {
      std::vector<size_t> rest;
      for (size_t p : *pending)
        if (is_data_op(ops[p]) && ops[p].id == o.id)
          apply(*durable, ops[p]);
        else
          rest.push_back(p);
      *pending = rest;
    } else if (o.kind == Op::sync_dir) {
      std::vector<size_t> rest;
      for (size_t p : *pending)
        if (is_name_op(ops[p]) && dir_of(ops[p].kind == Op::rename ? ops[p].to : ops[p].name) == o.name) {
          // A rename across directories never happens here.
          apply(*durable, ops[p]);
        } else {
          rest.push_back(p);
        }
      *pending = rest;
    }
  }
}

Files disk_files(Disk d, const std::vector<Op>& ops, const std::vector<size_t>& kept) {
  for (size_t p : kept) apply(d, ops[p]);
  Files out;
  for (const auto& [name, id] : d.names) out[name] = d.data[id];
  return out;
}

std::string show_op(const Op& o) {
  static const char* const kinds[] = {"create", "write", "truncate", "rename", "unlink", "sync", "syncdir"};
  std::string s = kinds[o.kind];
  if (is_name_op(o)) s += "(" + o.name + (o.to.empty() ? "" : "->" + o.to) + ")";
  if (is_data_op(o)) s += "#" + std::to_string(o.id) + "@" + std::to_string(o.at);
  return s;
}

// I/O errors: the k-th open, read, write, truncate or sync of a run fails
// (EIO and ENOSPC are one failure at the seam: OpenError::io for an open,
// -1 for the others).
enum FailingCall { fail_open, fail_read, fail_write, fail_truncate, fail_sync, failing_calls };
const char* const failing_names[] = {"open", "read", "write", "truncate", "sync"};
struct Failing {
  Platform native;
  FailingCall kind = fail_open;
  long at = 0;  // the call that fails; 0 none
  long count = 0;
  bool open_failed = false;
};
Failing* failing = nullptr;

bool fails(FailingCall kind) { return failing->kind == kind && ++failing->count == failing->at; }

int failing_open(const char* path, unsigned flags, Share share) {
  failing->open_failed = fails(fail_open);
  if (failing->open_failed) return -1;
  return failing->native.open_file(path, flags, share);
}

OpenError failing_open_error() { return failing->open_failed ? OpenError::io : failing->native.open_error(); }

int64_t failing_read(int fd, void* buf, uint64_t n) {
  return fails(fail_read) ? -1 : failing->native.read_file(fd, buf, n);
}

int64_t failing_write(int fd, const void* buf, uint64_t n) {
  return fails(fail_write) ? -1 : failing->native.write_file(fd, buf, n);
}

int failing_truncate(int fd, int64_t size) {
  return fails(fail_truncate) ? -1 : failing->native.truncate_file(fd, size);
}

int failing_sync(int) { return fails(fail_sync) ? -1 : 0; }

// ---- The board ----

UserRecord caller(const char* name, uint16_t times, int day, int hour, int minute, uint16_t minutes) {
  return fixtures::make_user({.name = name,
                              .city = "Riverton",
                              .times = times,
                              .minutes = minutes,
                              .call = {2024, 3, day, hour, minute, 0},
                              .down_kb = 900,
                              .down_today_kb = 20,
                              .fill = 0x5C});
}

struct Step {
  int day, hour, minute;  // of March 2024, when the run starts
  int node;               // 0: the nightly run
  UserRecord who;
};

const char* const control_text =
    "bbsname Power_Cut_BBS\r\n"
    "lines 2\r\n"
    "lastcallers 3\r\n"
    // A fresh configuration would keep every caller out of the last callers.
    "callprivilnolista hidden\r\n"
    "callprivilnolistb twit\r\n"
    "callprivilmaskeda hidden\r\n"
    "callprivilmaskedb twit\r\n"
    "callprivilhidden hidden\r\n";

std::string last_user_name(int node) { return "LASTUS0" + std::to_string(node) + ".BBS"; }

// Runs the step in the current directory, writing the node's last-user file
// first when `fresh` (the BBS does that before the run; a repeated run finds
// it as it was).
void run_step(const Step& s, bool fresh) {
  if (s.node && fresh) {
    const std::string lu = last_user_name(s.node);
    fixtures::write_last_user(lu, s.who);
    set_mtime(lu, std::time(nullptr) + 5);  // newer than anything the runs wrote
  }
  set_fake_clock(2024, 3, s.day, s.hour, s.minute, 0);
  std::vector<std::string> args = {"prog",     "ta",    s.node ? last_user_name(s.node) : "maint",
                                   "USER.BBS", "misc/", "/n" + std::to_string(s.node ? s.node : 1),
                                   "/b9600",   "/x",    "/t0"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  run_main(static_cast<int>(argv.size()), argv.data());
  run_exit();
}

// What must come out the same: the calls of each callers file (in any
// order: a sort may move them), the last callers in order, the usage files
// byte for byte, the counters and the day of the last run.
std::string board_summary(const std::string& dir) {
  std::ostringstream out;
  for (const char* f : {"tarvex.dat", "tarvex2.dat"}) {
    std::vector<std::string> keys;
    for (const CallerRecord& r : fixtures::read_callers_file(dir + "/" + f)) {
      char k[96];
      std::snprintf(k, sizeof k, "%s@%04X/%04X+%u", field_text(r.name, sizeof r.name).c_str(), r.call_date,
                    r.call_time, r.minutes_on);
      keys.push_back(k);
    }
    std::sort(keys.begin(), keys.end());
    out << f << ":";
    for (const std::string& k : keys) out << " " << k;
    out << "\n";
  }
  out << "lastcall.dat:";
  for (const CallerRecord& r : fixtures::read_callers_file(dir + "/lastcall.dat"))
    out << " " << field_text(r.name, sizeof r.name);
  out << "\n";
  for (int n = 1; n <= 2; ++n) {
    const std::string u = read_file(dir + "/" + usage_file_name(n));
    int in_use = 0;
    long minutes = 0;
    for (const UsageDay& d : fixtures::read_usage_file(dir + "/" + usage_file_name(n))) {
      in_use += d.in_use ? 1 : 0;
      for (int h = 0; h < 24; ++h) minutes += static_cast<int32_t>(d.minutes[h]);
    }
    out << usage_file_name(n) << ": " << u.size() << " bytes, " << in_use << " days, " << minutes
        << " minutes, " << std::hash<std::string>{}(u) << "\n";
  }
  // New report files of a run cut while it wrote them: the next run removes them.
  int left = 0;
  for (const auto& e : fs::directory_iterator(dir + "/misc"))
    if (e.path().filename().string().find(".bbs.") != std::string::npos) ++left;
  out << "report files left: " << left << "\n";
  const ConfigRecord c = fixtures::read_state_config(dir + "/tarvex.cfg");
  out << "state: day " << c.last_run.day << ", recorded " << c.recorded_total << ", new " << c.new_users_total
      << "\n";
  return out.str();
}

// A differing line of two summaries, for the message.
std::string first_difference(const std::string& want, const std::string& got) {
  std::istringstream a(want), b(got);
  for (std::string la, lb; std::getline(a, la);) {
    if (!std::getline(b, lb)) lb = "(none)";
    if (la != lb) return "want " + la + "\n      got  " + lb;
  }
  return "";
}

void put_files(const std::string& dir, const Files& files) {
  fs::remove_all(dir);
  fs::create_directories(dir + "/misc");
  const std::time_t now = std::time(nullptr);
  for (const auto& [name, bytes] : files) {
    const std::string path = dir + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    write_file(path, bytes);
    // The BBS wrote the last-user files before the run, the program and its
    // control file are old; whatever the run wrote is newer than those.
    const bool before = name.rfind("LASTUS", 0) == 0;
    const bool old = name == "prog" || name == "tarvex.ctl";
    set_mtime(path, old ? 1000000000 : before ? now - 100 : now);
  }
}

struct Case {
  const char* what;
  std::vector<Step> before;  // undisturbed history
  std::vector<Step> traced;  // the runs cut, the last one at every change
  Step next;                 // the next call
};

struct Outcome {
  int states = 0, defects = 0;
  std::vector<std::string> shown;
};

class PowerCut : public InTempDir {
 protected:
  std::string board() const { return dir_.file("board"); }

  void setup_board() {
    fs::create_directories(board() + "/misc");
    write_file(board() + "/tarvex.ctl", control_text);
    write_file(board() + "/prog", "x");
    fixtures::write_user_file(board() + "/USER.BBS",
                              {fixtures::make_user({.name = "Alice Able", .times = 6, .down_kb = 900})}, 12);
    set_mtime(board() + "/tarvex.ctl", 1000000000);
    set_mtime(board() + "/prog", 1000000000);
  }

  void in(const std::string& d) { ASSERT_EQ(chdir(d.c_str()), 0); }

  // The board as `files` has it, made afresh (from outside it).
  void restore(const Files& files) {
    in(dir_.path);
    put_files(board(), files);
    in(board());
  }

  void SetUp() override {
    InTempDir::SetUp();
    // The program file whose time the state file is checked against: old.
    platform.program_path = [](const char*, char* out, uint64_t size) { std::snprintf(out, size, "prog"); };
  }

  // Every open, read, write, truncate and sync of the last traced run
  // failing in turn:
  // the number of runs tried and of those with a defect.
  Outcome run_errors(const Case& c) {
    const Platform plain = platform;
    setup_board();
    in(board());
    for (const Step& s : c.before) run_step(s, true);
    for (size_t i = 0; i + 1 < c.traced.size(); ++i) run_step(c.traced[i], true);
    const Step& last = c.traced.back();
    fixtures::write_last_user(last_user_name(last.node ? last.node : 1), last.who);
    const Files start = files_of(board());
    Failing f;
    f.native = plain;
    failing = &f;
    platform.open_file = failing_open;
    platform.open_error = failing_open_error;
    platform.read_file = failing_read;
    platform.write_file = failing_write;
    platform.truncate_file = failing_truncate;
    platform.sync_file = failing_sync;
    platform.sync_directory = no_sync_directory;
    platform.map_file = no_map;  // read, so that reads can fail
    const Platform faulty = platform;
    // How many calls of each kind the run makes.
    long calls[failing_calls];
    std::string want;
    for (int kind = 0; kind < failing_calls; ++kind) {
      restore(start);
      f.kind = static_cast<FailingCall>(kind);
      f.at = 0;
      f.count = 0;
      run_step(last, false);
      calls[kind] = f.count;
      if (kind == 0) {
        run_step(c.next, true);
        want = board_summary(board());
      }
    }

    Outcome out;
    for (int kind = 0; kind < failing_calls; ++kind) {
      for (long k = 1; k <= calls[kind]; ++k) {
        ++out.states;
        restore(start);
        f.kind = static_cast<FailingCall>(kind);
        f.at = k;
        f.count = 0;
        run_step(last, false);
        f.at = 0;
        run_step(last, false);  // the same run again
        run_step(c.next, true);
        const std::string got = board_summary(board());
        if (got != want) {
          ++out.defects;
          if (out.shown.size() < 3)
            out.shown.push_back(std::string(c.what) + ": " + failing_names[kind] + " " + std::to_string(k) +
                                " failing:\n      " + first_difference(want, got));
        }
      }
    }
    platform = faulty;
    platform = plain;
    failing = nullptr;
    in(dir_.path);
    fs::remove_all(board());
    return out;
  }

  // Every cut of the last traced run: the number of states tried and of
  // those with a defect.
  Outcome run_case(const Case& c, size_t every_subset_up_to, int random_subsets) {
    const Platform plain = platform;
    setup_board();
    in(board());
    for (const Step& s : c.before) run_step(s, true);
    // The BBS wrote the traced runs' last-user files long before the cut.
    for (const Step& s : c.traced)
      if (s.node) {
        fixtures::write_last_user(last_user_name(s.node), s.who);
        set_mtime(last_user_name(s.node), std::time(nullptr) + 5);
      }
    const Files start = files_of(board());

    // The trace: ids for the files there at the start.
    Tracer t;
    t.native = plain;
    for (const auto& [name, bytes] : start) t.names[name] = t.next_id++;
    const std::map<std::string, int> start_ids = t.names;
    tracer = &t;
    platform.open_file = traced_open;
    platform.create_temp = traced_create_temp;
    platform.read_file = traced_read;
    platform.write_file = traced_write;
    platform.seek_file = traced_seek;
    platform.truncate_file = traced_truncate;
    platform.close_file = traced_close;
    platform.sync_file = traced_sync;
    platform.sync_directory = traced_sync_directory;
    platform.rename_file = traced_rename;
    platform.replace_file = traced_replace;
    platform.remove_file = traced_remove;
    platform.map_file = no_map;
    size_t last_begins = 0;
    for (const Step& s : c.traced) {
      last_begins = t.ops.size();
      run_step(s, false);
    }
    const size_t traced_ops = t.ops.size();
    platform = plain;
    platform.sync_file = no_sync;
    platform.sync_directory = no_sync_directory;
    tracer = nullptr;

    // The undisturbed board runs on to the next call.
    const Files after_traced = files_of(board());
    run_step(c.next, true);
    const std::string want = board_summary(board());

    // The next call's last-user file as the BBS writes it.
    Outcome out;
    std::set<size_t> seen;
    std::mt19937 rng(20240314);
    const std::string cut_dir = dir_.file("cut");
    for (size_t cut = last_begins; cut <= traced_ops; ++cut) {
      Disk durable;
      std::vector<size_t> pending;
      at_cut(start, start_ids, t.ops, cut, &durable, &pending);
      std::vector<std::vector<size_t> > subsets;
      subsets.push_back(pending);                           // all kept: a killed run
      for (size_t keep = 0; keep < pending.size(); ++keep)  // a suffix lost
        subsets.emplace_back(pending.begin(), pending.begin() + static_cast<long>(keep));
      // Few enough for every subset; otherwise a seeded sample of them.
      if (pending.size() <= every_subset_up_to) {
        for (uint32_t bits = 1; bits + 1 < (1u << pending.size()); ++bits) {
          std::vector<size_t> some;
          for (size_t i = 0; i < pending.size(); ++i)
            if (bits & (1u << i)) some.push_back(pending[i]);
          subsets.push_back(some);
        }
      }
      for (int r = 0; r < random_subsets && pending.size() > every_subset_up_to; ++r) {
        std::vector<size_t> some;
        for (size_t p : pending)
          if (rng() & 1) some.push_back(p);
        subsets.push_back(some);
      }
      for (const std::vector<size_t>& kept : subsets) {
        Files files = disk_files(durable, t.ops, kept);
        std::string key;
        for (const auto& [name, bytes] : files)
          key += name + '\0' + std::to_string(std::hash<std::string>{}(bytes)) + '\0';
        if (!seen.insert(std::hash<std::string>{}(key)).second) continue;
        ++out.states;
        in(dir_.path);
        put_files(cut_dir, files);
        in(cut_dir);
        run_step(c.traced.back(), false);  // the cut run again, as its node's batch file starts it
        run_step(c.next, true);
        const std::string got = board_summary(cut_dir);
        if (got != want) {
          ++out.defects;
          if (out.shown.size() < 3) {
            std::ostringstream m;
            m << c.what << ": cut at change " << cut - last_begins << " of " << traced_ops - last_begins
              << ", " << kept.size() << " of " << pending.size() << " pending kept:\n      "
              << first_difference(want, got) << "\n      pending:";
            for (size_t p : pending)
              m << " " << (std::count(kept.begin(), kept.end(), p) ? "+" : "-") << show_op(t.ops[p]);
            out.shown.push_back(m.str());
          }
        }
      }
    }
    (void)after_traced;
    in(dir_.path);
    fs::remove_all(board());
    fs::remove_all(cut_dir);
    return out;
  }
};

const UserRecord alice1 = caller("Alice Able", 6, 14, 9, 0, 25);
const UserRecord bob = caller("Bob Newcomer", 1, 14, 9, 50, 15);
const UserRecord carol = caller("Carol Quick", 40, 14, 11, 5, 10);
const UserRecord dan = caller("Dan Late", 3, 15, 8, 40, 20);
const UserRecord erin = caller("Erin Early", 8, 15, 9, 10, 10);

std::vector<Case> cases() {
  const std::vector<Step> day1 = {{14, 9, 30, 1, alice1}, {14, 10, 10, 2, bob}};
  const Step call1{14, 11, 30, 1, carol};
  const Step maint{15, 0, 5, 0, {}};
  const Step first_of_day{15, 9, 0, 2, dan};
  const Step later_call{15, 9, 30, 1, erin};
  return {
      {"a call", day1, {call1}, {14, 12, 0, 2, caller("Dan Late", 3, 14, 11, 40, 20)}},
      {"the nightly run", day1, {maint}, later_call},
      {"a new day's first call", day1, {first_of_day}, later_call},
      {"a call after a call",
       {day1[0]},
       {day1[1], call1},
       {14, 12, 0, 2, caller("Dan Late", 3, 14, 11, 40, 20)}},
      {"the nightly run after a call", day1, {call1, maint}, later_call},
      {"a new day's first call after a call", day1, {call1, first_of_day}, later_call},
      {"a call after the nightly run", day1, {maint, first_of_day}, later_call},
      {"a call after a new day's first call",
       day1,
       {first_of_day, later_call},
       {15, 10, 0, 2, caller("Fay Final", 2, 15, 9, 40, 5)}},
  };
}

TEST_F(PowerCut, EveryStateADiskMayHoldAfterACut) {
#ifdef TARVEX_SANITIZED
  const size_t every_subset_up_to = 6;
  const int random_subsets = 16;
#else
  const size_t every_subset_up_to = 8;
  const int random_subsets = 64;
#endif
  int states = 0, defects = 0;
  for (const Case& c : cases()) {
    const Outcome o = run_case(c, every_subset_up_to, random_subsets);
    std::printf("power cut, %s: %d states, %d with a defect\n", c.what, o.states, o.defects);
    for (const std::string& m : o.shown) ADD_FAILURE() << m;
    states += o.states;
    defects += o.defects;
  }
  std::printf("power cut: %d states in all, %d with a defect\n", states, defects);
  EXPECT_GT(states, 100);  // the trace and the rebuilding worked
  EXPECT_EQ(defects, 0);
}

// A file call that fails inside a step leaves the work to the next run: the same run again, then the next
// call, give the board that saw no error.
TEST_F(PowerCut, EveryFileCallFailingInTurnLeavesTheWorkToTheNextRun) {
  int runs = 0, defects = 0;
  for (const Case& c : cases()) {
    if (c.traced.size() > 1) continue;  // the runs before the last see no error
    const Outcome o = run_errors(c);
    std::printf("i/o error, %s: %d runs, %d with a defect\n", c.what, o.states, o.defects);
    for (const std::string& m : o.shown) ADD_FAILURE() << m;
    runs += o.states;
    defects += o.defects;
  }
  EXPECT_GT(runs, 100);
  EXPECT_EQ(defects, 0);
}

#endif

}  // namespace
}  // namespace tarvex::test
