/*
 * Compiles a control file into the records, one statement at a time. A loop looks up the token
 * ahead as a keyword and passes it to include_file or run_statement, each of which leaves the next
 * unread token behind. The reader has two sources, the outer file at depth 0 and an include at
 * depth 1, and an empty token ends the current one. Errors in a real run use that same signal:
 * they empty the token, so an error inside an include still lets the outer file go on.
 */
#include "config/control_file.h"

#include <cstring>
#include <string>

#include "config/config_record.h"
#include "config/control_check.h"
#include "config/control_statements.h"
#include "config/keyword_table.h"
#include "config/state_file.h"
#include "io/console.h"
#include "io/data_file.h"
#include "log/log_writer.h"
#include "platform/platform.h"

namespace tarvex {

namespace {

// "#include": the look-ahead is the file name.
void include_file(ControlReader* r, int32_t line) {
  next_token(r);
  // This points into the token's own buffer, so each use of the name has to come before the
  // next_token at the end.
  const char* name = r->token.text;
  log_append(&run_log, "> Including [%s] ", name);
  if (r->depth == 1) {
    con_err("\xFE Error, cannot nest #include's!  Line=[%d]\n", line);
    log_full(&run_log, "!Error cannot nest #include's!  Line=[%d]", line);
    control_problem(r, line, ControlSeverity::error,
                    "#include inside an included file: [%s] is read as a keyword", name);
    return;  // the name is taken as the next keyword
  }
  Stream* file = stream_open(name, "rb", Share::deny_none);
  if (!file) {
    con_err("\xFE Error, cannot open include file!  Line=[%d], File=[%s]\n", line, name);
    log_full(&run_log, "!Error opening include file %s line=%d", name, line);
    control_problem(r, line, ControlSeverity::error,
                    "cannot open include file [%s] (%s): tarvex goes on without it", name,
                    platform.error_text());
  } else {
    con_out("\xFE Including [%s] ...\n", name);
    log_full(&run_log, "*Including %s", name);
    source_begin(&r->sources[1], file);
    // Set before the last next_token, which then reads the include's first word. After a failed
    // open the depth stays 0, and the same call goes on in the outer file.
    r->depth = 1;
    if (r->diag) {
      // The token's buffer is reused: the name must outlive it.
      static_assert(sizeof r->include_name == sizeof r->token.text);
      std::memcpy(r->include_name, r->token.text, sizeof r->include_name);
      r->names[1] = r->include_name;
      r->stopped[1] = false;
    }
  }
  next_token(r);
}

void inconsistent(ControlReader* r) {
  con_err("\xFE Error, TARVEX.CTL inconsistant!  Line=[%d], TokenError=[%s]\n", r->token.line, r->token.text);
  log_full(&run_log, "!Error control file inconsistant @ line %d, token %s", r->token.line, r->token.text);
  char hint[512];
  // The hint and messages need the offending token, so they come before end_after_error, which
  // clears it or skips past it.
  no_keyword_hint(r, hint, sizeof hint);
  control_problem(
      r, r->token.line, ControlSeverity::error,
      keyword_index(r->token.text) < 0 ? "[%s] is no keyword%s" : "[%s] begins no statement here%s",
      r->token.text, hint);
  end_after_error(r);
}

}  // namespace

void compile_control(ConfigRecord& config, ColourTable& colours) {
  compile_control_file(control_file_name, nullptr, config, colours);
}

void report_missing_control() {
  if (platform.path_exists(control_file_name)) return;
  char dir[4096];
  if (!platform.current_directory(dir, sizeof dir)) std::strcpy(dir, ".");
  con_out("\xFE No control file [%s] in [%s]: the built-in settings are used.\n", control_file_name, dir);
}

void compile_control_file(const char* name, ControlDiagnostics* diag, ConfigRecord& config,
                          ColourTable& colours) {
  con_out("\xFE Reading configuration ...\n");
  log_full(&run_log, "*Reading new configuration");
  Stream* file = stream_open(name, "rb", Share::deny_none);
  if (!file) {
    // Named with the directory it was looked for in: a run started from
    // the wrong directory shows here.
    const std::string reason = platform.error_text();
    // The reason is already copied, so a failure of this call cannot replace it.
    char dir[4096];
    if (!platform.current_directory(dir, sizeof dir)) std::strcpy(dir, ".");
    log_full(&run_log, "!Error reading control file %s in [%s]: %s.", name, dir, reason.c_str());
    // No control file is a configuration of defaults; one that is there
    // but cannot be opened is not.
    config.control_unread = platform.path_exists(name) ? 1 : 0;
    return;
  }
  bool whole = true;
  ControlReader r;
  r.diag = diag;
  r.config = &config;
  r.colours = colours;
  r.names[0] = name;
  source_begin(&r.sources[0], file);
  source_begin(&r.sources[1], nullptr);
  r.depth = 0;
  r.keyword = -1;
  next_token(&r);
  for (;;) {
    // Ends an include, whether at its real end or after an error. The outer file's next token is
    // fetched at once, so the test below also catches an outer file with nothing left.
    if (r.token.length == 0 && r.depth == 1) {
      whole = whole && !stream_read_failed(r.sources[1].file);
      close_data_file(r.sources[1].file);
      source_begin(&r.sources[1], nullptr);
      r.depth = 0;
      next_token(&r);
    }
    if (r.token.length == 0) break;
    int n = keyword_index(r.token.text);
    log_line(&run_log, ">- %2d %s (%s)", n, r.token.text, n >= 0 ? keyword_table[n] : "");
    if (n == kw::include) {
      r.keyword = n;
      include_file(&r, r.token.line);
    } else if (!run_statement(&r, n)) {
      inconsistent(&r);
    }
  }
  // Asked before the stream is closed. Only a read failure clears `whole`; a misspelled keyword
  // does not make the next run read the file again.
  whole = whole && !stream_read_failed(r.sources[0].file);
  close_data_file(r.sources[0].file);
  config.control_unread = whole ? 0 : 1;
}

}  // namespace tarvex
