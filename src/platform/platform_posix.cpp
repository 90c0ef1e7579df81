// POSIX side of the platform seam.
//
// DOS sharing modes are rebuilt from open-file-description locks
// (F_OFD_SETLK) on bytes far beyond any real end of file.  Classic POSIX
// record locks cannot do it: they belong to the process, so two opens in one
// process never conflict, and closing any descriptor of the file drops every
// lock the process holds on it.  OFD locks belong to the open itself.
//
// Two lock bytes stand for the two kinds of access.  An open with read (or
// write) access holds a shared lock on the read (or write) byte; an open that
// denies reading (or writing) holds an exclusive lock on that byte instead.
// So a deny-all open refuses and is refused by every other open, a
// deny-write open refuses every other writer but admits deny-none readers,
// and deny-none readers admit each other.  Locks never wait.
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <setjmp.h>
#include <signal.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/local_time.h"
#include "platform/platform.h"

namespace tarvex {
namespace {

constexpr off_t lock_base = static_cast<off_t>(0x7fff'fff0'0000'0000LL);
constexpr off_t read_byte = lock_base;
constexpr off_t write_byte = lock_base + 1;

bool set_lock(int fd, off_t at, short type, off_t bytes = 1) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = bytes;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

OpenError last_open_error = OpenError::none;

// What an open's own fstat saw, for a size or time asked for before
// anything else is done with the descriptor: the answer a new fstat would
// give, as nothing this process did with the file since could tell the two
// apart.  Any other call on the descriptor, and any wait, forgets it.
struct Opened {
  bool known = false;
  off_t size = 0;
  struct timespec mtime = {};
};
constexpr int opened_count = 64;
Opened opened[opened_count];

const Opened* opened_of(int fd) {
  return fd >= 0 && fd < opened_count && opened[fd].known ? &opened[fd] : nullptr;
}

inline void touched(int fd) {
  if (fd >= 0 && fd < opened_count) opened[fd].known = false;
}

OpenError posix_open_error() { return last_open_error; }

bool last_open_narrowed = false;
bool posix_open_narrowed() { return last_open_narrowed; }
int last_errno = 0;

const char* posix_error_text() { return std::strerror(last_errno); }

int open_failed(OpenError why) {
  last_open_error = why;
  last_errno = errno;
  return -1;
}

bool is_denied(int e) { return e == EACCES || e == EPERM || e == EROFS; }

int posix_open(const char* path, unsigned flags, Share share) {
  const bool rd = flags & open_read;
  const bool wr = flags & (open_write | open_append);
  // Exclusive locks need a writable descriptor and shared ones a readable
  // one, so writers always open read-write.
  // A reader that denies others tries for read-write first, for the same
  // reason, and settles for read-only.
  // O_NONBLOCK: a FIFO's open would otherwise wait for a writer.  It stays
  // on: only regular files are kept, and their reads and writes ignore it
  // (the locks are taken with F_OFD_SETLK, which never waits either way).
  int oflags = O_CLOEXEC | O_NONBLOCK;
  if (flags & open_create) oflags |= O_CREAT;
  if (flags & open_append) oflags |= O_APPEND;
  if (flags & open_new) oflags |= O_CREAT | O_EXCL;
  if (flags & open_no_link) oflags |= O_NOFOLLOW;
  const mode_t create_mode = (flags & open_private) ? 0660 : 0666;
  int fd = -1;
  bool can_x = false;  // the descriptor is writable
  if (wr || share != Share::deny_none) {
    fd = ::open(path, oflags | O_RDWR, create_mode);
    can_x = fd >= 0;
  }
  if (fd < 0 && !wr) fd = ::open(path, oflags | O_RDONLY, create_mode);
  touched(fd);
  if (fd < 0 && errno == ELOOP && (flags & open_no_link)) return open_failed(OpenError::link);
  if (fd < 0) {
    // A socket refuses every open with ENXIO.
    if (errno == ENXIO) return open_failed(OpenError::not_regular);
    if (is_denied(errno)) return open_failed(OpenError::denied);
    if (errno == EIO || errno == ENOSPC || errno == EDQUOT || errno == ENFILE || errno == EMFILE ||
        errno == ENOMEM)
      return open_failed(OpenError::io);
    return open_failed(errno == ENOENT || errno == ENOTDIR ? OpenError::missing : OpenError::other);
  }
  // A directory never opens writable (EISDIR above); read-only it would.
  // Anything else that is not a regular file (a FIFO, a device) would block
  // a read or never end one: it is refused before any lock or truncation.
  struct stat st = {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool dir = S_ISDIR(st.st_mode);
    ::close(fd);
    errno = dir ? EISDIR : EINVAL;
    return open_failed(dir ? OpenError::other : OpenError::not_regular);
  }
  const bool deny_read = share == Share::deny_all;
  const bool deny_write = share != Share::deny_none;
  bool ok = true;
  // A read-only descriptor of a file we may not write cannot take an
  // exclusive lock; nobody else can write such a file either, so the
  // shared lock is all there is to hold.
  const bool lock_read = deny_read || rd, lock_write = deny_write || wr;
  const short read_type = deny_read && can_x ? F_WRLCK : F_RDLCK;
  const short write_type = deny_write && can_x ? F_WRLCK : F_RDLCK;
  if (lock_read && lock_write && read_type == write_type) {
    // The two bytes are neighbours: one lock over both is the same pair.
    ok = set_lock(fd, read_byte, read_type, 2);
  } else {
    if (lock_read) ok = ok && set_lock(fd, read_byte, read_type);
    if (lock_write) ok = ok && set_lock(fd, write_byte, write_type);
  }
  if (!ok) {
    ::close(fd);
    errno = EACCES;
    return open_failed(OpenError::sharing);
  }
  if ((flags & open_truncate) && ftruncate(fd, 0) != 0) {
    ::close(fd);
    return open_failed(OpenError::other);
  }
  // Others lose their rights on a file of callers' records; the owner and
  // the group (the BBS and cron) keep theirs.  Only the owner may do it: a
  // run of another group member leaves the file as it is.
  last_open_narrowed =
      (flags & open_private) && (st.st_mode & 0007) != 0 && fchmod(fd, st.st_mode & 07770) == 0;
  last_open_error = OpenError::none;
  if (!(flags & open_truncate) && fd < opened_count) opened[fd] = {true, st.st_size, st.st_mtim};
  return fd;
}

// One read: a short count is the end of the file or the bytes before an
// error, which the caller's next read then meets.  Reading on to the end
// here would swallow that error.
int64_t posix_read(int fd, void* buf, uint64_t n) {
  touched(fd);
  for (;;) {
    ssize_t r = ::read(fd, buf, n);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

int64_t posix_write(int fd, const void* buf, uint64_t n) {
  touched(fd);
  uint64_t done = 0;
  while (done < n) {
    ssize_t r = ::write(fd, static_cast<const char*>(buf) + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return done ? static_cast<int64_t>(done) : -1;
    done += static_cast<uint64_t>(r);
  }
  return static_cast<int64_t>(done);
}

int64_t posix_seek(int fd, int64_t pos) {
  touched(fd);
  return lseek(fd, pos, SEEK_SET);
}

int64_t posix_size(int fd) {
  if (const Opened* o = opened_of(fd)) return o->size;
  struct stat st;
  return fstat(fd, &st) == 0 ? st.st_size : -1;
}

bool posix_mtime(int fd, FileTime* out) {
  struct timespec t;
  if (const Opened* o = opened_of(fd)) {
    t = o->mtime;
  } else {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    t = st.st_mtim;
  }
  out->sec = t.tv_sec;
  out->nsec = t.tv_nsec;
  return true;
}

int posix_close(int fd) {
  touched(fd);
  return ::close(fd);
}

int posix_truncate(int fd, int64_t size) {
  touched(fd);
  while (ftruncate(fd, static_cast<off_t>(size)) != 0)
    if (errno != EINTR) return -1;
  return 0;
}

// The data and the size; the times need not survive a power cut.
int posix_sync(int fd) {
  touched(fd);
  while (fdatasync(fd) != 0)
    if (errno != EINTR) return -1;
  return 0;
}

bool posix_exists(const char* path) { return ::access(path, F_OK) == 0; }
bool posix_writable(const char* path) {
  if (::access(path, W_OK) == 0) return true;
  last_errno = errno;
  return false;
}

bool posix_rename(const char* from, const char* to) {
  // link + unlink refuses an existing target, unlike rename(2).
  if (::link(from, to) != 0) return false;
  if (::unlink(from) != 0) {
    ::unlink(to);
    return false;
  }
  return true;
}

bool posix_remove(const char* path) { return ::unlink(path) == 0; }

// A mapped page that the file no longer reaches raises SIGBUS when it is
// touched: the file shrank after file_size confirmed it.  A fault inside
// the view that posix_read_view is reading jumps back there (siglongjmp,
// which a signal handler may call, unlike mmap or sysconf), which counts
// it and says the view was lost; the reader's frames it leaves hold
// nothing to destroy.  A fault anywhere else goes to the handler there
// was.  One view at a time is mapped; its bounds, set before it is read,
// are all the handler looks at.
volatile sig_atomic_t map_count = 0;
char* volatile view_start = nullptr;
volatile size_t view_size = 0;
volatile sig_atomic_t view_reading = 0;
sigjmp_buf view_lost;
struct sigaction old_bus_action;
bool bus_handler_set = false;

void bus_handler(int sig, siginfo_t* info, void* context) {
  const char* at = static_cast<const char*>(info->si_addr);
  const char* start = view_start;
  if (view_reading && start && at >= start && at < start + view_size) {
    view_reading = 0;
    siglongjmp(view_lost, 1);
  }
  // Not ours: returning with the old action back faults again into it.
  sigaction(SIGBUS, &old_bus_action, nullptr);
  if (!(old_bus_action.sa_flags & SA_SIGINFO) && old_bus_action.sa_handler != SIG_DFL &&
      old_bus_action.sa_handler != SIG_IGN)
    old_bus_action.sa_handler(sig);
  else if ((old_bus_action.sa_flags & SA_SIGINFO) && old_bus_action.sa_sigaction)
    old_bus_action.sa_sigaction(sig, info, context);
}

// The signal mask is not saved: the handler runs with SA_NODEFER and an
// empty sa_mask, so the mask it jumps from is the mask of the read, and a
// view costs no system call for it.
bool posix_read_view(void (*read)(void* context), void* context) {
  if (sigsetjmp(view_lost, 0) != 0) {
    map_count = map_count + 1;
    return false;
  }
  view_reading = 1;
  read(context);
  view_reading = 0;
  return true;
}

const void* posix_map(int fd, int64_t offset, uint64_t size) {
  touched(fd);
  if (size == 0 || offset < 0 || offset % map_granularity != 0 || view_start) return nullptr;
  if (!bus_handler_set) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = bus_handler;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGBUS, &sa, &old_bus_action) != 0) return nullptr;
    bus_handler_set = true;
  }
  int flags = MAP_SHARED;
#if defined(MAP_POPULATE)
  // The whole view is read at once: one fault for it rather than one per
  // few pages.
  flags |= MAP_POPULATE;
#endif
  void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ, flags, fd, static_cast<off_t>(offset));
  if (p == MAP_FAILED) return nullptr;
  view_size = static_cast<size_t>(size);
  view_start = static_cast<char*>(p);
  return p;
}

void posix_unmap(const void* at, uint64_t size) {
  if (!at) return;
  view_start = nullptr;
  view_size = 0;
  munmap(const_cast<void*>(at), static_cast<size_t>(size));
}

uint64_t posix_map_faults() { return static_cast<uint64_t>(map_count); }

uint64_t posix_clock_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// The umask of the run, read when the platform is made: a new file's mode
// passes through it, and only a mode it would cut needs a chmod after.
mode_t run_umask = 022;

int posix_create_temp(const char* target, const char* like, char* out, uint64_t size) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static uint64_t count = 0;
  static const uint64_t pid = static_cast<uint64_t>(getpid());
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t seed =
      (pid << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 20);
  struct stat st;
  const bool there = like && ::lstat(like, &st) == 0;
  if (there && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return open_failed(OpenError::not_regular);
  }
  const mode_t mode = there && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : 0644;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = std::string(target) + ".";
    uint64_t v = (seed += 0x9E3779B97F4A7C15ULL * ++count);
    for (int i = 0; i < 6; ++i, v /= 62) path.push_back(letters[v % 62]);
    if (path.size() + 1 > size) return open_failed(OpenError::other);
    std::memcpy(out, path.c_str(), path.size() + 1);
    // O_EXCL: never an existing file, nor the target of a link planted
    // under the name.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0 && is_denied(errno)) return open_failed(OpenError::denied);
    if (fd < 0)
      return open_failed(errno == ENOENT || errno == ENOTDIR ? OpenError::missing : OpenError::other);
    touched(fd);
    // The set-id and sticky bits never come through open.
    if ((mode & (07000 | run_umask)) != 0 && fchmod(fd, mode) != 0) {
      ::close(fd);
      ::unlink(path.c_str());
      return open_failed(OpenError::other);
    }
    last_open_error = OpenError::none;
    return fd;
  }
  return open_failed(OpenError::other);
}

