// What the command line asks of a run. Parsed by RunCommandLine (CommandLine.h), carried out by
// Launch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct LaunchOptions {
  bool headless = false;
  uint64_t frames = 0;  // 0: run until quit
  std::optional<uint64_t> seed;
  std::string dataDir;
  std::string logFile;
  std::string contentDir;
  std::string settingsFile;
  int width = 540;
  int height = 960;
  std::string screenshot;
  std::string scene;  // empty: the start scene
  std::string layoutFile;  // an editor opens this layout (--layout)
  std::string levelFile;   // the level editor opens this level (--scene LevelEditor --level)
  int playLevel = 0;       // a numbered level played once without touching progress; 0: none
  int autoplay = -1;  // levels to play by itself; -1: off
};

// Sets the engine up from the options, builds the scenes and runs the loop. Returns the
// process exit status.
int Launch(const LaunchOptions& options);
