#include "engine/window.h"

#include <SDL2/SDL.h>
#include <GLES3/gl3.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/core.h"
#include "engine/gl_renderer.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/png.h"
#include "engine/render_list.h"
#include "engine/sprites.h"
#include "engine/text.h"

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

// Sanitizer builds: the GL driver and its shader compiler keep allocations until the process
// ends and are unloaded before the leak check runs, so their frames would read as unknown.
// Window::Open keeps them loaded; here they are named, so the check reports only our leaks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:_dri.so\nleak:libLLVM\nleak:libgallium\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libglapi\n"
         "leak:libX11\nleak:libxcb\nleak:libSDL2\nleak:libdrm\nleak:libexpat\n";
}

namespace {
void PinDriverLibraries() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        // Every library loaded by now (the driver brings its own) stays to the end.
        if (info->dlpi_name && *info->dlpi_name) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}
}  // namespace
#else
namespace {
void PinDriverLibraries() {}
}  // namespace
#endif

namespace engine {

double MillisecondsSinceProcessStart() {
  // Field 22 of /proc/self/stat: start time in clock ticks after boot.
  std::ifstream f("/proc/self/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t close = all.rfind(')');  // the command name may hold spaces
  if (close == std::string::npos) return 0.0;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && rest >> field; ++i) {
  }
  const double ticks = std::strtod(field.c_str(), nullptr);
  const long hz = sysconf(_SC_CLK_TCK);
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double nowMs = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
  return std::max(0.0, nowMs - ticks * 1000.0 / static_cast<double>(hz > 0 ? hz : 100));
}

bool NoDisplayFound() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  return !set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER");
}

struct Window::Impl {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  GlRenderer renderer;
  DrawFrame frame;
  DrawFrame unshown;
  std::vector<uint8_t> pixels;
  bool paused = false;
  bool msaa = false;
  bool sdlStarted = false;
  bool textStarted = false;
  bool audioStarted = false;
  SDL_FingerID finger = 0;
  bool fingerDown = false;
  bool pixelsCurrent = false;  // `pixels` hold the picture on the screen

  glm::ivec2 Drawable() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    return {w, h};
  }
  glm::ivec2 WindowSize() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return {w, h};
  }
  void SetPaused(bool p) {
    if (p == paused) return;
    paused = p;
    if (!p) DrawMark::Raise();  // back from the background: the surface may have been lost
    Log::Info(p ? "Application paused" : "Application resumed");
    World::Get().SendApplicationPause(p);
  }
  void Handle(const SDL_Event& e);
  void Present(bool keepPixels);  // draws `frame` and shows it
  void ToggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    DrawMark::Raise();
  }
};

Window::Window() : impl_(std::make_unique<Impl>()) {}

Window::~Window() {
  Impl& m = *impl_;
  if (m.context) {
    SDL_GL_MakeCurrent(m.window, m.context);
    m.renderer.Shutdown();
    SDL_GL_DeleteContext(m.context);
  }
  if (m.window) SDL_DestroyWindow(m.window);
  if (m.textStarted) TextSystem::Get().Shutdown();
  if (m.audioStarted) CloseAudioDevice();
  Application::SetSettingsListener(nullptr);
  Application::SetUrlOpener(nullptr);
  if (m.sdlStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

namespace {
void ApplySleepSetting() {
  if (Application::sleepTimeout() == Application::NeverSleep)
    SDL_DisableScreenSaver();
  else
    SDL_EnableScreenSaver();
}

// Created hidden: a window that turns out to need other settings goes again unseen.
SDL_Window* CreateGlWindow(const WindowOptions& o, bool msaa, SDL_GLContext* context) {
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, msaa ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, msaa ? 4 : 0);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* w = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width, o.height,
                                   flags);
  if (!w) return nullptr;
  *context = SDL_GL_CreateContext(w);
  if (!*context) {
    SDL_DestroyWindow(w);
    return nullptr;
  }
  return w;
}

// SDL names the keys that have an ASCII code by that code (letters lowercase); the keypad's
// digits have codes of their own.
std::optional<KeyPress> KeyPressOf(const SDL_KeyboardEvent& k) {
  const SDL_Keycode sym = k.keysym.sym;
  KeyPress press;
  if (sym > 0 && sym < 128)
    press.key = static_cast<int>(sym);
  else if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9)
    press.key = '1' + static_cast<int>(sym - SDLK_KP_1);
  else if (sym == SDLK_KP_0)
    press.key = '0';
  else
    return std::nullopt;
  const Uint16 mod = k.keysym.mod;
  press.ctrl = (mod & (KMOD_CTRL | KMOD_GUI)) != 0;
  press.shift = (mod & KMOD_SHIFT) != 0;
  press.alt = (mod & KMOD_ALT) != 0;
  press.repeat = k.repeat != 0;
  return press;
}

}  // namespace

