// The desktop window: SDL2 with an OpenGL ES 3 context, SDL's events fed to the engine, and
// the frame loop paced to the target frame rate with a sleep between frames.
#include "engine/window_backend.h"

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
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/gl_renderer.h"
#include "engine/input.h"
#include "engine/log.h"
#include "picture/png.h"
#include "engine/sprites.h"
#include "engine/window.h"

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

}  // namespace engine

namespace engine::window_backend {

struct Surface {
  Host* host = nullptr;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool msaa = false;
  bool software = false;  // a software rasteriser draws
  SDL_FingerID finger = 0;
  bool fingerDown = false;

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
  void SetPaused(bool p) { host->SetPaused(p); }
  void Handle(const SDL_Event& e);
  void ToggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    DrawMark::Raise();
  }
};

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

Surface* Open(const WindowOptions& o, Host* host, std::string* error) {
  PrepareSprites();  // on a worker while the window and its context come up
  // Touches come as finger events; SDL's mouse copies of them would tap twice.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // On a phone the Back key comes to the game instead of closing the app.
  SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    *error = std::string("Cannot open a window: ") + SDL_GetError() +
             " (no display? SDL_VIDEODRIVER=offscreen draws without one, --headless runs without drawing)";
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    return nullptr;
  }
  auto* s = new Surface();
  s->host = host;

  // 4x multisampling where a GPU draws; none on a software rasteriser, where it is four times
  // the pixel work (and its context alone takes a tenth of a second to make). HEXODUS_MSAA=0
  // or 1 turns it off or on whatever draws (a weak GPU; a look at the edges on a CPU).
  const char* msaaSetting = std::getenv("HEXODUS_MSAA");
  const std::string forceMsaa = msaaSetting ? msaaSetting : "";
  const bool chooseMsaa = forceMsaa != "0" && forceMsaa != "1";
  bool& software = s->software;
  s->msaa = forceMsaa == "1";
  s->window = s->msaa ? CreateGlWindow(o, true, &s->context) : nullptr;
  if (!s->window) {
    s->msaa = false;
    // A plain window first: it tells which renderer draws, and a software one keeps it.
    s->window = CreateGlWindow(o, false, &s->context);
    software = s->window && GlRenderer::SoftwareRasteriser();
    SDL_GLContext msaaContext = nullptr;
    SDL_Window* msaaWindow = s->window && chooseMsaa && !software ? CreateGlWindow(o, true, &msaaContext) : nullptr;
    if (msaaWindow) {
      SDL_GL_DeleteContext(s->context);
      SDL_DestroyWindow(s->window);
      s->window = msaaWindow;
      s->context = msaaContext;
      s->msaa = true;
    }
  }
  if (!s->window) {
    *error = std::string("Cannot create a window with an OpenGL ES 3 context: ") + SDL_GetError();
    Close(s);
    Finish();
    return nullptr;
  }
  SDL_GL_MakeCurrent(s->window, s->context);
  SDL_ShowWindow(s->window);
  PinDriverLibraries();
  SDL_GL_SetSwapInterval(0);  // the loop paces itself to the target frame rate
  if (s->msaa) {
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    s->msaa = samples > 1;
  }
  return s;
}

void Attach(Surface*) {
  Application::SetSettingsListener(ApplySleepSetting);
  ApplySleepSetting();
  Application::SetUrlOpener([](const std::string& url) { return SDL_OpenURL(url.c_str()) == 0; });
}

void MakeCurrent(Surface* s) {
  if (s->context) SDL_GL_MakeCurrent(s->window, s->context);
}

void Close(Surface* s) {
  if (s->context) SDL_GL_DeleteContext(s->context);
  if (s->window) SDL_DestroyWindow(s->window);
  delete s;
}

void Finish() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

const char* RendererName() { return "OpenGL ES"; }

std::string Describe(const Surface* s) {
  return std::string(SDL_GetCurrentVideoDriver()) + ", " + reinterpret_cast<const char*>(glGetString(GL_RENDERER)) +
         (s->msaa ? ", 4x MSAA" : s->software ? ", no MSAA (software rasteriser)" : ", no MSAA");
}

void Surface::Handle(const SDL_Event& e) {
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

void PumpEvents(Surface* s) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) s->Handle(e);
}

bool Fit(Surface*) { return false; }  // SDL resizes the drawable with the window
glm::ivec2 DrawableSize(const Surface* s) { return s->Drawable(); }
glm::ivec2 WindowSize(const Surface* s) { return s->WindowSize(); }
void Show(Surface* s) { SDL_GL_SwapWindow(s->window); }
bool Multisampled(const Surface* s) { return s->msaa; }
void ToggleFullscreen(Surface* s) { s->ToggleFullscreen(); }
bool Fullscreen(const Surface* s) { return (SDL_GetWindowFlags(s->window) & SDL_WINDOW_FULLSCREEN) != 0; }
void SetSize(Surface* s, int width, int height) { SDL_SetWindowSize(s->window, width, height); }

bool SavePicture(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
                 std::string* error) {
  return picture::WritePng(path, width, height, rgba.data(), error);
}

}  // namespace engine::window_backend

namespace engine {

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
    ReportFirstInteractive(firstInteractive);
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
