// The process-wide random source.
#pragma once

#include <cstdint>
#include <random>

namespace engine {

// One generator for the whole process, seeded differently each run unless Seed() is called.
class Random {
 public:
  static void Seed(uint64_t seed);
  static std::mt19937_64& Generator();
  static int Range(int minInclusive, int maxExclusive);  // ints: max exclusive
  static float Range(float minInclusive, float maxInclusive);
  static float value();  // [0, 1]
};

}  // namespace engine
