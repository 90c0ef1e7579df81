// A second process for the sharing tests: opens one file the way the
// program would and says by its exit code whether the open was let through.
//
//   tarvex_open_probe PATH MODE SHARE   (SHARE: none, write or all)
//
// Exit code 0: opened (and closed again); 1: refused; 2: bad arguments.
#include <cstring>

#include "platform/platform.h"
#include "platform/stream.h"

int main(int argc, char** argv) {
  tarvex::native_arguments(&argc, &argv);
  if (argc != 4) return 2;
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
  if (!s) return 1;
  tarvex::stream_close(s);
  return 0;
}
