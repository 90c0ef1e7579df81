/*
 * Carries out one statement of the control file: a keyword's number selects what is read after it
 * and where the result is stored. run_statement sorts the number by range into colour elements,
 * calloptions and privilege names, and leaves the rest to option_keyword, which searches four
 * tables that map a keyword to an offset in ConfigRecord. The handlers share the reader's
 * look-ahead token: on entry it still holds the keyword, and after a completed statement it holds
 * the first token not consumed. A handler that reads one token too few or too many would therefore
 * make the next statement start at the wrong word.
 */
#include "config/control_statements.h"

#include <cstddef>
#include <cstring>

#include "config/config_record.h"
#include "config/control_check.h"
#include "config/keyword_table.h"
#include "io/console.h"
#include "log/log_writer.h"

namespace tarvex {

namespace {

// Fields are reached by offset: the record is packed, so its members are
// never taken by pointer to a wider type.
char* field_at(ControlReader* r, size_t offset) { return reinterpret_cast<char*>(r->config) + offset; }

// A keyword whose value is one word copied into a character field. The label starts with a space
// because the log format ">%s [%s]" has none of its own.
struct TextKeyword {
  int keyword;
  size_t offset;
  size_t size;
  const char* label;
};

#define TEXT_FIELD(f) offsetof(ConfigRecord, f), sizeof(ConfigRecord::f)
const TextKeyword text_keywords[] = {
    {kw::bbsname, TEXT_FIELD(bbsname), " BBS Name"},
    {kw::citymask, TEXT_FIELD(citymask), " CityMask"},
    {kw::namemask, TEXT_FIELD(namemask), " NameMask"},
    {kw::newusermask, TEXT_FIELD(newusermask), " NewUserMask"},
    {kw::local, TEXT_FIELD(local), " Local"},
    {kw::usagetitle1, TEXT_FIELD(usagetitle1), " UsageTitle1"},
    {kw::usagetitle2, TEXT_FIELD(usagetitle2), " UsageTitle2"},
    {kw::usagetitle3, TEXT_FIELD(usagetitle3), " UsageTitle3"},
    {kw::usagehrs, TEXT_FIELD(usagehrs), " UsageHrs"},
};
#undef TEXT_FIELD

// A keyword that switches one bit. Several entries share the same flag word, so storing one must
// keep the other bits.
struct YesNoKeyword {
  int keyword;
  size_t offset;  // of a u16 flag word
  uint16_t bit;
  const char* label;
};

// The call and rep options use the same opt_ bits, so only the offset, callflags or repflags,
// tells such a pair apart.
const YesNoKeyword yes_no_keywords[] = {
    {kw::cityhide, offsetof(ConfigRecord, flags), flag_cityhide, " CityHide?"},
    {kw::use24hours, offsetof(ConfigRecord, flags), flag_use24hours, " 24Hours?"},
    {kw::renumbercalls, offsetof(ConfigRecord, flags), flag_renumbercalls, " Renumber?"},
    {kw::callmasknewusers, offsetof(ConfigRecord, flags), flag_callmasknewusers, " MaskNewUsers?"},
    {kw::callusealias, offsetof(ConfigRecord, callflags), opt_usealias, " Call_UseAlias?"},
    {kw::callusehiddennames, offsetof(ConfigRecord, callflags), opt_usehiddennames, " Call_Hidden?"},
    {kw::callusenamemask, offsetof(ConfigRecord, callflags), opt_usenamemask, " Call_UseMask?"},
    {kw::callnomore, offsetof(ConfigRecord, callflags), opt_nomore, " Call_More?"},
    {kw::callcentreprompt, offsetof(ConfigRecord, callflags), opt_centreprompt, " Call_Centre?"},
    {kw::calllistnewusers, offsetof(ConfigRecord, callflags), opt_listnewusers, " Call_ListNewUsr?"},
    {kw::repusealias, offsetof(ConfigRecord, repflags), opt_usealias, " Rep_UseAlias?"},
    {kw::repusehiddennames, offsetof(ConfigRecord, repflags), opt_usehiddennames, " Rep_Hidden?"},
    {kw::repusenamemask, offsetof(ConfigRecord, repflags), opt_usenamemask, " Rep_UseMask?"},
    {kw::repnomore, offsetof(ConfigRecord, repflags), opt_nomore, " Rep_More?"},
    {kw::repcentreprompt, offsetof(ConfigRecord, repflags), opt_centreprompt, " Rep_Centre?"},
    {kw::replistnewusers, offsetof(ConfigRecord, repflags), opt_listnewusers, " Rep_ListNewUsr?"},
};

// The offset must be that of a field exactly two bytes wide, as store_u16 writes two bytes
// whatever is declared there.
struct NumberKeyword {
  int keyword;
  size_t offset;  // of a 16-bit field
  const char* label;
};

const NumberKeyword number_keywords[] = {
    {kw::callerlines, offsetof(ConfigRecord, callerlines), " CallersLines"},
    {kw::hourslastcalls, offsetof(ConfigRecord, hourslastcalls), " LastHours"},
    {kw::timeout, offsetof(ConfigRecord, timeout), " TimeOut"},
    {kw::lines, offsetof(ConfigRecord, lines), " Lines"},
    {kw::usagelines, offsetof(ConfigRecord, usagelines), " UsageLines"},
    {kw::lastcallers, offsetof(ConfigRecord, lastcallers), " LastnCalls"},
    {kw::usagedays1, offsetof(ConfigRecord, usagedays1), " UsageDays1"},
    {kw::usagedays2, offsetof(ConfigRecord, usagedays2), " UsageDays2"},
    {kw::usagedays3, offsetof(ConfigRecord, usagedays3), " UsageDays3"},
};

// Both halves of the pair, level and keys, come from one value token; see privilege_value.
struct PrivilegeKeyword {
  int keyword;
  size_t offset;  // of a PrivKeys pair
};

const PrivilegeKeyword privilege_keywords[] = {
    {kw::callprivilnewb, offsetof(ConfigRecord, callprivilnewb)},
    {kw::callprivilhidden, offsetof(ConfigRecord, callprivilhidden)},
    {kw::callprivilmaskeda, offsetof(ConfigRecord, callprivilmaskeda)},
    {kw::callprivilmaskedb, offsetof(ConfigRecord, callprivilmaskedb)},
    {kw::callprivilnolista, offsetof(ConfigRecord, callprivilnolista)},
    {kw::callprivilnolistb, offsetof(ConfigRecord, callprivilnolistb)},
    {kw::callprivilshowrealname, offsetof(ConfigRecord, callprivilshowrealname)},
    {kw::repprivilhidden, offsetof(ConfigRecord, repprivilhidden)},
    {kw::repprivilmaskeda, offsetof(ConfigRecord, repprivilmaskeda)},
    {kw::repprivilmaskedb, offsetof(ConfigRecord, repprivilmaskedb)},
    {kw::repprivilnolista, offsetof(ConfigRecord, repprivilnolista)},
    {kw::repprivilnolistb, offsetof(ConfigRecord, repprivilnolistb)},
    {kw::repprivilshowrealname, offsetof(ConfigRecord, repprivilshowrealname)},
};

// Copying bytes works at an odd offset too, which a packed record may give a 16-bit field.
uint16_t load_u16(ControlReader* r, size_t offset) {
  uint16_t v;
  std::memcpy(&v, field_at(r, offset), sizeof v);
  return v;
}

void store_u16(ControlReader* r, size_t offset, uint16_t v) {
  std::memcpy(field_at(r, offset), &v, sizeof v);
}

// Colour element e: [heading] colour [on colour] [blink].
void colour_element(ControlReader* r, int e) {
  ConfigRecord& config = *r->config;
  uint16_t* colours = r->colours;
  // Elements up to last_heading_element take a heading word before the colour; for the others the
  // colour follows the keyword directly.
  if (e <= kw::last_heading_element) {
    next_token(r);
    check_value(r);
    // The heading is stored before the colour is looked at, so it stays changed even when the
    // colour turns out to be wrong.
    set_text_field(config.headings[e], sizeof config.headings[e], r->token.text);
    next_token(r);
    log_append(&run_log, "> Option [%s]", config.headings[e]);
  } else {
    next_token(r);
  }
  check_value(r);
  if (!is_colour(r->token.text)) {
    con_err("\xFE Error, token not a colour? [%s]\n", r->token.text);
    log_full(&run_log, "!Error token not a colour? [%s]", r->token.text);
    control_problem(r, r->token.line, ControlSeverity::error, "[%s] is not a colour name (for [%s])",
                    r->token.text, keyword_table[e]);
    end_after_error(r);
    return;
  }
  // A plain assignment, so an earlier background or blink for this element is dropped. Foreground
  // goes in bits 0 to 3, background from bit 4, blink in bit 7: "yellow on blue blink" gives 14,
  // then 0x1E, then 0x9E.
  colours[e] = static_cast<uint16_t>(keyword_index(r->token.text) - kw::black);
  log_append(&run_log, "> Clr [%s]", r->token.text);
  next_token(r);
  // "on" and "blink" are optional. When the token is neither, it is left in place as the next
  // statement's keyword.
  if (keyword_index(r->token.text) == kw::on) {
    next_token(r);
    if (!is_colour(r->token.text)) {
      con_err("\xFE Error, expecting a colour after ON. [%s]\n", r->token.text);
      log_full(&run_log, "!Error expecting a colour after ON [%s]", r->token.text);
      control_problem(r, r->token.line, ControlSeverity::error, "[on] wants a colour name; [%s] is none",
                      r->token.text);
      end_after_error(r);
      return;
    }
    colours[e] = static_cast<uint16_t>(colours[e] | (keyword_index(r->token.text) - kw::black) << 4);
    log_append(&run_log, "> on [%s]", r->token.text);
    next_token(r);
  }
  if (keyword_index(r->token.text) == kw::blink) {
    colours[e] = static_cast<uint16_t>(colours[e] | 0x80);
    log_append(&run_log, "> [%s]", r->token.text);
    next_token(r);
  }
}

// Expects p between twit and hidden, as run_statement ensures; twit then selects row 0 and hidden
// row 13.
void privilege_name(ControlReader* r, int p) {
  ConfigRecord& config = *r->config;
  char* field = config.privnames[p - kw::twit];
  next_token(r);
  check_value(r);
  // The size is taken from a row of the array, since sizeof field would give the size of a
  // pointer.
  set_text_field(field, sizeof config.privnames[0], r->token.text);
  log_append(&run_log, "> Privil [%s]", field);
  next_token(r);
}

// Cuts a calloptions entry at its ":" and returns the signed width after
// it (digits up to the first other character; 0 without any).
int16_t split_column(char* token) {
  char* colon = std::strchr(token, ':');
  // Without a colon the token stays whole and the width is 0.
  if (!colon) return 0;
  *colon = '\0';
  const char* p = colon + 1;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  uint16_t value = 0;
  // Sixteen-bit arithmetic that wraps: "city:-12x" leaves "city" and returns -12, while a width of
  // 70000 becomes 4464.
  for (; *p >= '0' && *p <= '9'; ++p) value = static_cast<uint16_t>(value * 10u + unsigned(*p - '0'));
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}

// Reads column entries until a word that is no column name, or until 21 are stored. The list in
// config.columns ends with a 0, so the array needs room for 22 values.
void calloptions(ControlReader* r) {
  ConfigRecord& config = *r->config;
  constexpr int max_entries = 21;
  int count = 0;
  if (r->diag) {
    r->diag->columns_file = r->names[r->depth];
    r->diag->columns_line = r->token.line;
  }
  next_token(r);
  // The split has to come before the lookup: "city:20" matches a column name only once it is cut
  // to "city".
  int16_t width = split_column(r->token.text);
  int c = keyword_index(r->token.text);
  while (c >= kw::first_column && c <= kw::last_column && count < max_entries) {
    log_line(&run_log, ">- Op [%s:%d] ", r->token.text, width);
    if (c == kw::column_s) {
      log_append(&run_log, "> Space %d", width);
      // A spacer is stored as its negated width inside the list itself, so "s:3" becomes -3 and
      // each spacer can have its own width.
      config.columns[count++] = static_cast<int16_t>(-width);
    } else {
      // Widths are kept per column, not per list position: "city:20" has code 3, so widths[2]
      // becomes 20 and 3 joins the list. Naming a column twice leaves both entries with the later
      // width.
      config.widths[c - column_base - 1] = width;
      config.columns[count++] = static_cast<int16_t>(c - column_base);
    }
    next_token(r);
    width = split_column(r->token.text);
    c = keyword_index(r->token.text);
  }
  config.columns[count] = 0;
}

// Reads "level/keys", "level" or "/keys" into a PrivKeys pair. "sysop/1a" gives level 10 and keys
// 0x101; "/ab" gives no_level and keys 0x300.
void privilege_value(ControlReader* r, size_t offset) {
  next_token(r);
  check_value(r);
  log_append(&run_log, "> Privil [%s]", r->token.text);
  // The split writes NULs into its buffer, so it works on a copy and the token keeps its full
  // text.
  char value[sizeof r->token.text];
  std::memcpy(value, r->token.text, sizeof value);

  // Parts between runs of "/"; only the first two matter.
  char* parts[2] = {nullptr, nullptr};
  int count = 0;
  char* p = value;
  // Leading and repeated slashes are skipped, so "sysop//ab" splits like "sysop/ab", and a third
  // part is dropped.
  while (count < 2) {
    while (*p == '/') ++p;
    if (!*p) break;
    parts[count++] = p;
    while (*p && *p != '/') ++p;
    if (*p) *p++ = '\0';
  }

  PrivKeys pk;
  // The present pair is loaded first so that an unknown privilege name can leave the old level
  // standing.
  std::memcpy(&pk, field_at(r, offset), sizeof pk);
  const char* letters;
  if (r->token.text[0] == '/') {
    pk.level = no_level;
    letters = parts[0];
  } else {
    if (parts[0]) {
      int n = keyword_index(parts[0]);
      if (n >= kw::twit && n <= kw::hidden)
        pk.level = static_cast<int16_t>(n - privilege_base);
      else
        control_problem(r, r->token.line, ControlSeverity::warning,
                        "[%s] is not a privilege name: the level stays as it was", parts[0]);
    }
    letters = parts[1];
  }
  // Keys are replaced, never merged: a value without a key part clears them to 0, even when the
  // level was kept.
  pk.keys = parse_keys(letters ? letters : "");
  std::memcpy(field_at(r, offset), &pk, sizeof pk);
  next_token(r);
}

// Tries the four tables in turn. It returns true once the value has been consumed, and false
// without having read a token.
bool option_keyword(ControlReader* r, int n) {
  for (const TextKeyword& t : text_keywords) {
    if (t.keyword != n) continue;
    char* field = field_at(r, t.offset);
    next_token(r);
    check_value(r);
    r->text_statement = true;
    r->text_keyword = n;
    set_text_field(field, t.size, r->token.text);
    log_append(&run_log, ">%s [%s]", t.label, field);
    next_token(r);
    return true;
  }
  for (const YesNoKeyword& y : yes_no_keywords) {
    if (y.keyword != n) continue;
    next_token(r);
    check_value(r);
    // Must run before is_yes, which lowercases the token in place; the log line below therefore
    // shows the lowercased word.
    check_yes_no(r);
    uint16_t word = load_u16(r, y.offset);
    // Any word other than "yes" clears the bit.
    if (is_yes(r->token.text))
      word = static_cast<uint16_t>(word | y.bit);
    else
      word = static_cast<uint16_t>(word & ~y.bit);
    store_u16(r, y.offset, word);
    log_append(&run_log, ">%s [%s]", y.label, r->token.text);
    next_token(r);
    return true;
  }
  for (const NumberKeyword& k : number_keywords) {
    if (k.keyword != n) continue;
    next_token(r);
    check_value(r);
    check_number(r, n);
    // parse_number does not reject non-digits, so "1x" is stored as 82 and values wrap at 65536.
    store_u16(r, k.offset, parse_number(r->token.text));
    log_append(&run_log, ">%s [%s]", k.label, r->token.text);
    next_token(r);
    return true;
  }
  for (const PrivilegeKeyword& k : privilege_keywords) {
    if (k.keyword != n) continue;
    privilege_value(r, k.offset);
    return true;
  }
  return false;
}

}  // namespace

// Reads from the file at the current depth. At its end the token comes back empty.
void next_token(ControlReader* r) {
  read_token(current_source(r), &r->token);
  if (r->token.cut)
    control_problem(r, r->token.line, ControlSeverity::warning,
                    "a word of more than %d characters: tarvex keeps its first %d",
                    static_cast<int>(token_max), static_cast<int>(token_max));
}

// Repeated letters have no further effect, since bits are only ORed in. "1a" gives 0x101, "x"
// reaches bit 31, and "9", "0", "y" and "z" set nothing.
uint32_t parse_keys(const char* letters) {
  uint32_t keys = 0;
  for (const char* p = letters; *p; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c >= '1' && c <= '8')
      keys |= 1u << (c - '1');
    else if (c >= 'a' && c <= 'x')
      keys |= 1u << (8 + (c - 'a'));
  }
  return keys;
}

// Relies on the word order in control_words.h, where each group's numbers are contiguous. Colour
// elements are numbered from 0, so n serves directly as the index into the colours.
bool run_statement(ControlReader* r, int n) {
  r->keyword = n;
  check_statement_begins(r);
  if (n >= kw::first_colour_element && n <= kw::last_colour_element) {
    colour_element(r, n);
    return true;
  }
  if (n == kw::calloptions) {
    calloptions(r);
    return true;
  }
  if (n >= kw::twit && n <= kw::hidden) {
    privilege_name(r, n);
    return true;
  }
  return option_keyword(r, n);
}

}  // namespace tarvex
