// A second process for the sharing tests: opens one file the way the
// program would and says whether the open was let through.
//
//   tarvex_open_probe PATH MODE SHARE          exit code 0 opened, 1 refused
//   tarvex_open_probe PATH MODE SHARE SECONDS [TRY]  writes "1" (opened) or
//       "0" to standard output, then holds the file for SECONDS, or with 0
//       until standard input ends; with TRY seconds (not 0) a refused open
//       is tried again every millisecond for that long first
//
//   tarvex_open_probe PATH watch SECONDS OLD NEW
//       reads PATH whole, over and over for SECONDS, as a BBS shows a display
//       file (plain reads, no sharing lock of its own), and writes
//       "reads R torn T missing M refused F": T reads were neither the
//       bytes of file OLD nor those of NEW, M found no file, F were refused
//       by the sharing of another open (Windows)
//
// SHARE is none, write or all; bad arguments end with exit code 2.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/stream.h"

namespace {

bool read_whole(const char* path, std::string* out) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  out->clear();
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out->append(buf, n);
  std::fclose(f);
  return true;
}

int watch(const char* path, long seconds, const char* old_file, const char* new_file) {
  std::string old_bytes, new_bytes, got;
  if (!read_whole(old_file, &old_bytes) || !read_whole(new_file, &new_bytes)) return 2;
  long reads = 0, torn = 0, missing = 0, refused = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    ++reads;
    errno = 0;
    if (!read_whole(path, &got))
      ++(errno == ENOENT ? missing : refused);
    else if (got != old_bytes && got != new_bytes)
      ++torn;
  }
  std::printf("reads %ld torn %ld missing %ld refused %ld\n", reads, torn, missing, refused);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tarvex::native_arguments(&argc, &argv);
  if (argc == 6 && std::strcmp(argv[2], "watch") == 0)
    return watch(argv[1], std::strtol(argv[3], nullptr, 10), argv[4], argv[5]);
  if (argc < 4 || argc > 6) return 2;
  tarvex::Share share;
  if (std::strcmp(argv[3], "none") == 0)
    share = tarvex::Share::deny_none;
  else if (std::strcmp(argv[3], "write") == 0)
    share = tarvex::Share::deny_write;
  else if (std::strcmp(argv[3], "all") == 0)
    share = tarvex::Share::deny_all;
  else
    return 2;
  tarvex::Stream* s = tarvex::stream_open(argv[1], argv[2], share);
  if (argc == 6) {
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::seconds(std::strtol(argv[5], nullptr, 10));
    while (!s && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      s = tarvex::stream_open(argv[1], argv[2], share);
    }
  }
  if (argc >= 5) {
    std::fputs(s ? "1" : "0", stdout);
    std::fflush(stdout);
    const long seconds = std::strtol(argv[4], nullptr, 10);
    if (seconds > 0) {
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
    } else {
      while (std::fgetc(stdin) != EOF) {
      }
    }
  }
  if (!s) return 1;
  tarvex::stream_close(s);
  return 0;
}
