// A second process for the sharing tests: opens one file the way the
// program would and says whether the open was let through.
//
//   tarvex_open_probe PATH MODE SHARE          exit code 0 opened, 1 refused
//   tarvex_open_probe PATH MODE SHARE SECONDS  writes "1" (opened) or "0" to
//       standard output, then holds the file for SECONDS, or with 0 until
//       standard input ends
//
// SHARE is none, write or all; bad arguments end with exit code 2.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/platform.h"
#include "platform/stream.h"

int main(int argc, char** argv) {
  tarvex::native_arguments(&argc, &argv);
  if (argc != 4 && argc != 5) return 2;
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
  if (argc == 5) {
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
