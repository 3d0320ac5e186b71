// The process-wide random generator and an in-place shuffle.
#pragma once

#include <random>
#include <utility>

#include "engine/random.h"

class RandomUtils {
 public:
  // The engine's process-wide generator, so --seed makes a run repeatable.
  static std::mt19937_64& rng() { return engine::Random::Generator(); }

  // Descending Fisher-Yates: k is drawn from 0..n-1 before n steps down, so k may equal n.
  template <class List>
  static void Shuffle(List& list) {
    auto n = static_cast<long long>(list.size());
    while (n > 1) {
      std::uniform_int_distribution<long long> draw(0, n - 1);
      const long long k = draw(rng());
      --n;
      using std::swap;
      swap(list[static_cast<size_t>(k)], list[static_cast<size_t>(n)]);
    }
  }
};
