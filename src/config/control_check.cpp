/*
 * Finds slips in a control file while the compile reads it, and reports them to the sink held by
 * the reader. The checks look at the current look-ahead token and at a few fields of the reader
 * that remember where the statement began and what came before it. check_statement_begins has to
 * run first for a statement, since the value checks compare against the line and word it saves.
 * Without a sink they return at once, and end_after_error merely clears the token.
 */
#include "config/control_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "config/keyword_table.h"

namespace tarvex {

namespace {

bool begins_statement(char* token) {
  const int n = keyword_index(token);
  return (n >= kw::first_colour_element && n <= kw::last_colour_element) || n == kw::calloptions ||
         (n >= kw::twit && n <= kw::hidden) || (n >= kw::bbsname && n <= kw::include);
}

}  // namespace

void control_problem(ControlReader* r, int32_t line, ControlSeverity severity, const char* fmt, ...) {
  // Nothing is formatted without a sink. The file named is the one at the current depth, so a
  // problem must be reported before the depth changes.
  if (!r->diag) return;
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
  // The notice is given once per file. After the outer file has stopped, a real run would not
  // reach a later include, so an error there adds no notice of its own.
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
  // The previous statement's flag and line are saved before they are overwritten; no_keyword_hint
  // needs them to see that a stray word follows a text value.
  r->after_text = r->text_statement;
  r->after_text_line = r->statement_line;
  r->statement_line = r->token.line;
  r->value_checked = false;
  r->text_statement = false;
  std::memcpy(r->statement, r->token.text, sizeof r->statement);
}

void check_value(ControlReader* r) {
  // value_checked limits this to one report per statement, however many values are missing.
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
  // The token is not empty here, so true means at least one digit. A sign or a trailing letter, as
  // in "1x", makes it false.
  bool digits = true;
  for (const char* p = r->token.text; *p; ++p) digits = digits && *p >= '0' && *p <= '9';
  if (!digits) {
    control_problem(r, r->token.line, ControlSeverity::warning, "[%s] wants a number; [%s] is read as %u",
                    r->statement, r->token.text, static_cast<unsigned>(parse_number(r->token.text)));
  } else if (keyword == kw::lines && parse_number(r->token.text) == 0) {
    control_problem(r, r->token.line, ControlSeverity::warning,
                    "[lines] 0 counts no node: give the number of BBS lines");
  } else if (keyword == kw::lines && parse_number(r->token.text) > 255) {
    control_problem(r, r->token.line, ControlSeverity::warning,
                    "[lines] %u is more than the 255 nodes there can be: tarvex uses nodes 1 to 255, and "
                    "the letter o writes 765 node bulletins",
                    static_cast<unsigned>(parse_number(r->token.text)));
  }
}

void check_yes_no(ControlReader* r) {
  if (!r->diag || r->token.length == 0) return;
  char word[token_max + 1];
  // Lower-cased in a copy, so that the message shows the word as the token holds it.
  std::memcpy(word, r->token.text, sizeof word);
  for (char* p = word; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  if (std::strcmp(word, "yes") != 0 && std::strcmp(word, "no") != 0)
    control_problem(r, r->token.line, ControlSeverity::warning, "[%s] takes yes or no; [%s] is read as no",
                    r->statement, r->token.text);
}

namespace {

// Edits (insert, delete, change, swap of two neighbours) from a to b,
// counted up to `most` + 1.
int distance(const char* a, const char* b, int most) {
  // d[i][j] is the edit count between the first i characters of a and the first j of b. Longer
  // words would not fit the table; their most + 1 is turned down by the caller's d < best.
  const size_t n = std::strlen(a), m = std::strlen(b);
  if (n > 40 || m > 40) return most + 1;
  int d[42][42];
  for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j) {
      const char x = static_cast<char>(a[i - 1] | 0x20), y = b[j - 1];
      int v = d[i - 1][j - 1] + (x == y ? 0 : 1);
      if (d[i - 1][j] + 1 < v) v = d[i - 1][j] + 1;
      if (d[i][j - 1] + 1 < v) v = d[i][j - 1] + 1;
      // A swap of neighbours costs one edit, not two changes: "bbsnmae" is 1 from "bbsname", which
      // keeps it within the limit of 1 for words under eight characters.
      if (i > 1 && j > 1 && x == b[j - 2] && (a[i - 2] | 0x20) == y && d[i - 2][j - 2] + 1 < v)
        v = d[i - 2][j - 2] + 1;
      d[i][j] = v;
    }
  return d[n][m];
}

}  // namespace

void no_keyword_hint(ControlReader* r, char* out, size_t size) {
  out[0] = '\0';
  if (!r->diag) return;
  // With "bbsname My BBS" the value is My, and BBS on the same line gets this hint. On a later
  // line the spelling is compared instead.
  if (r->after_text && r->token.line == r->after_text_line && r->text_keyword >= 0) {
    std::snprintf(out, size, ": a text value is one word, so [%s] stops at the space; write spaces as _",
                  keyword_table[r->text_keyword]);
    return;
  }
  if (keyword_index(r->token.text) >= 0) return;
  // Only words that begin a statement are worth naming.
  const int most = std::strlen(r->token.text) >= 8 ? 2 : 1;
  // Starting one past the limit rejects farther words; the strict comparison below keeps the first
  // of equally near keywords in table order.
  int best = most + 1;
  const char* nearest = nullptr;
  for (int n = 0; n < keyword_count; ++n) {
    // begins_statement takes a writable buffer, so it gets a copy of the table entry.
    char word[token_max + 1];
    std::snprintf(word, sizeof word, "%s", keyword_table[n]);
    if (!begins_statement(word)) continue;
    const int d = distance(r->token.text, keyword_table[n], most);
    if (d < best) {
      best = d;
      nearest = keyword_table[n];
    }
  }
  if (nearest) std::snprintf(out, size, " (did you mean %s?)", nearest);
}

}  // namespace tarvex
