// Letters a, t and y: the lists of callers, one framed row per call, in the
// columns the sysop chose, paged by `callerlines`.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "config/config_record.h"
#include "records/user_record.h"

namespace tarvex {

struct DisplayWriter;

// A column that has a cell, as the rows lay it out.
struct CallersColumn {
  int code;
  int32_t width;
  bool left;     // text first, then the padding
  uint8_t attr;  // its colour, but for the name and city
};
constexpr int callers_columns_max = 21;

// The report being written, made by write_callers_report and handed to
// the steps of each row.
struct CallersReport {
  CallerRecord record;  // the record last read
  // Texts of the current row: of the buffers below or of the control file.
  std::string_view shown_name;
  std::string_view name_choice;  // the name before masking
  std::string_view shown_city;
  char name_text[sizeof CallerRecord::name];  // the record's texts as shown
  char alias_text[sizeof CallerRecord::alias];
  char city_text[sizeof CallerRecord::city];
  // The layout of the rows, made for the first of them: the column list,
  // margin and total width stay as they are for the report.
  size_t row_bound;  // bytes a row can take; 0 until the first row
  bool plain_texts;  // no text of the control file a row shows holds a 0x16
  int cell_count;
  CallersColumn cells[callers_columns_max];
  int32_t cells_width;       // of the columns that have cells
  std::vector<uint8_t> row;  // a row spelt out, where it cannot be packed as it goes
  uint8_t name_colour;
  uint8_t city_colour;
  int32_t total_width;  // callers_width
  int32_t margin;       // (75 - total width) / 2, or 0 from 75 on
  int32_t records_read;
  int32_t rows_listed;
  int32_t rows_on_page;
  int32_t page;
  int64_t records_left;  // file size / 240, less one per read attempt
  bool empty_list;       // the file holds no record: still one page
};

// Lists the callers file (a bare name in the current directory) into the
// file of ReportTable row `report` in `dir`.  A callers file that cannot be
// opened leaves the display file as it was.
void write_callers_report(const ConfigRecord& config, const ColourTable& colours, const char* dir,
                          const char* callers_file, int report);

// For the current record: whether it is listed, masked or named (shown
// texts and colours set), or left out.
Listing select_caller(const ConfigRecord& config, const ColourTable& colours, CallersReport& callers);

// Whether the listed current record gets a second row, with the real name,
// for viewers at or above callprivilshowrealname: aliases are shown and the
// shown name is not the real one.
bool has_real_name_row(const ConfigRecord& config, CallersReport& callers);
// The texts and colours of that row made the current ones.
void use_real_name_row(const ColourTable& colours, CallersReport& callers);

// One row of the current record with the current texts and colours.
void write_caller_row(const ConfigRecord& config, const ColourTable& colours, CallersReport& callers,
                      DisplayWriter& w);

// The row of a listed record: with the viewer-dependent privilege codes and
// a second, real-name row when the shown name hides the real one.
void write_listed_caller(const ConfigRecord& config, const ColourTable& colours, CallersReport& callers,
                         DisplayWriter& w);

// Sum of the widths of the column list, columns without a cell included.
int32_t callers_width(const ConfigRecord& config);

// The margin in attribute 3, then `colour`; nothing when the margin is 0.
void write_margin(CallersReport& callers, DisplayWriter& w, uint8_t colour);

}  // namespace tarvex
