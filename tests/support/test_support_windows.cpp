// The Windows forms of the test helpers that need the operating system:
// temporary directories, file times and running a program with its output
// captured (CreateProcessW with pipes and its own environment block).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: the other system headers need its types.
#include <direct.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <thread>
#include <vector>

#include "config/config_record.h"
#include "io/console.h"
#include "log/log_writer.h"
#include "test_support.h"

namespace tarvex::test {
namespace {

std::wstring wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string utf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string forward_slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// One argument as the C runtime and CommandLineToArgvW split it again:
// backslashes count only in front of a quote.
void append_quoted(std::wstring* cmd, const std::wstring& arg) {
  if (!cmd->empty()) cmd->push_back(L' ');
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    *cmd += arg;
    return;
  }
  cmd->push_back(L'"');
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"') slashes = slashes * 2 + 1;
    cmd->append(slashes, L'\\');
    slashes = 0;
    cmd->push_back(c);
  }
  cmd->append(slashes * 2, L'\\');
  cmd->push_back(L'"');
}

std::wstring upper_name(const std::wstring& entry) {
  // "=C:=C:\dir" entries keep their leading '=' in the name.
  size_t eq = entry.find(L'=', 1);
  std::wstring name = entry.substr(0, eq);
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
  return name;
}

// This process's environment with `extra` ("NAME=value") put over it, as
// a sorted, doubly terminated block.
std::vector<wchar_t> environment_block(const std::vector<std::string>& extra) {
  std::vector<std::wstring> entries;
  for (const auto& e : extra) entries.push_back(wide(e));
  std::vector<std::wstring> names;
  for (const auto& e : entries) names.push_back(upper_name(e));
  if (wchar_t* env = GetEnvironmentStringsW()) {
    for (const wchar_t* p = env; *p; p += std::wcslen(p) + 1) {
      std::wstring e(p);
      if (std::find(names.begin(), names.end(), upper_name(e)) == names.end()) entries.push_back(e);
    }
    FreeEnvironmentStringsW(env);
  }
  std::sort(entries.begin(), entries.end(),
            [](const std::wstring& a, const std::wstring& b) { return upper_name(a) < upper_name(b); });
  std::vector<wchar_t> block;
  for (const auto& e : entries) {
    block.insert(block.end(), e.begin(), e.end());
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// A pipe whose `child` end the started process inherits.
bool make_pipe(HANDLE* parent, HANDLE* child, bool child_reads) {
  SECURITY_ATTRIBUTES sa;
  sa.nLength = sizeof sa;
  sa.lpSecurityDescriptor = nullptr;
  sa.bInheritHandle = TRUE;
  HANDLE r, w;
  if (!CreatePipe(&r, &w, &sa, 0)) return false;
  *parent = child_reads ? w : r;
  *child = child_reads ? r : w;
  SetHandleInformation(*parent, HANDLE_FLAG_INHERIT, 0);
  return true;
}

HANDLE open_nul() {
  SECURITY_ATTRIBUTES sa;
  sa.nLength = sizeof sa;
  sa.lpSecurityDescriptor = nullptr;
  sa.bInheritHandle = TRUE;
  return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     OPEN_EXISTING, 0, nullptr);
}

std::atomic<int> start_retries{0};

// Starts `program` with `args` and the three standard handles; the
// process handle, or nullptr.  The child inherits those three handles and
// no others: tests start programs from many threads at once, and a child
// that inherited another run's pipe end would keep that run's output open
// until the child ended, so the other run's reads waited on it.
HANDLE start(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env, const std::string& cwd, HANDLE in, HANDLE out, HANDLE err) {
  std::wstring cmd;
  append_quoted(&cmd, wide(program));
  for (const auto& a : args) append_quoted(&cmd, wide(a));
  std::vector<HANDLE> inherit;
  for (HANDLE h : {in, out, err})
    if (h != INVALID_HANDLE_VALUE && h != nullptr &&
        std::find(inherit.begin(), inherit.end(), h) == inherit.end())
      inherit.push_back(h);
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> list_bytes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return nullptr;
  const bool listed = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                                                inherit.size() * sizeof(HANDLE), nullptr, nullptr);
  STARTUPINFOEXW si;
  std::memset(&si, 0, sizeof si);
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  si.lpAttributeList = list;
  PROCESS_INFORMATION pi;
  std::vector<wchar_t> block = environment_block(env);
  const std::wstring dir = wide(cwd);
  // Wine, starting many processes at once, now and then fails a start
  // with an internal error before the new process has run anything (seen
  // in the 32-node soak); such a start is made again, said on the test's
  // own error output and counted.
  bool started = false;
  for (int attempt = 1; listed && !started; ++attempt) {
    started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, block.data(),
                             dir.empty() ? nullptr : dir.c_str(), &si.StartupInfo, &pi);
    if (started || GetLastError() != ERROR_INTERNAL_ERROR || attempt == 5) break;
    std::fprintf(stderr, "test support: starting %s failed with an internal error, starting it again\n",
                 program.c_str());
    ++start_retries;
    Sleep(200);
  }
  const DWORD error = GetLastError();
  DeleteProcThreadAttributeList(list);
  SetLastError(error);  // for the caller's message
  if (!started) return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

