// The new day: today's callers become yesterday's and every node's usage
// file moves on by one day.
#pragma once

namespace tarvex {

void rotate_day();

}  // namespace tarvex
