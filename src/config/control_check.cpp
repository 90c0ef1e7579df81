/*
 * Passes problems met during a compile to an optional sink, and lets a check read on past an error
 * that would end a real run's file. The functions declared in the header look at `r->diag` first;
 * without a sink the one thing they change is the look-ahead, which end_after_error empties.
 * check_statement_begins saves the keyword and its line while the keyword is still the look-ahead,
 * and check_value and check_number word their warnings from that copy once the value has taken its
 * place.
 */
#include "config/control_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "config/keyword_table.h"

namespace tarvex {

namespace {

// keyword_index is negative for a word that is no keyword, so such a word fails every range here.
// The ranges must follow what run_statement and the #include branch accept, or a check would
// resume at the wrong word.
bool begins_statement(char* token) {
  const int n = keyword_index(token);
  return (n >= kw::first_colour_element && n <= kw::last_colour_element) || n == kw::calloptions ||
         (n >= kw::twit && n <= kw::hidden) || (n >= kw::bbsname && n <= kw::include);
}

}  // namespace

void control_problem(ControlReader* r, int32_t line, ControlSeverity severity, const char* fmt, ...) {
  if (!r->diag) return;
  // Longer messages are cut to 1023 characters. The buffer dies on return, so a sink that keeps
  // the text must copy it.
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  r->diag->report(r->diag->context, r->names[r->depth], line, severity, text);
}

void end_after_error(ControlReader* r) {
  if (!r->diag) {
    clear_token(&r->token);
    return;
  }
  // Once the main file has stopped, a real run would not reach a later include file, so no stop is
  // reported for that one either.
  if (!r->stopped[r->depth] && !r->stopped[0]) {
    r->stopped[r->depth] = true;
    control_problem(r, r->token.line, ControlSeverity::stop,
                    r->depth == 0 ? "keywords after this line are not read by tarvex"
                                  : "keywords after this line of this file are not read by tarvex");
  }
  while (r->token.length != 0 && !begins_statement(r->token.text)) next_token(r);
}

void check_statement_begins(ControlReader* r) {
  if (!r->diag) return;
  r->statement_line = r->token.line;
  r->value_checked = false;
  // The next token overwrites the look-ahead, hence a copy and not a pointer.
  std::memcpy(r->statement, r->token.text, sizeof r->statement);
}

void check_value(ControlReader* r) {
  // One warning per statement is enough: a heading and its colour may both be on a later line.
  if (!r->diag || r->value_checked) return;
  if (r->token.length == 0) {
    r->value_checked = true;
    control_problem(r, r->statement_line, ControlSeverity::warning,
                    "[%s] has no value before the end of the file", r->statement);
  } else if (r->token.line != r->statement_line) {
    // The usual slip: a stray word after a value is read as a keyword,
    // which then takes the next line's first word as its value.
    r->value_checked = true;
    control_problem(r, r->statement_line, ControlSeverity::warning,
                    "[%s] takes [%s] from line %d as its value: a value is missing or a word is left over",
                    r->statement, r->token.text, static_cast<int>(r->token.line));
  }
}

void check_number(ControlReader* r, int keyword) {
  if (!r->diag || r->token.length == 0) return;
  bool digits = true;
  for (const char* p = r->token.text; *p; ++p) digits = digits && *p >= '0' && *p <= '9';
  if (!digits) {
    control_problem(r, r->token.line, ControlSeverity::warning, "[%s] wants a number; [%s] is read as %u",
                    r->statement, r->token.text, static_cast<unsigned>(parse_number(r->token.text)));
  } else if (keyword == kw::lines && parse_number(r->token.text) == 0) {
    control_problem(r, r->token.line, ControlSeverity::warning,
                    "[lines] 0 counts no node: give the number of BBS lines");
  }
}

}  // namespace tarvex
