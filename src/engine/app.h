// Application services and the frame loop: version and identifier, target frame rate,
// screen size, screen sleep, opening an address, the process-wide random generator, and
// the loop that runs frames (headless at a fixed step, or driven by the window module).
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>

namespace engine {

struct Screen {
  static int width;   // pixels of the drawable area
  static int height;
};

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

// One generator for the whole process, seeded differently each run unless Seed() is called.
class Random {
 public:
  static void Seed(uint64_t seed);
  static std::mt19937_64& Generator();
  static int Range(int minInclusive, int maxExclusive);  // ints: max exclusive
  static float Range(float minInclusive, float maxInclusive);
  static float value();  // [0, 1]
};

// Installs the routine and tween phases into the world's frame; call once before the loop.
void InitEngine();

// Runs one frame: input hook, world tick, render hook.
struct FrameHooks {
  std::function<void()> input;
  std::function<void()> render;
};
void SetFrameHooks(FrameHooks hooks);
void RunFrame(float dt);

// Drawing follows change, not the clock. After each tick the loop (the desktop window, or a
// browser's animation frame) builds the frame's description and asks whether to draw it: yes
// when the draw mark is raised (engine/core.h DrawMark) or when the picture would differ from
// the one last drawn (a colour, text or layout field written directly); otherwise the last
// picture stays on the screen. A yes clears the mark and remembers the picture; so does a frame
// drawn regardless (`force`, e.g. for a screenshot), which must be told here too.
struct DrawFrame;
bool ShouldDraw(const DrawFrame& frame, bool force = false);
// Every frame drawn, as before drawing followed change (tests and benchmarks compare the two).
void SetDrawEveryFrame(bool on);
bool drawEveryFrame();
// Frames ShouldDraw said yes to since start.
uint64_t DrawnFrameCount();

// Runs frames at a fixed step as fast as the CPU allows until the frame count is reached
// (0: no limit), Application::Quit() is called, or until() returns true.
// Returns the number of frames run.
uint64_t RunHeadless(uint64_t frames, float step = 1.0f / 60.0f, const std::function<bool()>& until = nullptr);

// Peak resident memory of this process in kilobytes (from /proc), 0 if unknown.
long PeakResidentKb();
long CurrentResidentKb();

}  // namespace engine