// rename(2) swaps the name over in one step and replaces a link itself.
OpenError posix_replace(const char* from, const char* to) {
  if (::rename(from, to) == 0) return OpenError::none;
  return errno == ENOENT || errno == ENOTDIR ? OpenError::missing : OpenError::other;
}

bool posix_sync_directory(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && fsync(fd) != 0) ok = errno == EINTR;
  ::close(fd);
  return ok;
}

bool posix_list_directory(const char* path, void (*each)(const char* name, void* context), void* context) {
  DIR* d = ::opendir(path);
  if (!d) return false;
  while (const struct dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) each(e->d_name, context);
  ::closedir(d);
  return true;
}

// MemAvailable counts the page cache the kernel would give up, which is what
// an allocation can really get; free pages alone understate it badly.
uint64_t posix_free_memory() {
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    unsigned long long kb = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f))
      found = std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1;
    std::fclose(f);
    if (found) return static_cast<uint64_t>(kb) * 1024u;
  }
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

void posix_sleep_ms(uint32_t ms) {
  for (Opened& o : opened) o.known = false;
  std::fflush(stdout);
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// TARVEX_NOW="YYYY-MM-DD HH:MM:SS" sets the local clock to that moment at
// the first reading; it then runs on at the real rate.  Used to replay a
// day on a test system without touching the machine's clock.  Its seconds
// tick a whole second after the first reading, wherever that fell within a
// second of the real clock, so that a short run reads the same moments on
// every machine.
bool fake_now(time_t* out) {
  static int state = -1;  // -1 unknown, 0 off, 1 on
  static time_t want = 0;
  static struct timespec start;
  if (state < 0) {
    state = 0;
    struct tm tm;
    if (parse_local_moment(std::getenv("TARVEX_NOW"), &tm)) {
      want = mktime(&tm);
      if (want != static_cast<time_t>(-1) && clock_gettime(CLOCK_MONOTONIC, &start) == 0) state = 1;
    }
  }
  if (state != 1) return false;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  *out = want + (now.tv_sec - start.tv_sec) - (now.tv_nsec < start.tv_nsec ? 1 : 0);
  return true;
}

void posix_local_time(LocalTime* out) {
  time_t now;
  if (!fake_now(&now)) now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  *out = local_time_from_tm(tm);
}

void posix_program_path(const char* argv0, char* out, uint64_t size) {
  if (size == 0) return;
  out[0] = '\0';
  ssize_t n = readlink("/proc/self/exe", out, size - 1);
  if (n > 0) {
    out[n] = '\0';
    return;
  }
  if (argv0) {
    std::strncpy(out, argv0, size - 1);
    out[size - 1] = '\0';
  }
}

// Standard output is pushed out at once only to a terminal, where someone
// watches the progress counters.  To a file or pipe it goes out in large
// writes: a scan of a million users updates its counter 31250 times.  It is
// still pushed out before anything goes to standard error, before every
// wait and at the end, so the order and timing a reader sees are kept.
// Asked once for each of streams 1 and 2, whoever asks.
bool is_terminal(int stream) {
  static int known[3] = {-1, -1, -1};
  const int fd = stream == 2 ? 2 : 1;
  if (known[fd] < 0) known[fd] = isatty(fd) == 1 ? 1 : 0;
  return known[fd] == 1;
}

bool stdout_is_terminal() { return is_terminal(1); }

void posix_console_write(int stream, const void* buf, uint64_t n) {
  if (stream == 2) {
    std::fflush(stdout);
    std::fwrite(buf, 1, n, stderr);
    std::fflush(stderr);
    return;
  }
  std::fwrite(buf, 1, n, stdout);
  if (stdout_is_terminal()) std::fflush(stdout);
}

// A terminal shows UTF-8 when the locale the environment names (LC_ALL,
// LC_CTYPE, LANG, as the C library resolves them) uses it.  Asked through a
// locale object of its own, so the program's own locale stays "C".
bool locale_is_utf8() {
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return false;
  const char* set = nl_langinfo_l(CODESET, loc);
  const bool utf8 = set && (strcasecmp(set, "UTF-8") == 0 || strcasecmp(set, "utf8") == 0);
  freelocale(loc);
  return utf8;
}

ConsoleText posix_console_text(int stream) {
  static int known[3] = {-1, -1, -1};
  const int fd = stream == 2 ? 2 : 1;
  if (known[fd] < 0) known[fd] = is_terminal(fd) && locale_is_utf8() ? 1 : 0;
  return known[fd] ? ConsoleText::utf8 : ConsoleText::bytes;
}

bool posix_console_is_terminal(int stream) { return is_terminal(stream); }

// Never called: no POSIX stream is a UTF-16 console.
void posix_console_write_utf16(int, const char16_t*, uint64_t) {}

bool posix_current_directory(char* out, uint64_t size) {
  if (size == 0) return false;
  return getcwd(out, size) != nullptr;
}

}  // namespace

