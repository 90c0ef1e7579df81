/*
 * Turns a 64-bit state that moves on with each draw into integers, ranges and percent chances. The
 * bounded draws go through random_next, so one more draw shifts every later result of that
 * generator.
 */
#include "sample/sample_random.h"

namespace tarvex {

namespace {

// splitmix64: every state gives a well-mixed output.
uint64_t splitmix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

SampleRandom sample_random(uint64_t seed) { return SampleRandom{seed}; }

uint32_t random_next(SampleRandom& r) { return static_cast<uint32_t>(splitmix(r.state) >> 32); }

uint32_t random_below(SampleRandom& r, uint32_t n) {
  if (n == 0) return 0;
  // The high half of the 64-bit product scales the draw to 0..n-1: 0x80000000 with n = 100 gives
  // 50.
  return static_cast<uint32_t>((static_cast<uint64_t>(random_next(r)) * n) >> 32);
}

uint32_t random_between(SampleRandom& r, uint32_t lo, uint32_t hi) {
  return hi <= lo ? lo : lo + random_below(r, hi - lo + 1);
}

bool random_chance(SampleRandom& r, uint32_t percent) { return random_below(r, 100) < percent; }

uint64_t mix_seed(uint64_t a, uint64_t b) {
  uint64_t s = a ^ (b * 0x9E3779B97F4A7C15ull);
  return splitmix(s);
}

}  // namespace tarvex
