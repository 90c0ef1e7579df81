// The tests start programs from many threads at once.  A started process
// must hold only its own standard handles: one that also inherited another
// run's pipe end keeps that run's output open until it ends, and the other
// run's reads wait on it.  Windows hands every inheritable handle to every
// child unless told otherwise; POSIX pipes here are close-on-exec.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include "test_support.h"

namespace tarvex::test {
namespace {

TEST(ProcessStart, StartedProcessHoldsNoOtherRunsPipe) {
  TempDir dir;
  write_file(dir.file("held"), "x");
  // Another run's pipe, its child's end still open while this start happens.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r, w;
  ASSERT_TRUE(CreatePipe(&r, &w, &sa, 0));
  HeldFile h = hold_file(dir.file("held"), "rb", Share::deny_none);
  EXPECT_TRUE(h.opened);
  CloseHandle(w);
  DWORD available = 0;
  const bool open = PeekNamedPipe(r, nullptr, 0, nullptr, &available, nullptr);
  const DWORD error = GetLastError();
  release_file(&h);
  CloseHandle(r);
  EXPECT_FALSE(open) << "the held file's process has the pipe's write end";
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

}  // namespace
}  // namespace tarvex::test
#endif