std::unique_ptr<Window> Window::Open(const WindowOptions& o, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return nullptr;
  };
  std::unique_ptr<Window> win(new Window());
  Impl& m = *win->impl_;
  PrepareSprites();  // on a worker while the window and its context come up
  // Touches come as finger events; SDL's mouse copies of them would tap twice.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // On a phone the Back key comes to the game instead of closing the app.
  SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    return fail(std::string("Cannot open a window: ") + SDL_GetError() +
                " (no display? SDL_VIDEODRIVER=offscreen draws without one, --headless runs without drawing)");
  m.sdlStarted = true;

  std::string fontError;
  if (!TextSystem::Get().Init(&fontError)) return fail(fontError);
  m.textStarted = true;

  // 4x multisampling where a GPU draws; none on a software rasteriser, where it is four times
  // the pixel work (and its context alone takes a tenth of a second to make). HEXODUS_MSAA=0
  // or 1 turns it off or on whatever draws (a weak GPU; a look at the edges on a CPU).
  const char* msaaSetting = std::getenv("HEXODUS_MSAA");
  const std::string forceMsaa = msaaSetting ? msaaSetting : "";
  const bool chooseMsaa = forceMsaa != "0" && forceMsaa != "1";
  bool software = false;
  m.msaa = forceMsaa == "1";
  m.window = m.msaa ? CreateGlWindow(o, true, &m.context) : nullptr;
  if (!m.window) {
    m.msaa = false;
    // A plain window first: it tells which renderer draws, and a software one keeps it.
    m.window = CreateGlWindow(o, false, &m.context);
    software = m.window && GlRenderer::SoftwareRasteriser();
    SDL_GLContext msaaContext = nullptr;
    SDL_Window* msaaWindow = m.window && chooseMsaa && !software ? CreateGlWindow(o, true, &msaaContext) : nullptr;
    if (msaaWindow) {
      SDL_GL_DeleteContext(m.context);
      SDL_DestroyWindow(m.window);
      m.window = msaaWindow;
      m.context = msaaContext;
      m.msaa = true;
    }
  }
  if (!m.window)
    return fail(std::string("Cannot create a window with an OpenGL ES 3 context: ") + SDL_GetError());
  SDL_GL_MakeCurrent(m.window, m.context);
  SDL_ShowWindow(m.window);
  PinDriverLibraries();
  SDL_GL_SetSwapInterval(0);  // the loop paces itself to the target frame rate
  if (m.msaa) {
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    m.msaa = samples > 1;
  }
  std::string glError;
  if (!m.renderer.Init(&glError)) return fail("OpenGL ES renderer failed: " + glError);
  Log::Info(std::string("Window on ") + SDL_GetCurrentVideoDriver() + ", " +
            reinterpret_cast<const char*>(glGetString(GL_RENDERER)) +
            (m.msaa ? ", 4x MSAA" : software ? ", no MSAA (software rasteriser)" : ", no MSAA"));

  Application::set_headless(false);
  if (o.audio) m.audioStarted = OpenAudioDevice();

  Application::SetSettingsListener(ApplySleepSetting);
  ApplySleepSetting();
  Application::SetUrlOpener([](const std::string& url) { return SDL_OpenURL(url.c_str()) == 0; });
  const glm::ivec2 d = m.Drawable();
  Screen::width = std::max(1, d.x);
  Screen::height = std::max(1, d.y);
  return win;
}

