// The statements of the control file: what each keyword reads and which
// ColourTable entry or ConfigRecord field it sets.
#pragma once

#include <cstdint>

#include "config/control_token.h"

namespace tarvex {

struct ControlDiagnostics;
struct ConfigRecord;

// Reader state during one compile.
struct ControlReader {
  ControlSource sources[2];  // [0] "tarvex.ctl", [1] the include file
  int depth;                 // 1 while an include file is read
  ControlToken token;        // the look-ahead: the next statement's keyword
  int keyword;               // number of the statement being read
  ConfigRecord* config;      // what the statements set
  uint16_t* colours;         // the run's ColourTable

  // For a check only (control_check.h); a run leaves `diag` null.
  ControlDiagnostics* diag = nullptr;
  const char* names[2] = {"", ""};   // the files' names, for messages
  bool stopped[2] = {false, false};  // a run would have ended this file
  int32_t statement_line = 0;
  bool value_checked = false;
  bool text_statement = false;  // the statement's value is a text (one word)
  int text_keyword = -1;        // that statement's keyword
  // The statement before this one was a text statement, begun on that line.
  bool after_text = false;
  int32_t after_text_line = 0;
  char statement[token_max + 1] = {};
  char include_name[token_max + 1] = {};
};

inline ControlSource* current_source(ControlReader* r) { return &r->sources[r->depth]; }

// Reads the next token of the current file into the look-ahead.
void next_token(ControlReader* r);

// Carries out the statement of keyword `n` (other than "#include"), leaving
// the token after it as the look-ahead.  False when `n` begins no statement;
// nothing is read then.
bool run_statement(ControlReader* r, int n);

// The key set of key letters: "1".."8" bits 0..7, "a".."x" (either case)
// bits 8..31; other characters are ignored.
uint32_t parse_keys(const char* letters);

}  // namespace tarvex
