#include "config/control_token.h"

#include <cstring>

#include "log/log_writer.h"

namespace tarvex {

namespace {

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The next byte, or -1 at the end of the file (which then stays ended).
int next_byte(ControlSource* src) {
  if (src->at_end) return -1;
  unsigned char b;
  if (stream_read(src->file, &b, 1) != 1) {
    src->at_end = true;
    return -1;
  }
  if (b == '\n') ++src->line;
  return b;
}

}  // namespace

void source_begin(ControlSource* src, Stream* file) {
  src->file = file;
  src->line = 1;
  src->at_end = file == nullptr;
}

void clear_token(ControlToken* tok) {
  tok->text[0] = '\0';
  tok->length = 0;
  tok->cut = false;
}

void read_token(ControlSource* src, ControlToken* tok) {
  clear_token(tok);
  int c = next_byte(src);
  while (is_space(c)) c = next_byte(src);
  // A comment ends at the end of its line, whichever line end the editor
  // wrote: CR LF (its CR), LF or CR.
  while (c == '%') {
    do c = next_byte(src);
    while (c != '\r' && c != '\n' && c != -1);
    while (is_space(c)) c = next_byte(src);
  }
  if (c == -1) return;
  tok->line = src->line;
  size_t n = 0;
  while (c != -1 && !is_space(c) && n < token_max) {
    tok->text[n++] = c == '_' ? ' ' : static_cast<char>(c);
    if (n < token_max) c = next_byte(src);
  }
  tok->text[n] = '\0';
  tok->length = static_cast<uint16_t>(n);
  if (n < token_max) return;
  // 256 bytes stored: a token that goes on is cut here.
  c = next_byte(src);
  if (c == -1 || is_space(c)) return;
  while (c != -1 && !is_space(c)) c = next_byte(src);
  tok->cut = true;
  log_full(&run_log, "?Control file token too long @ line %d, cut to %d characters", tok->line,
           static_cast<int>(token_max));
}

// "-1" gives 65507: '-' adds -3, which wraps to 65533, and 65533 * 10 + 1 wraps again.
uint16_t parse_number(const char* token) {
  uint16_t value = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(token); *p; ++p)
    value = static_cast<uint16_t>(value * 10u + (static_cast<unsigned>(*p) - 48u));
  return value;
}

bool is_yes(char* token) {
  for (char* p = token; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  return std::strcmp(token, "yes") == 0;
}

}  // namespace tarvex
