/*
 * Starts one program in a child process, waits for it and reports its exit code, wall time and
 * peak memory; median condenses repeated measurements. The child sets up its output, directory and
 * environment before execv, while the parent drains the terminal, if there is one, and then reaps
 * the child.
 */
#include "child_process.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace tarvex::bench {

ChildRun run_child(const std::vector<std::string>& argv, const std::string& dir, const char* now,
                   bool terminal, const char* preload) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ChildRun run;
  const auto start = std::chrono::steady_clock::now();
  int master = -1;
  const pid_t pid = terminal ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
  if (pid < 0) return run;
  if (pid == 0) {
    if (!terminal) {
      const int null = open("/dev/null", O_WRONLY);
      if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(126);
    }
    // Comes before execv, which does not search PATH, so a relative program path is resolved
    // inside dir.
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (now)
      setenv("TARVEX_NOW", now, 1);
    else
      unsetenv("TARVEX_NOW");
    if (preload) setenv("LD_PRELOAD", preload, 1);
    execv(args[0], args.data());
    // Reached only when execv fails; _exit keeps the child from flushing stdio buffers copied from
    // the parent.
    _exit(127);
  }
  if (terminal) {
    // Read until the child's side closes (EIO on Linux): a terminal that
    // is not read blocks its writer once its buffer is full.
    char sink[16384];
    for (;;) {
      const ssize_t r = read(master, sink, sizeof sink);
      if (r > 0) continue;
      if (r < 0 && errno == EINTR) continue;
      break;
    }
    close(master);
  }
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) return run;
  const auto end = std::chrono::steady_clock::now();
  run.wall_ms = std::chrono::duration<double, std::milli>(end - start).count();
  run.max_rss_kb = usage.ru_maxrss;
  // A child ended by a signal has no exit code and is reported as -1.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.ok = run.exit_code == 0;
  return run;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  // An even count averages the middle two: 1, 2, 4, 9 gives 3.
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace tarvex::bench
