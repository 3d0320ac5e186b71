// Application services: version and identifier, target frame rate, screen sleep, opening an
// address, quitting, and whether the run is headless. The screen's size is engine/screen.h,
// the random source engine/random.h, the loop that runs frames engine/frame_loop.h.
#pragma once

#include <functional>
#include <string>

namespace engine {

class Application {
 public:
  static std::string version();     // e.g. "1.0.0"
  static std::string identifier();  // e.g. "com.hexodus.game"
  static int targetFrameRate();
  static void set_targetFrameRate(int fps);
  static int sleepTimeout();  // -1: never sleep
  static void set_sleepTimeout(int value);
  static const int NeverSleep = -1;

  // Opens an address in the user's browser or store through the installed opener (the window
  // module installs SDL's). Never goes through a shell. Logs and returns false on failure.
  static bool OpenURL(const std::string& url);
  static void SetUrlOpener(std::function<bool(const std::string&)> opener);
  // What was last asked to open (tests read it).
  static const std::string& lastOpenedUrl();

  static void Quit();
  static bool quitRequested();
  static void ClearQuit();
  static bool isHeadless();
  static void set_headless(bool h);

  // Hook run when the target frame rate or screen sleep changes (the window applies them).
  static void SetSettingsListener(std::function<void()> f);
};

}  // namespace engine
