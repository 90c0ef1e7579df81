// Windows side of the platform seam.
//
// Windows enforces the DOS sharing modes itself: the share mode of
// CreateFileW says what every other open of the file may do, in this
// process or any other, and an open that conflicts fails at once with a
// sharing violation.  Descriptors are indexes into a table of handles.
// Paths are UTF-8 inside the program and UTF-16 at the API.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: the other system headers need its types.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/local_time.h"
#include "platform/platform.h"

namespace tarvex {
namespace {

std::wstring wide(const char* s) {
  if (!s) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
  w.resize(static_cast<size_t>(n - 1));
  return w;
}

std::string utf8(const wchar_t* w) {
  if (!w) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.resize(static_cast<size_t>(n - 1));
  return s;
}

struct Slot {
  HANDLE h = INVALID_HANDLE_VALUE;
  bool append = false;
};
constexpr int max_files = 256;
Slot slots[max_files];

HANDLE handle_of(int fd) {
  if (fd < 0 || fd >= max_files) return INVALID_HANDLE_VALUE;
  return slots[fd].h;
}

OpenError last_open_error = OpenError::none;

OpenError win_open_error() { return last_open_error; }

// Files take the permissions of their directory: there is nothing to narrow.
bool win_open_narrowed() { return false; }
DWORD last_error_code = 0;

int open_failed(OpenError why) {
  last_open_error = why;
  last_error_code = GetLastError();
  return -1;
}

// The system's message, without the line end and full stop it comes with.
const char* win_error_text() {
  static char text[256];
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 last_error_code, 0, text, sizeof text, nullptr);
  size_t len = n;
  while (len > 0 &&
         (text[len - 1] == '\r' || text[len - 1] == '\n' || text[len - 1] == '.' || text[len - 1] == ' '))
    --len;
  if (len == 0)
    std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(last_error_code));
  else
    text[len] = '\0';
  return text;
}

OpenError open_error_of(DWORD code) {
  switch (code) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return OpenError::sharing;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return OpenError::missing;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NOT_ENOUGH_MEMORY: return OpenError::io;
    default: return OpenError::other;
  }
}

int win_open(const char* path, unsigned flags, Share share) {
  const bool rd = flags & open_read;
  const bool wr = flags & open_write;
  const bool app = flags & open_append;
  int fd = 0;
  while (fd < max_files && slots[fd].h != INVALID_HANDLE_VALUE) ++fd;
  if (fd == max_files) return open_failed(OpenError::other);

  // Append-only access makes the system put every write at the end.
  DWORD access = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  if (rd) access |= GENERIC_READ;
  if (wr) access |= GENERIC_WRITE;
  if (app && !wr) access |= FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES;
  DWORD mode = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (share == Share::deny_write) mode = FILE_SHARE_READ;
  if (share == Share::deny_all) mode = 0;
  DWORD disposition = OPEN_EXISTING;
  if (flags & open_create) disposition = OPEN_ALWAYS;
  if (flags & open_new) disposition = CREATE_NEW;
  const std::wstring w = wide(path);
  if (w.empty()) return open_failed(OpenError::missing);
  // The link itself is opened, and then refused, instead of what it names.
  const DWORD attributes =
      FILE_ATTRIBUTE_NORMAL | ((flags & open_no_link) ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE h = CreateFileW(w.c_str(), access, mode, nullptr, disposition, attributes, nullptr);
  // Directories fail here too.
  if (h == INVALID_HANDLE_VALUE) return open_failed(open_error_of(GetLastError()));
  // A pipe or a character device (NUL, CON, COM1) is no data file: a read
  // on one could wait for ever.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return open_failed(OpenError::not_regular);
  }
  if (flags & open_no_link) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      CloseHandle(h);
      return open_failed(OpenError::link);
    }
  }
  // Emptied only now that the sharing check has let this open through.
  if ((flags & open_truncate) && !SetEndOfFile(h)) {
    CloseHandle(h);
    return open_failed(OpenError::other);
  }
  slots[fd].h = h;
  slots[fd].append = app;
  last_open_error = OpenError::none;
  return fd;
}

// ReadFile and WriteFile take 32-bit counts.
constexpr uint64_t chunk = 1u << 30;

