// A seed for a test that wants fresh randomness every run but must be replayable: taken from
// HEXODUS_TEST_SEED when set, else drawn from the device, and printed either way.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include <gtest/gtest.h>

inline uint32_t TestSeed() {
  uint32_t seed = 0;
  const char* given = std::getenv("HEXODUS_TEST_SEED");
  if (given && *given)
    seed = static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
  else
    seed = std::random_device{}();
  std::cout << "[ seed     ] " << seed << " (HEXODUS_TEST_SEED=" << seed << " replays it)" << std::endl;
  ::testing::Test::RecordProperty("seed", std::to_string(seed));
  return seed;
}
