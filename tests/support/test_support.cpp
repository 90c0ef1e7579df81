#include "test_support.h"

#include "config/config_record.h"
#include "io/console.h"
#include "log/log_writer.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tarvex::test {

// Going through u8string makes the library decode the bytes as UTF-8 rather than in the platform's
// narrow encoding.
std::filesystem::path fs_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A file that cannot be opened reads as empty, so a test that must tell the two apart asks
// file_exists or file_size.
Bytes read_file(const std::string& path) {
  std::ifstream in(fs_path(path), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(fs_path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

namespace {
LocalTime fake_time;
void fake_local_time(LocalTime* out) { *out = fake_time; }
}  // namespace

void set_fake_clock(int year, int month, int day, int hour, int minute, int second) {
  fake_time = {};
  // Years are counted from 1900, so 2024 is stored as 124, while the month keeps its number: March
  // stays 3.
  fake_time.year = static_cast<int16_t>(year - 1900);
  fake_time.mon = static_cast<int16_t>(month);
  fake_time.mday = static_cast<int16_t>(day);
  fake_time.hour = static_cast<int16_t>(hour);
  fake_time.min = static_cast<int16_t>(minute);
  fake_time.sec = static_cast<int16_t>(second);
  platform.local_time = fake_local_time;
}

namespace {
const char* share_word(Share share) {
  return share == Share::deny_all ? "all" : share == Share::deny_write ? "write" : "none";
}
}  // namespace

bool opens_in_other_process(const std::string& path, const char* mode, Share share) {
  const char* how = share_word(share);
  RunOptions opt;
  opt.program = TARVEX_OPEN_PROBE;
  opt.timeout_seconds = 60;
  // Every other outcome counts as refused, including a probe that could not be started (127) or
  // ran into the timeout (137).
  return run_program({path, mode, how}, opt).exit_code == 0;
}

std::string show_bytes(const Bytes& b) {
  std::string s;
  char hex[8];
  for (unsigned char c : b) {
    // The backslash is escaped too, so a literal one cannot be mistaken for the start of an
    // escape: a backslash byte shows as \x5C, a newline as \x0A.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      s.push_back(static_cast<char>(c));
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      s += hex;
    }
  }
  return s;
}

#ifndef _WIN32

bool file_exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

int64_t file_size(const std::string& path) {
  struct stat st;
  // -1 keeps a missing file apart from an empty one, whose size is 0.
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

bool set_mtime(const std::string& path, int64_t seconds, long nsec) {
  struct timespec ts[2];
  ts[0].tv_sec = seconds;
  ts[0].tv_nsec = nsec;
  ts[1] = ts[0];
  return utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/tarvex-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  char* made = mkdtemp(buf.data());
  path = made ? made : "";
  if (made) ::chmod(made, 0777);  // tests that drop to another user work here too
}

TempDir::~TempDir() {
  if (path.empty()) return;
  std::error_code ec;
  // The error_code form reports failure without throwing, which matters in a destructor.
  std::filesystem::remove_all(fs_path(path), ec);
}

void InTempDir::SetUp() {
  char buf[4096];
  old_cwd_ = getcwd(buf, sizeof buf) ? buf : "/";
  ASSERT_EQ(chdir(dir_.path.c_str()), 0);
  saved_platform_ = platform;
  // Console output of the code under test goes nowhere unless the test
  // catches it itself: the test program's own output stays readable.
  platform.console_write = [](int, const void*, uint64_t) {};
  platform.console_write_utf16 = [](int, const char16_t*, uint64_t) {};
}

void InTempDir::TearDown() {
  // The log is closed while the test's directory and platform functions are still in place.
  // Leaving the directory comes last, before the dir_ member is destroyed and removes it.
  log_close(&run_log);
  platform = saved_platform_;
  if (chdir(old_cwd_.c_str()) != 0) std::perror("chdir");
}

namespace {

void drain(int fd, Bytes* to) {
  char buf[65536];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) to->append(buf, static_cast<size_t>(n));
}

}  // namespace

int program_start_retries() { return 0; }

#ifdef TARVEX_TEST_EMULATOR
bool emulated() { return true; }

// The machine the build's programs are for (ELF's e_machine); 0: any ELF
// file is taken as the build's.
#if defined(__aarch64__)
constexpr unsigned build_machine = 183;  // EM_AARCH64
#else
constexpr unsigned build_machine = 0;
#endif

std::vector<std::string> program_command(const std::string& program) {
  // An ELF file for the build's machine is the build's own; a script, or a
  // program of this machine (cat, tidy), runs as it is.
  unsigned char head[20] = {};
  std::ifstream in(program, std::ios::binary);
  in.read(reinterpret_cast<char*>(head), sizeof head);
  if (!in || std::memcmp(head,
                         "\x7f"
                         "ELF",
                         4) != 0)
    return {program};
  const unsigned machine = head[18] | (head[19] << 8);  // little-endian, as both machines are
  if (build_machine != 0 && machine != build_machine) return {program};
  std::vector<std::string> words;
  std::istringstream emulator(TARVEX_TEST_EMULATOR);
  for (std::string w; emulator >> w;) words.push_back(w);
  words.push_back(program);
  return words;
}
#else
bool emulated() { return false; }

std::vector<std::string> program_command(const std::string& program) { return {program}; }
#endif

std::string shell_runnable(const std::string& program, const std::string& dir) {
  const std::vector<std::string> command = program_command(program);
  if (command.size() == 1) return program;
  std::string script = "#!/bin/sh\nexec";
  for (const std::string& word : command) script += " '" + word + "'";
  script += " \"$@\"\n";
  const std::string path = dir + "/" + std::filesystem::path(program).filename().string();
  if (!write_file(path, script) || ::chmod(path.c_str(), 0755) != 0) return program;
  return path;
}

RunResult run_program(const std::vector<std::string>& args, const RunOptions& opt) {
  RunResult r;
  std::string program = opt.program.empty() ? std::string(TARVEX_BINARY) : opt.program;
  std::vector<std::string> argv_s;
  if (!opt.as_user.empty()) {
    argv_s = {"setpriv", "--reuid=" + opt.as_user, "--regid=nogroup", "--clear-groups", "--"};
  }
  const std::vector<std::string> command = program_command(program);
  argv_s.insert(argv_s.end(), command.begin(), command.end());
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& x : opt.env) replaced = replaced || x.compare(0, name.size(), name) == 0;
    if (!replaced) env_s.push_back(entry);
  }
  env_s.insert(env_s.end(), opt.env.begin(), opt.env.end());
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // Close-on-exec: a program started meanwhile from another thread must not
  // hold these pipes open.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return r;
  // Spawned, not forked: a forked copy of a test process with many threads
  // can wait forever for a lock another thread held, and copying a
  // sanitizer's large address space for every run is slow.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!opt.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, opt.cwd.c_str());
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    r.exit_code = 127;
    return r;
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  const auto started = std::chrono::steady_clock::now();
  auto deadline = started + std::chrono::seconds(opt.timeout_seconds);
  if (opt.kill_after_ms > 0)
    deadline = std::min(deadline, started + std::chrono::milliseconds(opt.kill_after_ms));
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    int n = poll(fds, 2, static_cast<int>(std::clamp<long long>(left, 0, 200)));
    if (n > 0) {
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        Bytes* to = i == 0 ? &r.out : &r.err;
        char buf[65536];
        ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
        if (got > 0)
          to->append(buf, static_cast<size_t>(got));
        else
          (i == 0 ? out_open : err_open) = false;
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  drain(out_pipe[0], &r.out);
  drain(err_pipe[0], &r.err);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::string copy_program(const std::string& dir) {
  std::string to = dir + "/tarvex";
  std::error_code ec;
  std::filesystem::copy_file(TARVEX_BINARY, to, std::filesystem::copy_options::overwrite_existing, ec);
  ::chmod(to.c_str(), 0755);
  return to;
}

HeldFile hold_file(const std::string& path, const char* mode, Share share, int seconds, int try_seconds) {
  HeldFile h;
  int out_pipe[2], in_pipe[2];
  if (pipe(out_pipe) != 0) return h;
  if (pipe(in_pipe) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return h;
  }
  std::vector<std::string> argv_s = program_command(TARVEX_OPEN_PROBE);
  argv_s.insert(argv_s.end(),
                {path, mode, share_word(share), std::to_string(seconds), std::to_string(try_seconds)});
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    close(in_pipe[1]);
    close(out_pipe[0]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  char said = '0';
  h.opened = pid > 0 && ::read(out_pipe[0], &said, 1) == 1 && said == '1';
  close(out_pipe[0]);
  h.process = pid;
  h.release = in_pipe[1];
  return h;
}

// Closing the pipe comes before the wait, since a probe held until release ends only after that.
// Both fields return to -1, so a second call does nothing.
void release_file(HeldFile* h) {
  if (h->release >= 0) close(static_cast<int>(h->release));
  h->release = -1;
  if (h->process > 0) waitpid(static_cast<pid_t>(h->process), nullptr, 0);
  h->process = -1;
}

#endif  // !_WIN32

}  // namespace tarvex::test