int64_t win_read(int fd, void* buf, uint64_t n) {
  HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  uint64_t done = 0;
  while (done < n) {
    DWORD want = static_cast<DWORD>(n - done < chunk ? n - done : chunk);
    DWORD got = 0;
    if (!ReadFile(h, static_cast<char*>(buf) + done, want, &got, nullptr))
      return done ? static_cast<int64_t>(done) : -1;
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

int64_t win_write(int fd, const void* buf, uint64_t n) {
  HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  if (slots[fd].append) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    SetFilePointerEx(h, zero, nullptr, FILE_END);
  }
  uint64_t done = 0;
  while (done < n) {
    DWORD want = static_cast<DWORD>(n - done < chunk ? n - done : chunk);
    DWORD put = 0;
    if (!WriteFile(h, static_cast<const char*>(buf) + done, want, &put, nullptr) || put == 0)
      return done ? static_cast<int64_t>(done) : -1;
    done += put;
  }
  return static_cast<int64_t>(done);
}

int64_t win_seek(int fd, int64_t pos) {
  HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE || pos < 0) return -1;
  LARGE_INTEGER to, now;
  to.QuadPart = pos;
  if (!SetFilePointerEx(h, to, &now, FILE_BEGIN)) return -1;
  return now.QuadPart;
}

int64_t win_size(int fd) {
  HANDLE h = handle_of(fd);
  LARGE_INTEGER size;
  if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &size)) return -1;
  return size.QuadPart;
}

// FILETIME counts 100 ns steps from 1601-01-01; FileTime counts from 1970.
constexpr int64_t epoch_1601_to_1970 = 116444736000000000LL;

bool win_mtime(int fd, FileTime* out) {
  HANDLE h = handle_of(fd);
  FILETIME ft;
  if (h == INVALID_HANDLE_VALUE || !GetFileTime(h, nullptr, nullptr, &ft)) return false;
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) -
      epoch_1601_to_1970;
  int64_t sec = ticks / 10000000;
  int64_t rem = ticks % 10000000;
  if (rem < 0) {
    rem += 10000000;
    --sec;
  }
  out->sec = sec;
  out->nsec = rem * 100;
  return true;
}

int win_close(int fd) {
  HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  slots[fd].h = INVALID_HANDLE_VALUE;
  slots[fd].append = false;
  return CloseHandle(h) ? 0 : -1;
}

// A view of a file keeps Windows from cutting the file short while it is
// mapped (SetEndOfFile fails), so no mapped page can lose its bytes and
// there are no faults to count.  The mapping object is closed at once: the
// view holds the section open by itself.
const void* win_map(int fd, int64_t offset, uint64_t size) {
  HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE || size == 0 || offset < 0 || offset % map_granularity != 0) return nullptr;
  HANDLE section = CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!section) return nullptr;
  const uint64_t at = static_cast<uint64_t>(offset);
  void* view = MapViewOfFile(section, FILE_MAP_READ, static_cast<DWORD>(at >> 32), static_cast<DWORD>(at),
                             static_cast<SIZE_T>(size));
  CloseHandle(section);
  return view;
}

void win_unmap(const void* at, uint64_t) {
  if (at) UnmapViewOfFile(at);
}

uint64_t win_map_faults() { return 0; }
bool win_read_view(void (*read)(void* context), void* context) {
  read(context);
  return true;
}

uint64_t win_clock_ms() { return GetTickCount64(); }

// Sets the end of the file without moving the file pointer, as ftruncate.
int win_truncate(int fd, int64_t size) {
  HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE || size < 0) return -1;
  FILE_END_OF_FILE_INFO info;
  info.EndOfFile.QuadPart = size;
  return SetFileInformationByHandle(h, FileEndOfFileInfo, &info, sizeof info) ? 0 : -1;
}

