// The one seam between the program and the operating system.
//
// Everything the program asks of the OS goes through the function pointers of
// `platform`.  The native implementation lives in platform_posix.cpp (and, for
// Windows, platform_windows.cpp); tests replace single entries to fake the
// clock, make an I/O call fail, or report little free memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvex {

// DOS sharing modes: what an open denies to every other open of the file,
// in this process or any other.
enum class Share : uint8_t { deny_none, deny_write, deny_all };

// Why the last failed open failed.
enum class OpenError : uint8_t {
  none,
  sharing,      // another open's sharing mode refused it: worth waiting for
  missing,      // no such file or directory
  not_regular,  // a FIFO, socket or device: reading one could wait for ever
  link,         // a symbolic link where open_no_link forbids one
  denied,       // the system refuses this user the access (permissions, a
                // read-only disk): waiting would not help
  io,           // the disk failed or is full: the next run may well succeed
  other,
};

// Flags for Platform::open_file.
enum OpenFlags : unsigned {
  open_read = 1u,
  open_write = 2u,
  open_create = 4u,    // create the file when it does not exist
  open_truncate = 8u,  // empty it, but only once the sharing check passed
  open_append = 16u,   // every write goes to the end
  open_new = 32u,      // fail when the file already exists
  open_no_link = 64u,  // fail (OpenError::link) on a symbolic link instead of following it
  // One of the program's own data files, which hold callers' records: made
  // for the owner and the group only (0660 before the umask), and an
  // existing one that others may read or write loses those rights.
  open_private = 128u,
};

// A modification time at the file system's full precision.
struct FileTime {
  int64_t sec = 0;
  int64_t nsec = 0;
};
inline bool operator<(const FileTime& a, const FileTime& b) {
  return a.sec < b.sec || (a.sec == b.sec && a.nsec < b.nsec);
}
inline bool operator==(const FileTime& a, const FileTime& b) { return a.sec == b.sec && a.nsec == b.nsec; }

// Mapped offsets are multiples of this: Windows' allocation granularity,
// which covers every POSIX page size.
constexpr int64_t map_granularity = 64 * 1024;

// How console text must be written to a stream.
enum class ConsoleText : uint8_t {
  bytes,  // as they are: a pipe, a file, or a terminal that shows code page 437
  utf8,   // a terminal whose locale is UTF-8
  utf16,  // a Windows console whose code page is not 437
};

// Broken-down local time; month already 1..12, year counted from 1900.
struct LocalTime {
  int16_t sec, min, hour, mday, mon, year, wday, yday, isdst;
};

struct Platform {
  // Returns a descriptor (>= 0), or -1 when the file cannot be opened, is
  // not a regular file (a directory, FIFO, socket or device), or an
  // existing open's sharing forbids this one.  Never blocks.
  int (*open_file)(const char* path, unsigned flags, Share share);
  // The reason of the last open_file that returned -1.
  OpenError (*open_error)();
  // True when the last open_file that succeeded, with open_private, took
  // away rights that others had on the file.
  bool (*open_narrowed)();
  // The system's message for the last open_file (or create_temp) that
  // returned -1, or path_writable that returned false.
  const char* (*error_text)();
  // Reads or writes at the current position; the count done, -1 on error.
  int64_t (*read_file)(int fd, void* buf, uint64_t n);
  int64_t (*write_file)(int fd, const void* buf, uint64_t n);
  // Moves to an absolute position; the new position or -1.
  int64_t (*seek_file)(int fd, int64_t pos);
  int64_t (*file_size)(int fd);  // -1 on error
  bool (*file_mtime)(int fd, FileTime* out);
  int (*close_file)(int fd);                   // 0 or -1
  int (*truncate_file)(int fd, int64_t size);  // cuts (or extends) to `size`; 0 or -1