void native_arguments(int*, char***) {}

Platform native_platform() {
#if defined(__GLIBC__)
  // A run lasts milliseconds.  Memory it frees is not worth handing back
  // to the system piece by piece: at the exit the cached usage files of
  // 255 nodes, freed in turn, would cost a system call each.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
  run_umask = ::umask(022);
  ::umask(run_umask);
  Platform p;
  p.open_file = posix_open;
  p.open_error = posix_open_error;
  p.open_narrowed = posix_open_narrowed;
  p.error_text = posix_error_text;
  p.read_file = posix_read;
  p.write_file = posix_write;
  p.seek_file = posix_seek;
  p.file_size = posix_size;
  p.file_mtime = posix_mtime;
  p.close_file = posix_close;
  p.truncate_file = posix_truncate;
  p.sync_file = posix_sync;
  p.path_exists = posix_exists;
  p.path_writable = posix_writable;
  p.rename_file = posix_rename;
  p.remove_file = posix_remove;
  p.map_file = posix_map;
  p.unmap_file = posix_unmap;
  p.map_faults = posix_map_faults;
  p.read_view = posix_read_view;
  p.create_temp = posix_create_temp;
  p.replace_file = posix_replace;
  p.sync_directory = posix_sync_directory;
  p.list_directory = posix_list_directory;
  p.free_memory = posix_free_memory;
  p.sleep_ms = posix_sleep_ms;
  p.local_time = posix_local_time;
  p.clock_ms = posix_clock_ms;
  p.program_path = posix_program_path;
  p.console_write = posix_console_write;
  p.console_text = posix_console_text;
  p.console_is_terminal = posix_console_is_terminal;
  p.console_write_utf16 = posix_console_write_utf16;
  p.current_directory = posix_current_directory;
  p.console_on = true;
  p.slice_mode = 0;
  return p;
}

Platform platform = native_platform();

}  // namespace tarvex