bool win_exists(const char* path) {
  const std::wstring w = wide(path);
  return !w.empty() && GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool win_writable(const char* path) {
  const std::wstring w = wide(path);
  if (!w.empty() && _waccess(w.c_str(), 2) == 0) return true;
  last_error_code = errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  return false;
}

bool win_rename(const char* from, const char* to) {
  const std::wstring f = wide(from), t = wide(to);
  // Without MOVEFILE_REPLACE_EXISTING an existing target makes it fail.
  return !f.empty() && !t.empty() && MoveFileExW(f.c_str(), t.c_str(), 0);
}

// NTFS logs its directory changes itself, and a directory handle cannot be
// flushed without backup rights; FlushFileBuffers on a handle of the
// volume would need them too.  Creations and deletions are made durable
// by the file system's own journal.
bool win_sync_directory(const char*) { return true; }

bool win_list_directory(const char* path, void (*each)(const char* name, void* context), void* context) {
  std::wstring w = wide(path);
  if (w.empty()) return false;
  if (w.back() != L'\\' && w.back() != L'/') w += L'\\';
  w += L'*';
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(w.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::string name = utf8(found.cFileName);
    if (name != "." && name != "..") each(name.c_str(), context);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return true;
}

bool win_remove(const char* path) {
  const std::wstring w = wide(path);
  return !w.empty() && DeleteFileW(w.c_str());
}

int win_create_temp(const char* target, const char* like, char* out, uint64_t size) {
  if (like) {
    const std::wstring l = wide(like);
    const DWORD attributes = l.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(l.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return open_failed(OpenError::not_regular);
  }
  int fd = 0;
  while (fd < max_files && slots[fd].h != INVALID_HANDLE_VALUE) ++fd;
  if (fd == max_files) return open_failed(OpenError::other);
  // The process id and a count make the name; CREATE_NEW refuses any file
  // or link already there, and the next count is tried.
  for (unsigned n = 0; n < 1000; ++n) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%lx%03u", static_cast<unsigned long>(GetCurrentProcessId()), n);
    const std::string path = std::string(target) + suffix;
    if (path.size() + 1 > size) return open_failed(OpenError::other);
    std::memcpy(out, path.c_str(), path.size() + 1);
    const std::wstring w = wide(path.c_str());
    if (w.empty()) return open_failed(OpenError::missing);
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      return open_failed(open_error_of(code));
    }
    slots[fd].h = h;
    slots[fd].append = false;
    last_open_error = OpenError::none;
    return fd;
  }
  return open_failed(OpenError::other);
}

// MoveFileExW renames over the old file in one step.  ReplaceFileW is not
// used: some of its failures leave the old file under another name.  The
// move fails while another open of the old file does not share deletion,
// as the BBS's opens of a display file do not.
OpenError win_replace(const char* from, const char* to) {
  const std::wstring f = wide(from), t = wide(to);
  if (f.empty() || t.empty()) return OpenError::missing;
  if (MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return OpenError::none;
  switch (const DWORD code = GetLastError()) {
    case ERROR_ACCESS_DENIED: return OpenError::sharing;  // what an open old file gives
    default: return open_error_of(code);
  }
}

int win_sync(int fd) {
  HANDLE h = handle_of(fd);
  return h != INVALID_HANDLE_VALUE && FlushFileBuffers(h) ? 0 : -1;
}

uint64_t win_free_memory() {
  MEMORYSTATUSEX ms;
  std::memset(&ms, 0, sizeof ms);
  ms.dwLength = sizeof ms;
  if (!GlobalMemoryStatusEx(&ms)) return 0;
  return ms.ullAvailPhys;
}

void win_sleep_ms(uint32_t ms) { Sleep(ms); }

// TARVEX_NOW="YYYY-MM-DD HH:MM:SS" sets the local clock to that moment at
// the first reading; it then runs on at the real rate, its seconds ticking
// a whole second after the first reading, as on POSIX.
bool fake_now(__time64_t* out) {
  static int state = -1;  // -1 unknown, 0 off, 1 on
  static __time64_t want = 0;
  static ULONGLONG start = 0;
  if (state < 0) {
    state = 0;
    struct tm tm;
    if (parse_local_moment(std::getenv("TARVEX_NOW"), &tm)) {
      want = _mktime64(&tm);
      if (want != static_cast<__time64_t>(-1)) {
        start = GetTickCount64();
        state = 1;
      }
    }
  }
  if (state != 1) return false;
  *out = want + static_cast<__time64_t>((GetTickCount64() - start) / 1000);
  return true;
}

void win_local_time(LocalTime* out) {
  __time64_t now;
  if (!fake_now(&now)) now = _time64(nullptr);
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  _localtime64_s(&tm, &now);
  *out = local_time_from_tm(tm);
}

void win_program_path(const char* argv0, char* out, uint64_t size) {
  if (size == 0) return;
  out[0] = '\0';
  std::vector<wchar_t> buf(32768);
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  std::string path;
  if (n > 0 && n < buf.size()) path = utf8(buf.data());
  if (path.empty() && argv0) path = argv0;
  if (path.size() >= size) return;
  std::memcpy(out, path.c_str(), path.size() + 1);
}

void win_console_write(int stream, const void* buf, uint64_t n) {
  // Binary mode: the bytes reach the console or pipe as they are on Linux,
  // with no LF turned into CR LF and no 0x1A taken for an end of file.
  static bool binary = false;
  if (!binary) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    binary = true;
  }
  std::FILE* f = stream == 2 ? stderr : stdout;
  std::fwrite(buf, 1, n, f);
  std::fflush(f);
}

HANDLE std_handle(int stream) { return GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE); }

