// The frames of the boxed reports: box lines, the title line, the shadow
// at the right of each line and under the box.  Drawn into the display
// writer in the colour in force unless a colour is named.
#pragma once

#include <cstdint>

#include "config/config_record.h"

namespace tarvex {

struct DisplayWriter;

// Box-drawing characters of code page 437.
namespace box {
constexpr uint8_t down_right = 0xDA;  // top left corner
constexpr uint8_t down_left = 0xBF;   // top right corner
constexpr uint8_t up_right = 0xC0;    // bottom left corner
constexpr uint8_t up_left = 0xD9;     // bottom right corner
constexpr uint8_t vertical = 0xB3;
constexpr uint8_t horizontal = 0xC4;
constexpr uint8_t tee_right = 0xC3;  // rule meeting the left side
constexpr uint8_t tee_left = 0xB4;   // rule meeting the right side
constexpr uint8_t tee_down = 0xC2;
constexpr uint8_t tee_up = 0xC1;
constexpr uint8_t cross = 0xC5;
constexpr uint8_t shade = 0xB0;
}  // namespace box

// `left`, `width` horizontal bars, `right`; no line end.
void frame_bar(DisplayWriter& w, uint8_t left, int width, uint8_t right);
// Two columns of bars with `joint` between them.
void frame_bar(DisplayWriter& w, uint8_t left, int left_width, uint8_t joint, int right_width, uint8_t right);

// Bars inside the box of the top lists and the statistics page.
constexpr int report_box_width = 75;

// The top line of that box and its title line: the BBS name and the title,
// 36 columns each, in the report colours; ends both lines.
void frame_head(const ColourTable& colours, DisplayWriter& w, const char* bbs_name, const char* title);

// The two shadow columns in attribute `shadow` and the line end.
void frame_shadow_end(DisplayWriter& w, uint8_t shadow);
// The shadow line under a box: `indent` blanks in attribute `margin`, then
// `width` shade characters in attribute `shadow`; ends the line.
void frame_shadow_below(DisplayWriter& w, uint8_t margin, int indent, uint8_t shadow, int width);

}  // namespace tarvex
