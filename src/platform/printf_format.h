// Lets the compiler check printf-style arguments against their format.
#pragma once

#define TARVEX_PRINTF(f, a) __attribute__((format(printf, f, a)))
