// A preload library for the bench only: it makes the calls that push data
// to the disk return at once, so that a figure can be split into the time
// the program spends waiting for the disk and the rest.  A run under it is
// not crash-safe; nothing but the bench loads it.
#include <sys/types.h>

extern "C" {
int fsync(int) { return 0; }
int fdatasync(int) { return 0; }
int syncfs(int) { return 0; }
int sync_file_range(int, off64_t, off64_t, unsigned int) { return 0; }
}
