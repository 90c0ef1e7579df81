// tarvex-peak-rss OUT PROGRAM [ARG]...: runs PROGRAM and writes its peak
// resident memory (KiB) to OUT.  A child started straight from the bench
// would report the bench's own memory: a process's peak counts the memory
// it had before its exec, and the bench holds copies of whole boards.  This
// launcher is small, so what it reports is the program's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const pid_t pid = fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) return 126;
  FILE* out = std::fopen(argv[1], "w");
  if (!out) return 126;
  std::fprintf(out, "%ld\n", usage.ru_maxrss);
  std::fclose(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}
