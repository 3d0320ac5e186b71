/*
 * Every draw shares one generator, built on first use, so Seed() makes the draws after it
 * repeatable.
 */
#include "engine/random.h"

namespace engine {

namespace {
std::mt19937_64& Gen() {
  static std::mt19937_64* g = new std::mt19937_64(std::random_device{}());
  return *g;
}
}  // namespace

void Random::Seed(uint64_t seed) { Gen().seed(seed); }
std::mt19937_64& Random::Generator() { return Gen(); }
int Random::Range(int lo, int hi) {
  // An empty or reversed range returns lo without advancing the generator; Range(3, 6) gives 3 to
  // 5.
  if (hi <= lo) return lo;
  std::uniform_int_distribution<int> d(lo, hi - 1);
  return d(Gen());
}
float Random::Range(float lo, float hi) {
  if (hi <= lo) return lo;
  std::uniform_real_distribution<float> d(lo, hi);
  return d(Gen());
}
float Random::value() { return Range(0.0f, 1.0f); }

}  // namespace engine
