#include "config/control_file.h"

#include "config/config_record.h"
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
  const char* name = r->token.text;
  log_append(&run_log, "> Including [%s] ", name);
  if (r->depth == 1) {
    con_err("\xFE Error, cannot nest #include's!  Line=[%d]\n", line);
    log_full(&run_log, "!Error cannot nest #include's!  Line=[%d]", line);
    return;  // the name is taken as the next keyword
  }
  Stream* file = stream_open(name, "rb", Share::deny_none);
  if (!file) {
    con_err("\xFE Error, cannot open include file!  Line=[%d], File=[%s]\n", line, name);
    log_full(&run_log, "!Error opening include file %s line=%d", name, line);
  } else {
    con_out("\xFE Including [%s] ...\n", name);
    log_full(&run_log, "*Including %s", name);
    source_begin(&r->sources[1], file);
    r->depth = 1;
  }
  next_token(r);
}

void inconsistent(ControlReader* r) {
  con_err("\xFE Error, TARVEX.CTL inconsistant!  Line=[%d], TokenError=[%s]\n", r->token.line, r->token.text);
  log_full(&run_log, "!Error control file inconsistant @ line %d, token %s", r->token.line, r->token.text);
  clear_token(&r->token);
}

}  // namespace

void compile_control() {
  con_out("\xFE Reading configuration ...\n");
  log_full(&run_log, "*Reading new configuration");
  Stream* file = stream_open(control_file_name, "rb", Share::deny_none);
  if (!file) {
    log_full(&run_log, "!Error reading control file %s", control_file_name);
    // No control file is a configuration of defaults; one that is there
    // but cannot be opened is not.
    config.control_unread = platform.path_exists(control_file_name) ? 1 : 0;
    return;
  }
  bool whole = true;
  ControlReader r;
  source_begin(&r.sources[0], file);
  source_begin(&r.sources[1], nullptr);
  r.depth = 0;
  r.keyword = -1;
  next_token(&r);
  for (;;) {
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
  whole = whole && !stream_read_failed(r.sources[0].file);
  close_data_file(r.sources[0].file);
  config.control_unread = whole ? 0 : 1;
}

}  // namespace tarvex
