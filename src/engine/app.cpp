#include "engine/app.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core.h"
#include "engine/due.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/render_list.h"
#include "engine/routine.h"
#include "engine/storage.h"
#include "engine/tween.h"

#ifndef HEXODUS_VERSION
#define HEXODUS_VERSION "0.0.0"
#endif
#ifndef HEXODUS_APP_ID
#define HEXODUS_APP_ID "com.hexodus.game"
#endif

namespace engine {

int Screen::width = 1080;
int Screen::height = 1920;

namespace {
struct AppState {
  int target_fps = 60;
  int sleep_timeout = 0;
  std::function<bool(const std::string&)> opener;
  std::string last_url;
  std::atomic<bool> quit{false};
  bool headless = true;
  std::function<void()> settings_listener;
  FrameHooks hooks;
  bool draw_every_frame = false;
  uint64_t drawn_frames = 0;
  std::vector<uint8_t> drawn_key;  // the picture on the screen
  std::vector<uint8_t> next_key;
};
AppState& A() {
  static AppState* a = new AppState();
  return *a;
}
}  // namespace

std::string Application::version() { return HEXODUS_VERSION; }
std::string Application::identifier() { return HEXODUS_APP_ID; }
int Application::targetFrameRate() { return A().target_fps; }
void Application::set_targetFrameRate(int fps) {
  A().target_fps = fps;
  if (A().settings_listener) A().settings_listener();
}
int Application::sleepTimeout() { return A().sleep_timeout; }
void Application::set_sleepTimeout(int v) {
  A().sleep_timeout = v;
  if (A().settings_listener) A().settings_listener();
}
void Application::SetSettingsListener(std::function<void()> f) { A().settings_listener = std::move(f); }

bool Application::OpenURL(const std::string& url) {
  A().last_url = url;
  if (!A().opener) {
    Log::Info("Open address (no browser in this run): " + url);
    return false;
  }
  if (!A().opener(url)) {
    Log::Error("Could not open address: " + url);
    return false;
  }
  return true;
}
void Application::SetUrlOpener(std::function<bool(const std::string&)> opener) { A().opener = std::move(opener); }
const std::string& Application::lastOpenedUrl() { return A().last_url; }

void Application::Quit() { A().quit = true; }
bool Application::quitRequested() { return A().quit; }
void Application::ClearQuit() { A().quit = false; }
bool Application::isHeadless() { return A().headless; }
void Application::set_headless(bool h) { A().headless = h; }

// ---------------------------------------------------------------- random

namespace {
std::mt19937_64& Gen() {
  static std::mt19937_64* g = new std::mt19937_64(std::random_device{}());
  return *g;
}
}  // namespace

void Random::Seed(uint64_t seed) { Gen().seed(seed); }
std::mt19937_64& Random::Generator() { return Gen(); }
int Random::Range(int lo, int hi) {
  if (hi <= lo) return lo;
  std::uniform_int_distribution<int> d(lo, hi - 1);
  return d(Gen());
}
float Random::Range(float lo, float hi) {
  if (hi <= lo) return lo;
  std::uniform_real_distribution<float> d(lo, hi);
  return d(Gen());
}
float Random::value() { return Range(0.0f, 1.0f); }

// ---------------------------------------------------------------- loop

void InitEngine() {
  InstallRoutineScheduler();
  InstallTweenScheduler();
  Due::AddSource({"the world (a start, a destroy or a scene load)",
                  [] { return World::Get().HasWorkForNextFrame(); }, nullptr});
  // Writes kept back (a lock, a read-only folder, a full browser store) are tried again a
  // few times a second while the board is still.
  Due::AddSource({"the store's kept-back writes", nullptr, [] {
                    return KeyValueStore::Get().pendingWrites() > 0 ? Time::time + 0.25 : Due::Never;
                  }});
}

void SetFrameHooks(FrameHooks hooks) { A().hooks = std::move(hooks); }

void RunFrame(float dt) {
  Due::BeginFrame();
  Input::BeginFrame();
  if (A().hooks.input) A().hooks.input();
  World::Get().Tick(dt);
  // Writes a lock or a read-only folder kept back go out once the file takes them.
  KeyValueStore::Get().RetryPending();
  if (A().hooks.render) A().hooks.render();
}

bool ShouldDraw(const DrawFrame& frame, bool force) {
  AppState& a = A();
  PictureKey(frame, a.next_key);
  if (!force && !a.draw_every_frame && !DrawMark::raised() && a.next_key == a.drawn_key) return false;
  a.drawn_key.swap(a.next_key);
  DrawMark::Clear();
  ++a.drawn_frames;
  return true;
}
void SetDrawEveryFrame(bool on) { A().draw_every_frame = on; }
bool drawEveryFrame() { return A().draw_every_frame; }
uint64_t DrawnFrameCount() { return A().drawn_frames; }

uint64_t RunHeadless(uint64_t frames, float step, const std::function<bool()>& until) {
  uint64_t n = 0;
  while ((frames == 0 || n < frames) && !Application::quitRequested()) {
    if (until && until()) break;
    RunFrame(step);
    ++n;
  }
  return n;
}

namespace {
long ReadStatusKb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(f, line))
    if (line.compare(0, n, key) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
  return 0;
}
}  // namespace

long PeakResidentKb() { return ReadStatusKb("VmHWM:"); }
long CurrentResidentKb() { return ReadStatusKb("VmRSS:"); }

}  // namespace engine
