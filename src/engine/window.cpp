/*
 * Runs the game inside a platform window: the backend owns the surface and its events, while this
 * code joins it to the world, the renderer, text and audio. Opening brings the parts up in order
 * and notes which ones started, so that closing takes down only those. Each frame passes from the
 * backend's size through the engine's tick into a draw list, which is drawn and shown only when
 * the draw decision asks for it. The backend reports pausing through the host interface, and a
 * paused window skips its frames.
 */
#include "engine/window.h"

#include <algorithm>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/gl_renderer.h"
#include "engine/log.h"
#include "engine/render_list.h"
#include "engine/screen.h"
#include "engine/text.h"
#include "engine/window_backend.h"

namespace engine {

namespace backend = window_backend;

struct Window::Impl final : backend::Host {
  backend::Surface* surface = nullptr;
  GlRenderer renderer;
  DrawFrame frame;
  // Kept apart from `frame`, so DrawUnshown leaves the list built for the screen as it was.
  DrawFrame unshown;
  std::vector<uint8_t> pixels;
  bool paused = false;
  bool textStarted = false;
  bool audioStarted = false;
  bool pixelsCurrent = false;  // `pixels` hold the picture on the screen

  // A repeated state returns early, so the world hears of each change once even if several window
  // events report it.
  void SetPaused(bool p) override {
    if (p == paused) return;
    paused = p;
    if (!p) DrawMark::Raise();  // back from the background: the surface may have been lost
    Log::Info(p ? "Application paused" : "Application resumed");
    World::Get().SendApplicationPause(p);
  }
  void Present(bool keepPixels) {  // draws `frame` and shows it
    renderer.Draw(frame);
    // The read must come before Show: after a swap the back buffer's contents are undefined.
    if (keepPixels) renderer.ReadPixels(Screen::width, Screen::height, pixels);
    pixelsCurrent = keepPixels;
    backend::Show(surface);
  }
  void TakeScreenSize() {
    const glm::ivec2 d = backend::DrawableSize(surface);
    // At least 1 by 1, so an empty drawable never gives a zero width or height to divide by.
    Screen::width = std::max(1, d.x);
    Screen::height = std::max(1, d.y);
  }
};

Window::Window() : impl_(std::make_unique<Impl>()) {}

// Also cleans up after an Open that failed halfway, hence the checks on the surface and the
// started marks.
Window::~Window() {
  Impl& m = *impl_;
  if (m.surface) {
    // The renderer's GL objects can only be released while their context is current.
    backend::MakeCurrent(m.surface);
    m.renderer.Shutdown();
    backend::Close(m.surface);
  }
  if (m.textStarted) TextSystem::Get().Shutdown();
  if (m.audioStarted) CloseAudioDevice();
  Application::SetSettingsListener(nullptr);
  Application::SetUrlOpener(nullptr);
  if (m.surface) backend::Finish();
}

std::unique_ptr<Window> Window::Open(const WindowOptions& o, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return nullptr;
  };
  std::unique_ptr<Window> win(new Window());
  Impl& m = *win->impl_;

  std::string why;
  if (!TextSystem::Get().Init(&why)) return fail(why);
  m.textStarted = true;

  // The backend gets the Impl as its host; it lives on the heap, so its address holds when the
  // Window pointer is moved to the caller.
  m.surface = backend::Open(o, &m, &why);
  if (!m.surface) return fail(why);
  if (!m.renderer.Init(&why)) return fail(std::string(backend::RendererName()) + " renderer failed: " + why);
  Log::Info("Window on " + backend::Describe(m.surface));

  Application::set_headless(false);
  // A missing audio device does not fail the opening; the mark stays false and the destructor
  // skips closing it.
  if (o.audio) m.audioStarted = OpenAudioDevice();
  backend::Attach(m.surface);
  m.TakeScreenSize();
  return win;
}

void Window::PumpEvents() { backend::PumpEvents(impl_->surface); }

bool Window::Frame(float dt, bool keepPixels) {
  Impl& m = *impl_;
  if (m.paused) return false;
  const bool cleared = backend::Fit(m.surface);
  m.TakeScreenSize();
  RunFrame(dt);
  BuildDrawFrame(Screen::width, Screen::height, m.frame);
  // Pixels asked for while the last picture was not read back: draw it again (it is the same).
  const bool draw = ShouldDraw(m.frame, (keepPixels && !m.pixelsCurrent) || cleared);
  // Example: after Frame(dt, false), Frame(dt, true) with an unchanged picture still draws, as no
  // pixels were kept; a further Frame(dt, true) need not, since `pixels` already match the screen.
  if (draw) m.Present(keepPixels);
  return draw;
}

void Window::Redraw(bool keepPixels) {
  Impl& m = *impl_;
  BuildDrawFrame(Screen::width, Screen::height, m.frame);
  // Called for its effect on the draw decision, with the result dropped, so later frames are
  // compared with this picture.
  ShouldDraw(m.frame, true);
  m.Present(keepPixels);
}

bool Window::DrawUnshown(std::vector<uint8_t>& rgba) {
  Impl& m = *impl_;
  BuildDrawFrame(Screen::width, Screen::height, m.unshown);
  m.renderer.Draw(m.unshown);
  return m.renderer.ReadPixels(Screen::width, Screen::height, rgba);
}

bool Window::WriteScreenshot(const std::string& path, std::string* error) const {
  const Impl& m = *impl_;
  if (m.pixels.empty()) {
    if (error) *error = "no frame was kept";
    return false;
  }
  const glm::ivec2 d = backend::DrawableSize(m.surface);
  // Widened before multiplying to avoid int overflow; 540 by 960 needs 2,073,600 bytes at four per
  // pixel.
  if (static_cast<size_t>(d.x) * static_cast<size_t>(d.y) * 4 != m.pixels.size()) {
    // The window was resized after the frame was read; the kept frame has the size it had.
    if (error) *error = "the window changed size after the frame";
    return false;
  }
  return backend::SavePicture(path, d.x, d.y, m.pixels, error);
}

const std::vector<uint8_t>& Window::lastPixels() const { return impl_->pixels; }
glm::ivec2 Window::drawableSize() const { return backend::DrawableSize(impl_->surface); }
glm::ivec2 Window::windowSize() const { return backend::WindowSize(impl_->surface); }
bool Window::paused() const { return impl_->paused; }
bool Window::multisampled() const { return backend::Multisampled(impl_->surface); }
int Window::drawCalls() const { return impl_->renderer.lastDrawCalls(); }
void Window::ToggleFullscreen() { backend::ToggleFullscreen(impl_->surface); }
bool Window::fullscreen() const { return backend::Fullscreen(impl_->surface); }
void Window::SetSize(int width, int height) { backend::SetSize(impl_->surface, width, height); }

// Until the scene is active `reported` stays false, so the loop can ask again each frame. The log
// drops the fraction: 1234.7 is logged as 1234 but returned whole.
double ReportFirstInteractive(bool& reported) {
  if (reported) return -1.0;
  const Scene* s = World::Get().activeScene();
  if (!s || s->name() != "Game") return -1.0;
  reported = true;
  const double ms = MillisecondsSinceProcessStart();
  Log::InfoFormat("First interactive frame after {0} ms", static_cast<long>(ms));
  return ms;
}

}  // namespace engine
