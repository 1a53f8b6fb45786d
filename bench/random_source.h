#pragma once

#include <cstdint>
#include <string_view>

namespace tarnwell::bench {

// A small seeded generator (xoshiro256**) whose sequence is the same on every platform and
// standard library, so a seed always gives the same files.
class RandomSource {
 public:
  explicit RandomSource(uint64_t seed);

  uint64_t next();
  // Uniform in [0, bound); bound 0 gives 0.
  uint64_t below(uint64_t bound);
  // Uniform in [low, high], both included.
  int64_t between(int64_t low, int64_t high);
  // Uniform in [0, 1).
  double unit();
  bool chance(double probability);
  // Spread over several orders of magnitude between low and high, as file sizes are.
  int64_t logUniform(int64_t low, int64_t high);

  template <class T, size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  uint64_t state_[4];
};

}  // namespace tarnwell::bench
