// Console output in the terminal's character set: the built program on a
// pseudo-terminal shows its code page 437 frame and bullets in UTF-8 when the
// locale is UTF-8, and the bytes as they are under another locale or into a
// pipe, for each of its two streams on its own.
#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "test_support.h"

namespace tarvex {
namespace {

using test::Bytes;

enum class Sink { terminal, pipe };

struct Outputs {
  Bytes terminal;  // everything written to the pseudo-terminal
  Bytes out_pipe;  // standard output, when it went to a pipe
  Bytes err_pipe;  // standard error, when it went to a pipe
  int exit_code = -1;
};

// Reads what is there; false at the end (EOF, or EIO once the terminal's
// last writer is gone).
bool drain(int fd, Bytes* into) {
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) {
    into->append(buf, static_cast<size_t>(n));
    return true;
  }
  return n < 0 && errno == EINTR;
}

// Runs the built program in `dir` with its streams on a raw
// pseudo-terminal or on pipes, and LANG set to `lang` (LC_ALL and LC_CTYPE
// removed, so that LANG decides).
Outputs run_on(const std::string& dir, Sink out, Sink err, const char* lang) {
  Outputs r;
  int master = -1, slave = -1;
  termios raw{};
  cfmakeraw(&raw);  // no line-end translation: the bytes are the program's
  if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return r;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return r;
  std::vector<std::string> argv_s = test::program_command(TARVEX_BINARY);
  argv_s.insert(argv_s.end(), {"c", "maint", "user.bbs", "out/"});
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    dup2(out == Sink::terminal ? slave : out_pipe[1], 1);
    dup2(err == Sink::terminal ? slave : err_pipe[1], 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("LANG", lang, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(slave);
  close(out_pipe[1]);
  close(err_pipe[1]);
  pollfd fds[3] = {{master, POLLIN, 0}, {out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  Bytes* into[3] = {&r.terminal, &r.out_pipe, &r.err_pipe};
  int open_count = 3;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (open_count > 0 && std::chrono::steady_clock::now() < deadline) {
    if (poll(fds, 3, 1000) < 0 && errno != EINTR) break;
    for (int i = 0; i < 3; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (!drain(fds[i].fd, into[i])) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  if (open_count > 0) kill(pid, SIGKILL);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  return r;
}

bool has(const Bytes& text, const Bytes& part) { return text.find(part) != Bytes::npos; }

// The banner's top left corner and the bullet of a console line, as code
// page 437 bytes and in UTF-8 (U+250C, U+25A0).
const Bytes corner_raw = "\xDA\xC4\xC4\xC4 Tarvex";
const Bytes corner_utf8 = "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80 Tarvex";
// Standard output's own line, and a control-file error on standard error.
const Bytes reading_raw = "\xFE Reading configuration ...\n";
const Bytes reading_utf8 = "\xE2\x96\xA0 Reading configuration ...\n";
const Bytes error_raw = "\xFE Error, TARVEX.CTL inconsistant!  Line=[2], TokenError=[bogus]\n";
const Bytes error_utf8 = "\xE2\x96\xA0 Error, TARVEX.CTL inconsistant!  Line=[2], TokenError=[bogus]\n";

class ConsoleCharset : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::write_file(dir_.file("tarvex.ctl"), "bbsname Test\r\nbogus 1\r\n"));
    ASSERT_EQ(mkdir(dir_.file("out").c_str(), 0777), 0);
  }
  test::TempDir dir_;
};

TEST_F(ConsoleCharset, UtfEightTerminalShowsTheFrameAndBulletsInUtfEight) {
  Outputs r = run_on(dir_.path, Sink::terminal, Sink::terminal, "C.UTF-8");
  ASSERT_EQ(r.exit_code, 0) << test::show_bytes(r.terminal);
  EXPECT_TRUE(has(r.terminal, corner_utf8)) << test::show_bytes(r.terminal);
  EXPECT_TRUE(has(r.terminal, reading_utf8)) << test::show_bytes(r.terminal);
  EXPECT_TRUE(has(r.terminal, error_utf8)) << test::show_bytes(r.terminal);
  // Nothing of code page 437 is left over: every byte above 0x7F belongs
  // to a well-formed UTF-8 sequence.
  for (size_t i = 0; i < r.terminal.size();) {
    const unsigned char c = static_cast<unsigned char>(r.terminal[i]);
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 0;
    ASSERT_NE(len, 0u) << "byte " << i << ": " << test::show_bytes(r.terminal);
    for (size_t k = 1; k < len; ++k)
      ASSERT_EQ(static_cast<unsigned char>(r.terminal[i + k]) & 0xC0, 0x80) << "byte " << i + k;
    i += len;
  }
}

TEST_F(ConsoleCharset, OtherLocaleOnATerminalGetsTheBytes) {
  Outputs r = run_on(dir_.path, Sink::terminal, Sink::terminal, "C");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_TRUE(has(r.terminal, corner_raw)) << test::show_bytes(r.terminal);
  EXPECT_TRUE(has(r.terminal, reading_raw)) << test::show_bytes(r.terminal);
  EXPECT_TRUE(has(r.terminal, error_raw)) << test::show_bytes(r.terminal);
  EXPECT_FALSE(has(r.terminal, "\xE2\x96\xA0")) << test::show_bytes(r.terminal);
}

TEST_F(ConsoleCharset, EachStreamIsJudgedOnItsOwn) {
  struct Case {
    Sink out, err;
  } cases[] = {{Sink::pipe, Sink::terminal}, {Sink::terminal, Sink::pipe}, {Sink::pipe, Sink::pipe}};
  for (const Case& c : cases) {
    Outputs r = run_on(dir_.path, c.out, c.err, "C.UTF-8");
    ASSERT_EQ(r.exit_code, 0);
    const Bytes& out = c.out == Sink::terminal ? r.terminal : r.out_pipe;
    const Bytes& err = c.err == Sink::terminal ? r.terminal : r.err_pipe;
    const bool out_tty = c.out == Sink::terminal, err_tty = c.err == Sink::terminal;
    EXPECT_TRUE(has(out, out_tty ? corner_utf8 : corner_raw)) << test::show_bytes(out);
    EXPECT_TRUE(has(out, out_tty ? reading_utf8 : reading_raw)) << test::show_bytes(out);
    EXPECT_TRUE(has(err, err_tty ? error_utf8 : error_raw)) << test::show_bytes(err);
    if (!out_tty) {
      EXPECT_FALSE(has(out, "\xE2")) << test::show_bytes(out);
    }
    if (!err_tty) {
      EXPECT_FALSE(has(err, "\xE2")) << test::show_bytes(err);
    }
  }
}

}  // namespace
}  // namespace tarvex

#endif  // _WIN32