const char* share_word(Share share) {
  return share == Share::deny_all ? "all" : share == Share::deny_write ? "write" : "none";
}

void drain(HANDLE from, Bytes* to) {
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(from, buf, sizeof buf, &got, nullptr) && got > 0) to->append(buf, got);
}

// FILETIME counts 100 ns steps from 1601-01-01.
constexpr int64_t epoch_1601_to_1970 = 116444736000000000LL;

}  // namespace

bool file_exists(const std::string& path) {
  return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int64_t file_size(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &d)) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow);
}

// NTFS keeps 100 ns steps: the nanoseconds are cut to them.
bool set_mtime(const std::string& path, int64_t seconds, long nsec) {
  HANDLE h = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const uint64_t ticks = static_cast<uint64_t>(seconds * 10000000 + nsec / 100 + epoch_1601_to_1970);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  const bool ok = SetFileTime(h, nullptr, &ft, &ft);
  CloseHandle(h);
  return ok;
}

TempDir::TempDir() {
  static unsigned serial = 0;
  wchar_t base[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, base);
  if (n == 0 || n > MAX_PATH) return;
  for (int tries = 0; tries < 1000; ++tries) {
    std::wstring dir = std::wstring(base) + L"tarvex-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                       std::to_wstring(++serial) + L"-" + std::to_wstring(GetTickCount64() % 100000);
    if (CreateDirectoryW(dir.c_str(), nullptr)) {
      path = forward_slashes(utf8(dir));
      return;
    }
  }
}

namespace {

// Takes `dir` (in the \\?\ form, which reaches past 260 characters) and
// everything in it, read-only files too.
void remove_tree(const std::wstring& dir) {
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &fd);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = fd.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring entry = dir + L"\\" + name;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(entry);
      } else {
        SetFileAttributesW(entry.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(entry.c_str());
      }
    } while (FindNextFileW(find, &fd));
    FindClose(find);
  }
  RemoveDirectoryW(dir.c_str());
}

}  // namespace

TempDir::~TempDir() {
  if (path.empty()) return;
  std::wstring dir = wide(path);
  std::replace(dir.begin(), dir.end(), L'/', L'\\');
  remove_tree(L"\\\\?\\" + dir);
}

void InTempDir::SetUp() {
  wchar_t buf[32768];
  old_cwd_ = _wgetcwd(buf, 32768) ? utf8(buf) : "C:/";
  ASSERT_EQ(_wchdir(wide(dir_.path).c_str()), 0);
  saved_platform_ = platform;
  // Console output of the code under test goes nowhere unless the test
  // catches it itself: the test program's own output stays readable.
  platform.console_write = [](int, const void*, uint64_t) {};
  platform.console_write_utf16 = [](int, const char16_t*, uint64_t) {};
}

void InTempDir::TearDown() {
  log_close(&run_log);
  platform = saved_platform_;
  if (_wchdir(wide(old_cwd_).c_str()) != 0) std::perror("chdir");
}

