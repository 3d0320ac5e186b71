/*
 * Starts the engine, applies the optional seed and log file, runs a set number of frames without a
 * window and resets the world.
 */
#include <cstdio>

#include "engine/app.h"
#include "engine/core.h"
#include "engine/log.h"
#include "scenes/LaunchOptions.h"

int Launch(const LaunchOptions& options) {
  engine::InitEngine();
  if (options.seed) engine::Random::Seed(*options.seed);
  if (!options.logFile.empty() && !engine::Log::SetFile(options.logFile)) {
    std::fprintf(stderr, "hexodus: cannot open log file %s\n", options.logFile.c_str());
    return 1;
  }
  engine::Log::Info("Running headless (the window is not built yet)");
  // A frame count of 0 means 120.
  engine::RunHeadless(options.frames ? options.frames : 120);
  engine::World::Get().Reset();
  return 0;
}
