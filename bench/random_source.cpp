/*
 * Seeds a four-word state from one 64-bit seed by one splitMix step per word, then advances that
 * state with shifts, xors and rotations in next(). Every other draw (bounded integers, ranges,
 * unit doubles, chances, log-spread values) is derived from next() outputs.
 */
#include "bench/random_source.h"

#include <cmath>

namespace tarnwell::bench {

namespace {

uint64_t splitMix(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// k must lie in 1..63, since k of 0 would shift by 64; the callers pass only 7 and 45.
uint64_t rotateLeft(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

RandomSource::RandomSource(uint64_t seed) {
  // splitMix advances the constructor's copy of seed on each call, so the four words differ.
  for (uint64_t& word : state_) word = splitMix(seed);
}

uint64_t RandomSource::next() {
  const uint64_t result = rotateLeft(state_[1] * 5, 7) * 9;
  const uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = rotateLeft(state_[3], 45);
  return result;
}

uint64_t RandomSource::below(uint64_t bound) {
  if (bound == 0) return 0;
  // Multiply-shift keeps the bias far below anything a test could see, without a loop.
  return static_cast<uint64_t>((static_cast<unsigned __int128>(next()) * bound) >> 64);
}

int64_t RandomSource::between(int64_t low, int64_t high) {
  // Example: low 3, high 5 gives below(3), which is 0, 1 or 2, so 3, 4 or 5.
  return low + static_cast<int64_t>(below(static_cast<uint64_t>(high - low) + 1));
}

// The top 53 bits scaled by 2^-53 give multiples of 2^-53 from 0 up to just below 1.
double RandomSource::unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

// Because unit() is below 1, a probability of 1 or more is always true and 0 never.
bool RandomSource::chance(double probability) { return unit() < probability; }

int64_t RandomSource::logUniform(int64_t low, int64_t high) {
  const double a = std::log(static_cast<double>(low));
  const double b = std::log(static_cast<double>(high));
  // Both bounds must be positive for the logs to be finite. Example: 10 and 1000 make 10..100 as
  // likely as 100..1000.
  return static_cast<int64_t>(std::exp(a + (b - a) * unit()));
}

}  // namespace tarnwell::bench
