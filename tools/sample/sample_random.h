// The sample system's own random numbers: a small generator with integer
// arithmetic only, so that one seed gives the same files on every compiler
// and machine.
#pragma once

#include <cstdint>

namespace tarvex {

struct SampleRandom {
  uint64_t state;
};

SampleRandom sample_random(uint64_t seed);
uint32_t random_next(SampleRandom& r);
// 0 .. n-1 (0 when n is 0).
uint32_t random_below(SampleRandom& r, uint32_t n);
// lo .. hi, both included.
uint32_t random_between(SampleRandom& r, uint32_t lo, uint32_t hi);
bool random_chance(SampleRandom& r, uint32_t percent);
// A seed made from several numbers, for one draw that depends on them all.
uint64_t mix_seed(uint64_t a, uint64_t b);

}  // namespace tarvex