// A console that does not show code page 437 is written in UTF-16; pipes,
// files and a 437 console get the bytes.
ConsoleText win_console_text(int stream) {
  static int known[3] = {-1, -1, -1};
  const int s = stream == 2 ? 2 : 1;
  if (known[s] < 0) {
    DWORD mode = 0;
    known[s] = GetConsoleMode(std_handle(s), &mode) && GetConsoleOutputCP() != 437 ? 1 : 0;
  }
  return known[s] ? ConsoleText::utf16 : ConsoleText::bytes;
}

bool win_console_is_terminal(int stream) {
  static int known[3] = {-1, -1, -1};
  const int s = stream == 2 ? 2 : 1;
  if (known[s] < 0) known[s] = GetFileType(std_handle(s)) == FILE_TYPE_CHAR ? 1 : 0;
  return known[s] == 1;
}

void win_console_write_utf16(int stream, const char16_t* text, uint64_t n) {
  // Whatever went out through the C runtime comes first.
  std::fflush(stdout);
  std::fflush(stderr);
  HANDLE h = std_handle(stream);
  uint64_t done = 0;
  while (done < n) {
    const DWORD chunk = static_cast<DWORD>(n - done < 16384 ? n - done : 16384);
    DWORD written = 0;
    if (!WriteConsoleW(h, reinterpret_cast<const wchar_t*>(text + done), chunk, &written, nullptr) ||
        written == 0)
      return;
    done += written;
  }
}

bool win_current_directory(char* out, uint64_t size) {
  std::vector<wchar_t> buf(32768);
  const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
  if (n == 0 || n >= buf.size()) return false;
  const std::string path = utf8(buf.data());
  if (path.size() + 1 > size) return false;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

void native_arguments(int* argc, char*** argv) {
  // The C runtime's argv went through the ANSI code page; the command line
  // itself is UTF-16.  The converted strings live to the end of the run.
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  int n = 0;
  LPWSTR* w = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!w) return;
  texts.clear();
  for (int i = 0; i < n; ++i) texts.push_back(utf8(w[i]));
  LocalFree(w);
  pointers.clear();
  for (auto& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  *argc = n;
  *argv = pointers.data();
}

Platform native_platform() {
  Platform p;
  p.open_file = win_open;
  p.open_error = win_open_error;
  p.open_narrowed = win_open_narrowed;
  p.error_text = win_error_text;
  p.read_file = win_read;
  p.write_file = win_write;
  p.seek_file = win_seek;
  p.file_size = win_size;
  p.file_mtime = win_mtime;
  p.close_file = win_close;
  p.truncate_file = win_truncate;
  p.sync_file = win_sync;
  p.path_exists = win_exists;
  p.path_writable = win_writable;
  p.rename_file = win_rename;
  p.remove_file = win_remove;
  p.map_file = win_map;
  p.unmap_file = win_unmap;
  p.map_faults = win_map_faults;
  p.read_view = win_read_view;
  p.create_temp = win_create_temp;
  p.replace_file = win_replace;
  p.sync_directory = win_sync_directory;
  p.list_directory = win_list_directory;
  p.free_memory = win_free_memory;
  p.sleep_ms = win_sleep_ms;
  p.local_time = win_local_time;
  p.clock_ms = win_clock_ms;
  p.program_path = win_program_path;
  p.console_write = win_console_write;
  p.console_text = win_console_text;
  p.console_is_terminal = win_console_is_terminal;
  p.console_write_utf16 = win_console_write_utf16;
  p.current_directory = win_current_directory;
  p.console_on = true;
  p.slice_mode = 0;
  return p;
}

Platform platform = native_platform();

}  // namespace tarvex