void Window::Impl::Handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      Application::Quit();
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          Application::Quit();
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          SetPaused(true);
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
          SetPaused(false);
          DrawMark::Raise();
          break;
        case SDL_WINDOWEVENT_EXPOSED:  // the system lost what the window showed
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          DrawMark::Raise();
          break;
        default:
          break;
      }
      break;
    case SDL_APP_WILLENTERBACKGROUND:
      SetPaused(true);
      break;
    case SDL_APP_DIDENTERFOREGROUND:
      SetPaused(false);
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      DrawMark::Raise();
      break;
    case SDL_KEYDOWN:
      if (const std::optional<KeyPress> key = KeyPressOf(e.key)) Input::FeedKeyDown(*key);
      if (e.key.repeat) break;
      if (e.key.keysym.sym == SDLK_F11) ToggleFullscreen();
      // Escape is the desktop's Back; SDL names the phone's Back key AC_BACK.
      if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK) Input::FeedKeyDown(Key::Back);
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.which != SDL_TOUCH_MOUSEID)
        Input::FeedPointerMove(Input::WindowToScreen({e.motion.x, e.motion.y}, WindowSize(), Drawable()));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) {
        const glm::vec2 p = Input::WindowToScreen({e.button.x, e.button.y}, WindowSize(), Drawable());
        if (e.type == SDL_MOUSEBUTTONDOWN)
          Input::FeedPointerDown(p);
        else
          Input::FeedPointerUp(p);
      }
      break;
    case SDL_FINGERDOWN:
      if (!fingerDown) {  // the first finger is the pointer
        fingerDown = true;
        finger = e.tfinger.fingerId;
        Input::FeedPointerDown(Input::TouchToScreen({e.tfinger.x, e.tfinger.y}, Drawable()));
      }
      break;
    case SDL_FINGERMOTION:
      if (fingerDown && e.tfinger.fingerId == finger)
        Input::FeedPointerMove(Input::TouchToScreen({e.tfinger.x, e.tfinger.y}, Drawable()));
      break;
    case SDL_FINGERUP:
      if (fingerDown && e.tfinger.fingerId == finger) {
        fingerDown = false;
        Input::FeedPointerUp(Input::TouchToScreen({e.tfinger.x, e.tfinger.y}, Drawable()));
      }
      break;
    default:
      break;
  }
}

void Window::PumpEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) impl_->Handle(e);
}

bool Window::Frame(float dt, bool keepPixels) {
  Impl& m = *impl_;
  if (m.paused) return false;
  const glm::ivec2 d = m.Drawable();
  Screen::width = std::max(1, d.x);
  Screen::height = std::max(1, d.y);
  RunFrame(dt);
  BuildDrawFrame(Screen::width, Screen::height, m.frame);
  // Pixels asked for while the last picture was not read back: draw it again (it is the same).
  const bool draw = ShouldDraw(m.frame, keepPixels && !m.pixelsCurrent);
  if (draw) m.Present(keepPixels);
  return draw;
}

void Window::Redraw(bool keepPixels) {
  Impl& m = *impl_;
  BuildDrawFrame(Screen::width, Screen::height, m.frame);
  ShouldDraw(m.frame, true);
  m.Present(keepPixels);
}

bool Window::DrawUnshown(std::vector<uint8_t>& rgba) {
  Impl& m = *impl_;
  BuildDrawFrame(Screen::width, Screen::height, m.unshown);
  m.renderer.Draw(m.unshown);
  return m.renderer.ReadPixels(Screen::width, Screen::height, rgba);
}