  bool (*path_exists)(const char* path);
  bool (*path_writable)(const char* path);  // the access test for writing
  // Renames; fails (false) when `to` exists: a rename never replaces.
  bool (*rename_file)(const char* from, const char* to);
  bool (*remove_file)(const char* path);
  // Makes the names created, renamed and removed in the directory survive a
  // power cut; false when that could not be done.
  bool (*sync_directory)(const char* path);
  // Calls `each` with the name (no path) of every entry of the directory
  // but "." and ".."; false when it cannot be read.
  bool (*list_directory)(const char* path, void (*each)(const char* name, void* context), void* context);

  // Maps `size` bytes of an open file from `offset` (a multiple of
  // map_granularity) for reading; nullptr when the platform or the file
  // refuses, and the file is then read instead.  The caller maps only what
  // file_size has just confirmed, and reads it inside read_view.
  const void* (*map_file)(int fd, int64_t offset, uint64_t size);
  void (*unmap_file)(const void* at, uint64_t size);
  // Calls `read`, which reads the view mapped last; false when a page of
  // it was lost (the file shrank meanwhile): `read` then stopped where it
  // touched that page, and the loss counts in map_faults.  Whatever `read`
  // is cut off in must hold nothing with a destructor.
  bool (*read_view)(void (*read)(void* context), void* context);
  uint64_t (*map_faults)();
  // Creates a new, empty file beside `target` (its name followed by a
  // unique suffix), exclusively and never through a link, open read-write
  // with no sharing lock, with the permissions of `like` when that names a
  // regular file and 0644 otherwise (`like` may be null).  Its path goes to `out` (`size`
  // bytes), on failure the last path tried.  Returns the descriptor, or -1
  // (open_error tells why: not_regular when `like` is a directory, which
  // nothing could replace, and then nothing is created).
  int (*create_temp)(const char* target, const char* like, char* out, uint64_t size);
  // Puts `from` in the place of `to` in one step: a reader of `to` sees
  // the old file or the new one, never a mix; a link at `to` is replaced
  // itself, never its target.  OpenError::sharing when another open of
  // `to` keeps it from being replaced now (Windows), none on success.
  OpenError (*replace_file)(const char* from, const char* to);
  // Pushes what was written to the disk, the file's size included; 0 or -1.
  int (*sync_file)(int fd);

  uint64_t (*free_memory)();      // bytes available for allocation
  void (*sleep_ms)(uint32_t ms);  // gives the processor away
  void (*local_time)(LocalTime* out);
  // Milliseconds of a clock that only runs forward, from an arbitrary start.
  uint64_t (*clock_ms)();

  // The running program file, found from argv[0] (DOS hands over the full
  // path there; elsewhere the OS is asked).  Empty on failure.
  void (*program_path)(const char* argv0, char* out, uint64_t size);

  // stream 1 is standard output, 2 standard error; bytes go out unchanged.
  void (*console_write)(int stream, const void* buf, uint64_t n);
  // What stream 1 or 2 is connected to, asked once per stream.
  ConsoleText (*console_text)(int stream);
  // True when stream 1 or 2 is a terminal (a console) someone watches.
  bool (*console_is_terminal)(int stream);
  // UTF-16 text to a console that console_text calls utf16.
  void (*console_write_utf16)(int stream, const char16_t* text, uint64_t n);
  // The current directory, for messages; false when it cannot be told.
  bool (*current_directory)(char* out, uint64_t size);

  // Two settings of the run rather than calls, kept with the seam they
  // govern.  Console output is on unless /x turns it off.
  bool console_on;
  // How a wait gives the processor away: 0 a plain sleep, 1 DESQview (/q),
  // 2 a DPMI host (/2).
  int slice_mode;
};

// Replaces argc and argv by the command line as the OS holds it, in UTF-8:
// on Windows the wide-character command line, which the C runtime's argv
// has already squeezed into the ANSI code page.  Does nothing on POSIX,
// whose argv is the bytes as given.  Call once, first thing in main.
void native_arguments(int* argc, char*** argv);

// The seam in force.  Starts as native_platform().
extern Platform platform;
Platform native_platform();

}  // namespace tarvex