int program_start_retries() { return start_retries; }

// Wine runs the test programs and the programs they start alike.
bool emulated() { return false; }

std::vector<std::string> program_command(const std::string& program) { return {program}; }

std::string shell_runnable(const std::string& program, const std::string&) { return program; }

RunResult run_program(const std::vector<std::string>& args, const RunOptions& opt) {
  RunResult r;
  if (!opt.as_user.empty()) {
    ADD_FAILURE() << "as_user means nothing on Windows: skip the case with TARVEX_SKIP_ON_WINDOWS";
    return r;
  }
  HANDLE out_r, out_w, err_r, err_w;
  if (!make_pipe(&out_r, &out_w, false)) return r;
  if (!make_pipe(&err_r, &err_w, false)) {
    CloseHandle(out_r);
    CloseHandle(out_w);
    return r;
  }
  HANDLE nul = open_nul();
  HANDLE process = start(opt.program.empty() ? std::string(TARVEX_BINARY) : opt.program, args, opt.env,
                         opt.cwd, nul, out_w, err_w);
  const unsigned long start_error = process ? 0 : GetLastError();
  CloseHandle(out_w);
  CloseHandle(err_w);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!process) {
    CloseHandle(out_r);
    CloseHandle(err_r);
    r.exit_code = 127;
    r.err = "test support: the program could not be started (error " + std::to_string(start_error) + ")\n";
    return r;
  }
  // Both pipes are read at once, so a full one cannot stall the program.
  std::thread out_reader(drain, out_r, &r.out);
  std::thread err_reader(drain, err_r, &r.err);
  DWORD limit = static_cast<DWORD>(opt.timeout_seconds) * 1000u;
  if (opt.kill_after_ms > 0 && static_cast<DWORD>(opt.kill_after_ms) < limit)
    limit = static_cast<DWORD>(opt.kill_after_ms);
  if (WaitForSingleObject(process, limit) == WAIT_TIMEOUT) {
    TerminateProcess(process, 137);
    WaitForSingleObject(process, INFINITE);
  }
  out_reader.join();
  err_reader.join();
  CloseHandle(out_r);
  CloseHandle(err_r);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  r.exit_code = static_cast<int>(code);
  return r;
}

HeldFile hold_file(const std::string& path, const char* mode, Share share, int seconds, int try_seconds) {
  HeldFile h;
  HANDLE in_w, in_r, out_r, out_w;
  if (!make_pipe(&in_w, &in_r, true)) return h;
  if (!make_pipe(&out_r, &out_w, false)) {
    CloseHandle(in_w);
    CloseHandle(in_r);
    return h;
  }
  HANDLE nul = open_nul();
  HANDLE process =
      start(TARVEX_OPEN_PROBE,
            {path, mode, share_word(share), std::to_string(seconds), std::to_string(try_seconds)}, {}, "",
            in_r, out_w, nul);
  CloseHandle(in_r);
  CloseHandle(out_w);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  char said = '0';
  DWORD got = 0;
  h.opened = process && ReadFile(out_r, &said, 1, &got, nullptr) && got == 1 && said == '1';
  CloseHandle(out_r);
  h.process = process ? reinterpret_cast<intptr_t>(process) : -1;
  h.release = reinterpret_cast<intptr_t>(in_w);
  return h;
}

void release_file(HeldFile* h) {
  if (h->release != -1) CloseHandle(reinterpret_cast<HANDLE>(h->release));
  h->release = -1;
  if (h->process != -1) {
    HANDLE process = reinterpret_cast<HANDLE>(h->process);
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
  }
  h->process = -1;
}

std::string copy_program(const std::string& dir) {
  std::string to = dir + "/tarvex.exe";
  CopyFileW(wide(TARVEX_BINARY).c_str(), wide(to).c_str(), FALSE);
  // CopyFileW keeps the source's time; a copy on Linux is new, and the
  // program compares its own file's time with the state file's.
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  HANDLE h = CreateFileW(wide(to).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    SetFileTime(h, nullptr, &now, &now);
    CloseHandle(h);
  }
  return to;
}

}  // namespace tarvex::test
