// Opening files that other copies of the program may hold, and waiting for
// them without loading the processor.
#pragma once

#include <cstdint>

#include "platform/stream.h"

namespace tarvex {

// Gives the processor away for a moment: a short sleep in the multitasker
// modes (there is no DESQview or DPMI host to hand the slice to), one second
// otherwise.
void sleep_slice();

// Calls sleep_slice until the seconds-of-day count has moved on by at least
// `seconds`, counting across midnight.
void timed_pause(int seconds);

// Opens `path`; while it is refused, retries every 10 seconds, as often as
// the `timeout` setting says (only while the refusal is a sharing
// conflict: other failures are not retried, and a link refused by an "n"
// in `mode` is logged as open_data_file does) `tries` times (the `timeout` setting),
// showing the count on the caller's console line.  Appends "? Timeout" to the
// open log line when it gives up.
Stream* open_with_retry(const char* path, const char* mode, Share share, int32_t tries);
// The same, after a first stream_open of the caller that failed: it goes on
// from that failure, shown and retried as if open_with_retry had met it.
Stream* retry_after_failed_open(const char* path, const char* mode, Share share, int32_t tries);

// Puts `from` in the place of `to` (Platform::replace_file); while another
// open of `to` keeps it from being replaced, retries as open_with_retry
// does, with the same waits and console count, but without its log text.
// The result of the last try: none on success.
OpenError replace_with_retry(const char* from, const char* to, int32_t tries);

// A refused permission is said at once: "what" (write, open, create),
// the path with the current directory before a bare name, and the
// system's reason, on the console and as an error line of the log.
void report_denied(const char* what, const char* path, const char* reason);

// The wait for an existing state file: `wait_count` tries two seconds
// apart, with the countdown on the console.  Returns the file opened "r+b"
// deny-all, or nullptr after logging the timeout (at once, without the
// timeout line, when it is no regular file or this user may not write it:
// waiting would not help).
Stream* wait_for_state_file(const char* path, int32_t wait_count);

}  // namespace tarvex
