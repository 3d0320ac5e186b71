// The game in a browser tab: a WebGL 2 context on the page's canvas (the OpenGL ES 3 renderer
// as it is), frames on the browser's animation frame, the canvas kept at the viewport's size
// times the device pixel ratio, mouse, first-finger touch and keys fed to the engine, and the
// tab's visibility as the application's pause.
#include "engine/window_backend.h"

#include <cctype>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>

#include "engine/app.h"
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/ports/web/page.h"
#include "engine/window.h"

namespace engine {

namespace {
constexpr const char* kCanvas = "#canvas";
}

double MillisecondsSinceProcessStart() { return emscripten_get_now(); }  // since the page's navigation

// A page always has its canvas.
bool NoDisplayFound() { return false; }

namespace {
// The page's canvas as the event callbacks see it.
struct PageCanvas {
  window_backend::Host* host = nullptr;
  bool touchDown = false;
  long touchId = 0;
  glm::vec2 cssSize{1.0f};   // the canvas on the page, CSS pixels
  glm::ivec2 drawable{1};    // its backing store, device pixels

  // The canvas follows the page's layout (resizes, rotation, zoom) at the device pixel ratio.
  // True when the canvas changed size (which clears it).
  bool FitCanvas() {
    double w = 0, h = 0;
    emscripten_get_element_css_size(kCanvas, &w, &h);
    const double ratio = emscripten_get_device_pixel_ratio();
    cssSize = {static_cast<float>(std::max(1.0, w)), static_cast<float>(std::max(1.0, h))};
    const glm::ivec2 want{std::max(1, static_cast<int>(std::lround(w * ratio))),
                          std::max(1, static_cast<int>(std::lround(h * ratio)))};
    if (want == drawable) return false;
    emscripten_set_canvas_element_size(kCanvas, want.x, want.y);
    drawable = want;
    return true;
  }
  // A point on the canvas (CSS pixels, origin top-left) to drawable pixels, origin bottom-left.
  glm::vec2 ToScreen(double x, double y) const {
    const float sx = static_cast<float>(drawable.x) / cssSize.x;
    const float sy = static_cast<float>(drawable.y) / cssSize.y;
    return {static_cast<float>(x) * sx, static_cast<float>(drawable.y) - static_cast<float>(y) * sy};
  }
  void SetPaused(bool p) { host->SetPaused(p); }
};

EM_BOOL OnMouse(int type, const EmscriptenMouseEvent* e, void* user) {
  auto& m = *static_cast<PageCanvas*>(user);
  const glm::vec2 p = m.ToScreen(e->targetX, e->targetY);
  if (type == EMSCRIPTEN_EVENT_MOUSEMOVE) {
    Input::FeedPointerMove(p);
    return EM_FALSE;
  }
  if (e->button != 0) return EM_FALSE;
  web::UnlockAudio();  // the browser lets sound start only from a user's gesture
  if (type == EMSCRIPTEN_EVENT_MOUSEDOWN)
    Input::FeedPointerDown(p);
  else
    Input::FeedPointerUp(p);
  return EM_TRUE;
}

// The first finger is the pointer; other fingers are ignored until it lifts. Handled touches
// are not turned into mouse events by the browser, so a tap is one tap.
EM_BOOL OnTouch(int type, const EmscriptenTouchEvent* e, void* user) {
  auto& m = *static_cast<PageCanvas*>(user);
  web::UnlockAudio();
  for (int i = 0; i < e->numTouches; ++i) {
    const EmscriptenTouchPoint& t = e->touches[i];
    if (!t.isChanged) continue;
    const glm::vec2 p = m.ToScreen(t.targetX, t.targetY);
    if (type == EMSCRIPTEN_EVENT_TOUCHSTART) {
      if (m.touchDown) continue;
      m.touchDown = true;
      m.touchId = t.identifier;
      Input::FeedPointerDown(p);
    } else if (m.touchDown && t.identifier == m.touchId) {
      if (type == EMSCRIPTEN_EVENT_TOUCHMOVE) {
        Input::FeedPointerMove(p);
      } else {
        m.touchDown = false;
        // A cancelled touch (the browser took the gesture) lifts without a tap.
        if (type == EMSCRIPTEN_EVENT_TOUCHEND) Input::FeedPointerUp(p);
        else Input::SetMousePosition(p);
      }
    }
  }
  return EM_TRUE;
}

// Keys as the desktop reports them: a printable key by its ASCII code (letters lowercase),
// Enter 13, Escape 27, Tab 9, Backspace 8; Escape is also the game's Back.
EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* e, void*) {
  if (type != EMSCRIPTEN_EVENT_KEYDOWN) return EM_FALSE;
  const std::string_view key(e->key);
  KeyPress press;
  if (key.size() == 1 && static_cast<unsigned char>(key[0]) < 128)
    press.key = std::tolower(static_cast<unsigned char>(key[0]));
  else if (key == "Enter")
    press.key = 13;
  else if (key == "Escape")
    press.key = 27;
  else if (key == "Tab")
    press.key = 9;
  else if (key == "Backspace")
    press.key = 8;
  if (press.key != 0) {
    press.ctrl = e->ctrlKey || e->metaKey;
    press.shift = e->shiftKey;
    press.alt = e->altKey;
    press.repeat = e->repeat;
    Input::FeedKeyDown(press);
  }
  if (key == "Escape" && !e->repeat) {
    web::DeliverBack("Escape");
    return EM_TRUE;
  }
  return key == "Tab" ? EM_TRUE : EM_FALSE;  // Tab renames in the editors; it must not leave the page
}

EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* user) {
  static_cast<PageCanvas*>(user)->SetPaused(e->hidden != 0);
  return EM_FALSE;
}

}  // namespace

}  // namespace engine

