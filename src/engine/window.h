// The game in a window: an SDL2 window with an OpenGL ES 3 context (or SDL's offscreen video
// driver, SDL_VIDEODRIVER=offscreen, with no display at all), the frame loop paced to
// Application::targetFrameRate(), SDL input fed to the engine, audio through SDL_mixer, and
// screenshots; in the browser the page's canvas (engine/window_backend.h). Headless runs never
// come here.
//
// One frame: SDL events (pointer, keys, window and app events) -> Screen size from the
// drawable -> RunFrame(dt) -> draw and swap if the picture can have changed -> sleep to the
// next frame time. Exposure, resize, full-screen toggle and resuming always draw again.
// Minimising or hiding the window (and a phone app going to the background) sends
// OnApplicationPause(true) once; restoring it sends OnApplicationPause(false) once. While
// paused the game neither ticks nor draws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace engine {

struct WindowOptions {
  int width = 540;  // window units; the drawable may have more pixels on a high-DPI screen
  int height = 960;
  uint64_t frames = 0;     // stop after this many frames; 0: until quit
  std::string screenshot;  // write the last frame here as a PNG
  std::string title = "Hexodus";
  bool audio = true;       // open an audio device (the null backend runs when there is none)
  bool fullscreen = false;
  // Runs once the window, renderer, fonts and audio are up, before the first frame: the
  // launcher loads its start scene here so Screen already holds the real size.
  std::function<void()> onOpen;
};

// Opens the window and runs frames until Application::Quit(), the window closes, or the frame
// count is reached. Returns the process exit status: 0, or 1 after one error line when the
// window, the OpenGL ES context or a font for the text cannot be had, or the screenshot cannot
// be written.
int RunWindowed(const WindowOptions& options);

// The same pieces one by one, for tests and benchmarks.
class Window {
 public:
  // Null with the one-line reason in *error.
  static std::unique_ptr<Window> Open(const WindowOptions& options, std::string* error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Reads the pending SDL events and feeds them to the engine.
  void PumpEvents();
  // Screen size, RunFrame(dt), then draw and swap when the picture can have changed
  // (engine/frame_loop.h ShouldDraw); otherwise the last picture stays. Nothing while paused.
  // `keepPixels` makes lastPixels() hold the picture on the screen after this frame (read back
  // before the swap). True when it drew.
  bool Frame(float dt, bool keepPixels = false);
  // Draws the world as it stands, without a tick.
  void Redraw(bool keepPixels);
  // Draws the world as it stands into `rgba` (RGBA, top row first) without showing it and
  // without touching the draw decision or lastPixels(): what drawing every frame would show
  // now, for tests that compare it with the picture on the screen.
  bool DrawUnshown(std::vector<uint8_t>& rgba);
  // The frame kept by the last Frame(dt, true), as a PNG.
  bool WriteScreenshot(const std::string& path, std::string* error) const;
  const std::vector<uint8_t>& lastPixels() const;  // RGBA, top row first
  glm::ivec2 drawableSize() const;
  glm::ivec2 windowSize() const;
  bool paused() const;
  bool multisampled() const;
  int drawCalls() const;
  void ToggleFullscreen();  // what F11 does
  bool fullscreen() const;
  void SetSize(int width, int height);  // window units, as the user's resize does

 private:
  Window();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// True when nothing says where a window could be seen: no DISPLAY nor WAYLAND_DISPLAY, and no
// SDL_VIDEODRIVER chosen by the user (SDL_VIDEODRIVER=offscreen asks for an unseen window).
bool NoDisplayFound();

// Milliseconds since this process started (exec), from the system's process table.
double MillisecondsSinceProcessStart();

// For the platform's loop: the first frame on which the scene "Game" is active logs "First
// interactive frame after N ms" and returns N; `reported` is the loop's own mark. Otherwise -1.
double ReportFirstInteractive(bool& reported);

}  // namespace engine
