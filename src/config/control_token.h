// The lexical layer of the control file: whitespace, "%" comments to the
// end of the line (CR or LF), "_" read
// as a space, tokens of at most 256 bytes, and the conversions of a token.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/stream.h"

namespace tarvex {

constexpr size_t token_max = 256;

// One file being read, with the number of the line the reader is on.
struct ControlSource {
  Stream* file;
  int32_t line;  // from 1, up by one at every line feed read
  bool at_end;
};

struct ControlToken {
  char text[token_max + 1];
  // Bytes stored.  0 only at the end of the file (or after an error): a
  // token of NUL bytes still counts as a token.
  uint16_t length;
  int32_t line;  // line on which the token begins
  bool cut;      // it went on past the bytes stored
};

// Starts reading `file` (may be nullptr: reads as an empty file).
void source_begin(ControlSource* src, Stream* file);

// Stores the next token of `src`, or an empty one at the end of the file.
// A longer token keeps its first 256 bytes; the rest of it is skipped with a
// warning in the log.
void read_token(ControlSource* src, ControlToken* tok);

// Empties the token so that reading of the current file ends.
void clear_token(ControlToken* tok);

// value = value * 10 + (c - '0') for every character, in 16-bit arithmetic;
// no sign and no check of digits ("1x" is 82).
uint16_t parse_number(const char* token);

// Lowercases `token` in place; true when it is then exactly "yes".
bool is_yes(char* token);

}  // namespace tarvex