namespace engine::window_backend {

struct Surface : PageCanvas {
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
};

Surface* Open(const WindowOptions&, Host* host, std::string* error) {
  EmscriptenWebGLContextAttributes attrs;
  emscripten_webgl_init_context_attributes(&attrs);
  attrs.majorVersion = 2;
  attrs.minorVersion = 0;
  attrs.alpha = EM_FALSE;
  attrs.depth = EM_TRUE;
  attrs.stencil = EM_TRUE;
  attrs.antialias = EM_FALSE;  // the renderer's soft edges do without; a phone's fill rate is dear
  attrs.preserveDrawingBuffer = EM_FALSE;
  attrs.powerPreference = EM_WEBGL_POWER_PREFERENCE_DEFAULT;
  const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context(kCanvas, &attrs);
  if (context <= 0) {
    *error = "Cannot create a WebGL 2 context on the page (this browser has no WebGL 2?)";
    return nullptr;
  }
  auto* s = new Surface();
  s->host = host;
  s->context = context;
  emscripten_webgl_make_context_current(context);
  s->FitCanvas();
  return s;
}

void Attach(Surface* s) {
  Application::SetUrlOpener([](const std::string& url) { return web::OpenInNewTab(url); });
  PageCanvas* page = s;
  emscripten_set_mousedown_callback(kCanvas, page, EM_FALSE, OnMouse);
  emscripten_set_mouseup_callback(kCanvas, page, EM_FALSE, OnMouse);
  emscripten_set_mousemove_callback(kCanvas, page, EM_FALSE, OnMouse);
  emscripten_set_touchstart_callback(kCanvas, page, EM_FALSE, OnTouch);
  emscripten_set_touchend_callback(kCanvas, page, EM_FALSE, OnTouch);
  emscripten_set_touchmove_callback(kCanvas, page, EM_FALSE, OnTouch);
  emscripten_set_touchcancel_callback(kCanvas, page, EM_FALSE, OnTouch);
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, page, EM_FALSE, OnKey);
  emscripten_set_visibilitychange_callback(page, EM_FALSE, OnVisibility);
  web::WatchBackButton();
}

void MakeCurrent(Surface* s) { emscripten_webgl_make_context_current(s->context); }

void Close(Surface* s) {
  emscripten_webgl_destroy_context(s->context);
  delete s;
}

void Finish() {}

const char* RendererName() { return "WebGL 2"; }
std::string Describe(const Surface*) {
  return std::string("WebGL 2, ") + reinterpret_cast<const char*>(glGetString(GL_RENDERER));
}

void PumpEvents(Surface*) {}  // the browser delivers events to the callbacks between frames

// An animation frame that draws nothing leaves the canvas as it was: the browser shows the
// last picture until the next one is drawn. A resize clears the canvas, so it always draws.
bool Fit(Surface* s) { return s->FitCanvas(); }
glm::ivec2 DrawableSize(const Surface* s) { return s->drawable; }
glm::ivec2 WindowSize(const Surface* s) { return glm::ivec2(s->cssSize); }
void Show(Surface*) {}  // the browser shows the canvas when the animation frame returns
bool Multisampled(const Surface*) { return false; }
void ToggleFullscreen(Surface*) {}
bool Fullscreen(const Surface*) { return false; }
void SetSize(Surface*, int, int) {}  // the page's layout decides

bool SavePicture(const std::string&, int, int, const std::vector<uint8_t>&, std::string* error) {
  if (error) *error = "the browser takes its own screenshots";
  return false;
}

}  // namespace engine::window_backend

namespace engine {

namespace {

// Everything the loop needs lives here: the browser returns from main at once and calls the
// frame function on every animation frame.
struct Loop {
  std::unique_ptr<Window> window;
  double last = 0;
  uint64_t frames = 0;
  uint64_t frameLimit = 0;
  bool firstInteractive = false;
  bool wasPaused = false;
};

void LoopFrame(void* arg) {
  Loop& l = *static_cast<Loop*>(arg);
  if (Application::quitRequested()) {
    emscripten_cancel_main_loop();
    return;
  }
  const double t = emscripten_get_now() / 1000.0;
  if (l.window->paused()) {
    l.wasPaused = true;
    return;
  }
  const int fps = Application::targetFrameRate() > 0 ? Application::targetFrameRate() : 60;
  // The first frame, and the first after a pause, take one period: time spent hidden is not play.
  const float dt = l.frames == 0 || l.wasPaused ? 1.0f / static_cast<float>(fps)
                                                : static_cast<float>(std::clamp(t - l.last, 0.0, 0.1));
  l.wasPaused = false;
  l.last = t;
  l.window->Frame(dt);
  ++l.frames;
  if (const double ms = ReportFirstInteractive(l.firstInteractive); ms >= 0.0) web::MarkFirstInteractiveFrame(ms);
  if (l.frameLimit != 0 && l.frames >= l.frameLimit) emscripten_cancel_main_loop();
}

}  // namespace

int RunWindowed(const WindowOptions& options) {
  std::string error;
  auto* loop = new Loop();  // lives as long as the page
  loop->window = Window::Open(options, &error);
  if (!loop->window) {
    Log::Error(error);
    web::ShowFailure(error);
    delete loop;
    return 1;
  }
  if (options.onOpen) options.onOpen();
  loop->frameLimit = options.frames;
  // Never returns: the browser runs the frames from here on.
  emscripten_set_main_loop_arg(LoopFrame, loop, 0, EM_TRUE);
  return 0;
}

}  // namespace engine
