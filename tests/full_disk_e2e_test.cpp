// A full disk: the board on a small tmpfs filled to the last page.  A call
// that cannot get the state file is kept all the same, in the room the
// spool keeps ahead; a first run that can write nothing leaves no empty
// state file for the next run to call damaged.  Mounting needs root (and a
// system that lets it mount); elsewhere the cases are skipped.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "config/state_file.h"
#include "fixtures/fixtures.h"
#include "recording/call_spool.h"
#include "records/user_record.h"
#include "test_support.h"
#endif

namespace tarvex::test {
namespace {

#ifdef _WIN32
TEST(FullDisk, ACallIsKeptOnAFullDisk) { GTEST_SKIP() << "no tmpfs to mount"; }
#else

// A tmpfs of its own, unmounted at the end.
struct SmallDisk {
  TempDir outside;  // the program, the log
  std::string path, program, log;
  bool mounted = false;

  SmallDisk() {
    path = outside.file("disk");
    std::filesystem::create_directory(path);
    if (geteuid() != 0) return;
    const std::string cmd = "mount -t tmpfs -o size=256k tmpfs '" + path + "' 2>/dev/null";
    mounted = std::system(cmd.c_str()) == 0;
    program = copy_program(outside.path);
    set_mtime(program, 1000000000);
    log = outside.file("tarvex.log");
  }
  ~SmallDisk() {
    if (mounted) std::system(("umount '" + path + "'").c_str());
  }
  std::string file(const std::string& name) const { return path + "/" + name; }

  // Writes a filler file until the disk takes no more.
  void fill() {
    const int fd = ::open(file("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::vector<char> block(4096, 'f');
    for (;;) {
      ssize_t n = ::write(fd, block.data(), block.size());
      if (n <= 0) {
        for (size_t small = 512; small > 0 && errno == ENOSPC; small /= 2)
          while (::write(fd, block.data(), small) > 0) {
          }
        break;
      }
    }
    ::close(fd);
  }
  void unfill() { std::filesystem::remove(file("filler")); }

  // The BBS writes the caller's last-user file first; `who` null: it is
  // written already (before the disk filled).
  RunResult call(int node, const UserRecord* who, const char* now) {
    const std::string lu = file("LASTUS0" + std::to_string(node) + ".BBS");
    if (who) fixtures::write_last_user(lu, *who);
    set_mtime(lu, std::time(nullptr) + 5);
    RunOptions opt;
    opt.cwd = path;
    opt.program = program;
    opt.env = {std::string("TARVEX_NOW=") + now};
    return run_program({"ta", lu, file("USER.BBS"), path + "/", "/n" + std::to_string(node), "/b9600", "/t0",
                        "/x", "/f" + log, "/l9"},
                       opt);
  }
};

UserRecord caller(const char* name, int hour) {
  return fixtures::make_user({.name = name, .times = 4, .minutes = 10, .call = {2024, 3, 14, hour, 0, 0}});
}

std::vector<std::string> waiting_in(const std::string& spool) {
  std::vector<std::string> out;
  const Bytes b = read_file(spool);
  for (size_t at = 0; at + sizeof(SpooledCall) <= b.size(); at += sizeof(SpooledCall)) {
    SpooledCall c;
    std::memcpy(&c, b.data() + at, sizeof c);
    if (c.mark == spool_waiting && c.check == spooled_call_check(c))
      out.push_back(field_text(c.caller.name, sizeof c.caller.name));
  }
  return out;
}

TEST(FullDisk, ACallIsKeptOnAFullDisk) {
  SmallDisk disk;
  if (!disk.mounted) GTEST_SKIP() << "a tmpfs cannot be mounted here";
  write_file(disk.file("tarvex.ctl"), "lines 2\r\n");
  set_mtime(disk.file("tarvex.ctl"), 1000000000);
  const UserRecord ann = caller("Ann First", 9), bea = caller("Bea Busy", 10), cal = caller("Cal Next", 11);
  ASSERT_EQ(disk.call(1, &ann, "2024-03-14 09:30:00").exit_code, 0);
  fixtures::write_last_user(disk.file("LASTUS02.BBS"), bea);
  disk.fill();
  // Another node holds the state file past this run's waiting.
  HeldFile held = hold_file(disk.file(state_file_name), "r+b", Share::deny_all);
  ASSERT_TRUE(held.opened);
  const RunResult kept = disk.call(2, nullptr, "2024-03-14 10:30:00");
  release_file(&held);
  EXPECT_EQ(kept.exit_code, 1);
  EXPECT_EQ(waiting_in(disk.file(call_spool_name)), std::vector<std::string>{"Bea Busy"});
  const Bytes log = read_file(disk.log);
  EXPECT_NE(log.find("Call of Bea Busy kept for the next run."), std::string::npos) << log;
  EXPECT_EQ(log.find("it is lost"), std::string::npos) << log;

  disk.unfill();
  ASSERT_EQ(disk.call(1, &cal, "2024-03-14 11:30:00").exit_code, 0);
  std::vector<std::string> today;
  for (const CallerRecord& r : fixtures::read_callers_file(disk.file("tarvex.dat")))
    today.push_back(field_text(r.name, sizeof r.name));
  EXPECT_EQ(today, (std::vector<std::string>{"Ann First", "Bea Busy", "Cal Next"}));
  EXPECT_TRUE(waiting_in(disk.file(call_spool_name)).empty());
}

TEST(FullDisk, AFirstRunThatCanWriteNothingLeavesNoEmptyStateFile) {
  SmallDisk disk;
  if (!disk.mounted) GTEST_SKIP() << "a tmpfs cannot be mounted here";
  write_file(disk.file("tarvex.ctl"), "lines 2\r\n");
  set_mtime(disk.file("tarvex.ctl"), 1000000000);
  const UserRecord ann = caller("Ann First", 9), bea = caller("Bea Second", 10);
  fixtures::write_last_user(disk.file("LASTUS01.BBS"), ann);
  disk.fill();
  disk.call(1, nullptr, "2024-03-14 09:30:00");
  EXPECT_FALSE(file_exists(disk.file(state_file_name)) && file_size(disk.file(state_file_name)) == 0)
      << "an empty state file left";
  disk.unfill();
  ASSERT_EQ(disk.call(2, &bea, "2024-03-14 10:30:00").exit_code, 0);
  const Bytes log = read_file(disk.log);
  EXPECT_EQ(log.find("is damaged, resetting"), std::string::npos) << log;
  EXPECT_GT(file_size(disk.file(state_file_name)), 0);
}

#endif

}  // namespace
}  // namespace tarvex::test
