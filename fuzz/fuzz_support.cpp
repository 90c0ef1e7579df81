/*
 * Gives each fuzz input the surroundings of a fresh run. The first begin_input makes and enters a
 * temporary directory and registers its removal at exit; later calls empty that directory again
 * and reset the records. put_file writes by relative name, so it belongs after begin_input.
 */
#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "config/config_record.h"
#include "config/state_file.h"
#include "io/console.h"
#include "recording/usage_file.h"

namespace tarvex::fuzz {

namespace {

std::string scratch;

// A run that ends normally (its -runs done, or -max_total_time) leaves no
// scratch directory behind.
void remove_scratch() {
  if (scratch.empty()) return;
  // The directory is left before it is deleted; if that fails, the tree stays.
  if (chdir("/") != 0) return;
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
}

}  // namespace

void begin_input(ConfigRecord& config, ColourTable& colours) {
  std::string& dir = scratch;
  if (dir.empty()) {
    char templ[] = "/tmp/tarvex-fuzz-XXXXXX";
    char* made = mkdtemp(templ);
    if (!made) std::abort();
    dir = made;
    if (chdir(made) != 0) std::abort();
    std::atexit(remove_scratch);
  }
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    std::filesystem::remove_all(e.path(), ec);
  mkdir("out", 0777);
  platform.console_on = false;
  std::memset(colours, 0, sizeof(ColourTable));
  reset_config(config);
  config.timeout = 0;  // a refused open must not wait ten seconds per retry
}

void put_file(const char* name, const uint8_t* data, size_t n) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) return;
  if (n) std::fwrite(data, 1, n, f);
  std::fclose(f);
}

void split(const uint8_t* data, size_t n, const char* sep, std::string* a, std::string* b) {
  std::string all(reinterpret_cast<const char*>(data), n);
  size_t at = all.find(sep);
  // Without the separator the whole input is the first part: "ab" gives "ab" and an empty second
  // part.
  if (at == std::string::npos) {
    *a = all;
    b->clear();
    return;
  }
  *a = all.substr(0, at);
  *b = all.substr(at + std::strlen(sep));
}

}  // namespace tarvex::fuzz
