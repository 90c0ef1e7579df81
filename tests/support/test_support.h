// Helpers shared by the tests: a fresh temporary directory per test, file
// bytes in and out, running the built program, and a replaceable seam.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "platform/platform.h"

#ifdef _WIN32
// Skips a case that needs what Windows lacks: setpriv and other users
// (as_user), LD_PRELOAD (the fault library), POSIX permission bits.
#define TARVEX_SKIP_ON_WINDOWS(why) GTEST_SKIP() << "not on Windows: " << (why)
#else
#define TARVEX_SKIP_ON_WINDOWS(why) static_cast<void>(0)
#endif

namespace tarvex::test {

using Bytes = std::string;  // file contents, byte for byte

// A UTF-8 path as the file system takes it (UTF-16 on Windows).
std::filesystem::path fs_path(const std::string& utf8);

Bytes read_file(const std::string& path);
bool write_file(const std::string& path, const Bytes& bytes);
bool file_exists(const std::string& path);
int64_t file_size(const std::string& path);
// Sets the modification time to `seconds` after the epoch (plus `nsec`).
bool set_mtime(const std::string& path, int64_t seconds, long nsec = 0);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// Runs the test's working directory inside a TempDir, restoring both the
// directory and the platform seam afterwards, and keeps the console quiet
// meanwhile.  Unit tests that touch files
// by bare name derive from it.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TempDir dir_;
  std::string old_cwd_;
  Platform saved_platform_;
  // A run's records, new for every test (the code under test is handed them).
  ConfigRecord config = {};
  ColourTable colours = {};
};

struct RunResult {
  int exit_code = -1;
  Bytes out;
  Bytes err;
};

struct RunOptions {
  std::string cwd;               // where the program runs
  std::vector<std::string> env;  // extra "NAME=value" entries
  std::string program;           // defaults to the built tarvex
  std::string as_user;           // run through setpriv as this user (the case
                                 // needs TARVEX_SKIP_ON_WINDOWS)
  int timeout_seconds = 240;
  int kill_after_ms = 0;  // above 0: killed (SIGKILL) that long after its start, if still running
};

// The words that start `program`: the program alone, or, in a cross build
// whose tests run under an emulator (qemu-user for ARM), the emulator's
// command first when the program is one of the build's own (not a script).
std::vector<std::string> program_command(const std::string& program);
// True in a cross build whose tests run under an emulator.
bool emulated();
// A path that a shell script can start `program` by: the program itself,
// or under an emulator a script in `dir` that starts it through the
// emulator.
std::string shell_runnable(const std::string& program, const std::string& dir);

// Runs the program with `args` (argv[1]...), capturing both streams.
RunResult run_program(const std::vector<std::string>& args, const RunOptions& opt);
// Starts that failed inside the system before the program ran and were
// made again (Wine under load), in this test process so far.
int program_start_retries();

// Opens `path` in a second process with the mode text and sharing, as the
// program would; true when the open was let through.
bool opens_in_other_process(const std::string& path, const char* mode, Share share);

// Another process that holds a file open, as another copy of the program
// would, until release_file (or for the seconds given).
struct HeldFile {
  bool opened = false;    // the other process's open was let through
  intptr_t process = -1;  // its pid, or process handle on Windows
  intptr_t release = -1;  // the write end of its standard input
};
// With `seconds` 0 the file is held until release_file; otherwise for that
// long.  Returns once the other process has tried its open, or, with
// `try_seconds`, has tried it every millisecond until it was let through
// or that time was over (a busy file is then caught between two holders).
HeldFile hold_file(const std::string& path, const char* mode, Share share, int seconds = 0,
                   int try_seconds = 0);
// Lets go of the file (at once, or when the seconds are over) and waits
// for the other process to end.
void release_file(HeldFile* h);

// The built program, copied into `dir` (so touching it changes no other
// test); returns the copy's path.
std::string copy_program(const std::string& dir);

// A fixed local clock for unit tests: replaces platform.local_time.
void set_fake_clock(int year, int month, int day, int hour, int minute, int second);

// Bytes in printable form for failure messages: \xNN for the rest.
std::string show_bytes(const Bytes& b);

}  // namespace tarvex::test

#ifdef _WIN32
// The POSIX form the tests use; Windows directories have no mode bits.
inline int mkdir(const char* path, int /*mode*/) {
  std::error_code ec;
  return std::filesystem::create_directory(tarvex::test::fs_path(path), ec) ? 0 : -1;
}
#endif
