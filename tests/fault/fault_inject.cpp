// Preloaded into the program by the fault-injection tests: makes the k-th
// file call (open, read, write, pwrite, close, link, unlink, rename,
// ftruncate, fsync, fdatasync) fail with a chosen errno, or kills the
// program there.  Calls on standard input, output and error are not
// counted.
//
//   TARVEX_FAULT="K,ERRNO"      fail call number K (1-based); K 0 fails none
//   TARVEX_FAULT="K,kill"       SIGKILL at call K, before it is made
//   TARVEX_FAULT="K,ERRNO,half" the same, but when call K is a write of more
//                               than one byte it writes the first half and
//                               says so, and the next call, when it is a
//                               write on the same file, fails: a disk that
//                               filled up half way
//   TARVEX_FAULT_REPORT=FILE    at exit: "<calls> <failed-op> <failed-path>"
//   TARVEX_FAULT_EXE=PATH       count only in the process running PATH
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long fault_at = 0;
int fault_errno = EIO;
long calls = 0;
bool active = false;
bool half = false;
bool kill_at = false;
int half_fd = -1;  // the file whose next write fails
char failed_op[16] = "-";
char failed_path[512] = "-";
char fd_path[1024][256];

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void remember(int fd, const char* path) {
  if (fd >= 0 && fd < 1024) {
    std::strncpy(fd_path[fd], path ? path : "?", sizeof fd_path[fd] - 1);
    fd_path[fd][sizeof fd_path[fd] - 1] = '\0';
  }
}

const char* path_of(int fd) { return fd >= 0 && fd < 1024 && fd_path[fd][0] ? fd_path[fd] : "?"; }

// True when this call is the one to fail.
bool hit(const char* op, const char* path) {
  if (!active) return false;
  ++calls;
  if (calls != fault_at) return false;
  if (kill_at) raise(SIGKILL);
  std::snprintf(failed_op, sizeof failed_op, "%s", op);
  std::snprintf(failed_path, sizeof failed_path, "%s", path ? path : "?");
  errno = fault_errno;
  return true;
}

__attribute__((constructor)) void start() {
  // A launcher between the test and the program (valgrind and its shell
  // script) inherits the preload too; only the program's calls count.
  if (const char* only = std::getenv("TARVEX_FAULT_EXE")) {
    char self[PATH_MAX], want[PATH_MAX];
    if (!realpath("/proc/self/exe", self) || !realpath(only, want) || std::strcmp(self, want) != 0) return;
  }
  const char* setting = std::getenv("TARVEX_FAULT");
  if (setting) {
    fault_at = std::strtol(setting, nullptr, 10);
    const char* comma = std::strchr(setting, ',');
    if (comma) fault_errno = static_cast<int>(std::strtol(comma + 1, nullptr, 10));
    half = comma && std::strstr(comma, ",half") != nullptr;
    kill_at = comma && std::strncmp(comma + 1, "kill", 4) == 0;
  }
  active = true;
}

__attribute__((destructor)) void finish() {
  active = false;
  const char* report = std::getenv("TARVEX_FAULT_REPORT");
  if (!report) return;
  auto ropen = real<int (*)(const char*, int, ...)>("open");
  int fd = ropen(report, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  char line[1024];
  int n = std::snprintf(line, sizeof line, "%ld %s %s\n", calls, failed_op, failed_path);
  auto rwrite = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (n > 0) rwrite(fd, line, static_cast<size_t>(n));
  auto rclose = real<int (*)(int)>("close");
  rclose(fd);
}

int do_open(const char* name, int dirfd, bool at, const char* path, int flags, mode_t mode) {
  if (hit("open", path)) return -1;
  int fd;
  if (at)
    fd = real<int (*)(int, const char*, int, ...)>(name)(dirfd, path, flags, mode);
  else
    fd = real<int (*)(const char*, int, ...)>(name)(path, flags, mode);
  remember(fd, path);
  return fd;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = static_cast<mode_t>(va_arg(ap, int));
  va_end(ap);
  return do_open("open", 0, false, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = static_cast<mode_t>(va_arg(ap, int));
  va_end(ap);
  return do_open("open64", 0, false, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = static_cast<mode_t>(va_arg(ap, int));
  va_end(ap);
  return do_open("openat", dirfd, true, path, flags, mode);
}

ssize_t read(int fd, void* buf, size_t n) {
  if (fd > 2 && hit("read", path_of(fd))) return -1;
  return real<ssize_t (*)(int, void*, size_t)>("read")(fd, buf, n);
}

ssize_t write(int fd, const void* buf, size_t n) {
  auto rwrite = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd <= 2) return rwrite(fd, buf, n);
  const bool second_half = half_fd >= 0 && half_fd == fd && active && calls == fault_at;
  half_fd = -1;
  if (second_half) {
    ++calls;
    errno = fault_errno;
    return -1;
  }
  if (!hit("write", path_of(fd))) return rwrite(fd, buf, n);
  if (!half || n < 2) return -1;
  half_fd = fd;
  return rwrite(fd, buf, n / 2);
}

int close(int fd) {
  if (fd > 2 && hit("close", path_of(fd))) {
    // The descriptor is gone all the same, as after a real failed close.
    real<int (*)(int)>("close")(fd);
    errno = fault_errno;
    return -1;
  }
  return real<int (*)(int)>("close")(fd);
}

int ftruncate(int fd, off_t len) {
  if (hit("ftruncate", path_of(fd))) return -1;
  return real<int (*)(int, off_t)>("ftruncate")(fd, len);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  if (fd > 2 && hit("pwrite", path_of(fd))) return -1;
  return real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, buf, n, at);
}

int fsync(int fd) {
  if (hit("fsync", path_of(fd))) return -1;
  return real<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  if (hit("fdatasync", path_of(fd))) return -1;
  return real<int (*)(int)>("fdatasync")(fd);
}

int link(const char* from, const char* to) {
  if (hit("link", from)) return -1;
  return real<int (*)(const char*, const char*)>("link")(from, to);
}

int unlink(const char* path) {
  if (hit("unlink", path)) return -1;
  return real<int (*)(const char*)>("unlink")(path);
}

int rename(const char* from, const char* to) {
  if (hit("rename", from)) return -1;
  return real<int (*)(const char*, const char*)>("rename")(from, to);
}

}  // extern "C"