void Window::Impl::Present(bool keepPixels) {
  renderer.Draw(frame);
  if (keepPixels) renderer.ReadPixels(Screen::width, Screen::height, pixels);
  pixelsCurrent = keepPixels;
  SDL_GL_SwapWindow(window);
}

bool Window::WriteScreenshot(const std::string& path, std::string* error) const {
  const Impl& m = *impl_;
  if (m.pixels.empty()) {
    if (error) *error = "no frame was kept";
    return false;
  }
  const glm::ivec2 d = m.Drawable();
  if (static_cast<size_t>(d.x) * static_cast<size_t>(d.y) * 4 != m.pixels.size()) {
    // The window was resized after the frame was read; the kept frame has the size it had.
    if (error) *error = "the window changed size after the frame";
    return false;
  }
  return WritePng(path, d.x, d.y, m.pixels.data(), error);
}

const std::vector<uint8_t>& Window::lastPixels() const { return impl_->pixels; }
glm::ivec2 Window::drawableSize() const { return impl_->Drawable(); }
glm::ivec2 Window::windowSize() const { return impl_->WindowSize(); }
bool Window::paused() const { return impl_->paused; }
bool Window::multisampled() const { return impl_->msaa; }
int Window::drawCalls() const { return impl_->renderer.lastDrawCalls(); }
void Window::ToggleFullscreen() { impl_->ToggleFullscreen(); }
bool Window::fullscreen() const { return (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_FULLSCREEN) != 0; }

void Window::SetSize(int width, int height) { SDL_SetWindowSize(impl_->window, width, height); }

int RunWindowed(const WindowOptions& options) {
  std::string error;
  std::unique_ptr<Window> win = Window::Open(options, &error);
  if (!win) {
    Log::Error(error);
    return 1;
  }
  if (options.onOpen) options.onOpen();

  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  auto now = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  double last = now();
  double next = last;
  bool firstInteractive = false;
  uint64_t frames = 0;
  int status = 0;
  while (!Application::quitRequested()) {
    const int fps = Application::targetFrameRate() > 0 ? Application::targetFrameRate() : 60;
    const double period = 1.0 / static_cast<double>(fps);
    win->PumpEvents();
    if (Application::quitRequested()) break;
    if (win->paused()) {
      SDL_WaitEventTimeout(nullptr, 100);
      last = next = now();
      continue;
    }
    const double t = now();
    const float dt = frames == 0 ? static_cast<float>(period) : static_cast<float>(std::clamp(t - last, 0.0, 0.1));
    last = t;
    const bool lastFrame = options.frames != 0 && frames + 1 >= options.frames;
    win->Frame(dt);
    ++frames;
    if (!firstInteractive) {
      const Scene* s = World::Get().activeScene();
      if (s && s->name() == "Game") {
        firstInteractive = true;
        Log::InfoFormat("First interactive frame after {0} ms", static_cast<long>(MillisecondsSinceProcessStart()));
      }
    }
    if (lastFrame) break;
    // Sleep to the next frame time (no spinning: a still board costs next to nothing); a frame
    // that overran starts the schedule again. Input that comes meanwhile waits in SDL's queue
    // for the next frame.
    next += period;
    const double wait = next - now();
    if (wait < -period) {
      next = now();
    } else if (wait > 0.0) {
      std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(next)));
    }
  }
  if (!options.screenshot.empty()) {
    win->Redraw(true);  // the state the last frame showed: nothing has ticked since
    std::string why;
    if (!win->WriteScreenshot(options.screenshot, &why)) {
      Log::Error("Cannot write the screenshot " + options.screenshot + ": " + why);
      status = 1;
    } else {
      Log::Info("Screenshot written to " + options.screenshot);
    }
  }
  return status;
}

}  // namespace engine
