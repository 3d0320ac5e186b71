// Shared main of the test executables: quiet console log unless HEXODUS_TEST_LOG is set.
#include <cstdlib>

#include <gtest/gtest.h>

#include "engine/log.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("HEXODUS_TEST_LOG")) engine::Log::SetConsole(false);
  return RUN_ALL_TESTS();
}
