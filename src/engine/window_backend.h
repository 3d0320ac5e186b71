// The platform's surface under the window front end (window.cpp): an SDL2 window with an
// OpenGL ES 3 context on the desktop (ports/desktop/window.cpp), the page's canvas with a
// WebGL 2 context in the browser (ports/web/window.cpp). The front end holds what a frame is
// (size, tick, the draw decision, drawing, keeping pixels) and what pausing means; a backend
// makes the surface, feeds its events to engine/input.h and runs the frames the platform's way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace engine {
struct WindowOptions;
class Window;
}

namespace engine::window_backend {

struct Surface;

// What a backend tells the front end.
class Host {
 public:
  virtual void SetPaused(bool paused) = 0;  // minimised, hidden, in the background; or back

 protected:
  ~Host() = default;
};

// Makes the surface with its context current. Null with the one-line reason in *error (and
// nothing left to close).
Surface* Open(const WindowOptions& options, Host* host, std::string* error);
// Once the renderer is up: installs the platform's URL opener, screen-sleep setting and event
// callbacks.
void Attach(Surface* surface);
// Makes the context current (before the renderer lets go of its objects), then closes it all.
void MakeCurrent(Surface* surface);
void Close(Surface* surface);
// After Close, once text and audio have let go: the platform's own end (SDL's video).
void Finish();

const char* RendererName();              // "OpenGL ES", "WebGL 2": for the error line
std::string Describe(const Surface* surface);  // the log line's "Window on ..." part

void PumpEvents(Surface* surface);
// Follows the page's layout; true when the drawable changed size, which clears it.
bool Fit(Surface* surface);
glm::ivec2 DrawableSize(const Surface* surface);
glm::ivec2 WindowSize(const Surface* surface);
void Show(Surface* surface);  // presents the frame just drawn
bool Multisampled(const Surface* surface);
void ToggleFullscreen(Surface* surface);
bool Fullscreen(const Surface* surface);
void SetSize(Surface* surface, int width, int height);
// Writes RGBA pixels (top row first) as the platform keeps pictures: a PNG file on the desktop.
bool SavePicture(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
                 std::string* error);

}  // namespace engine::window_backend
