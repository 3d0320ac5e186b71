/*
 * Keeps process-wide application state behind static calls. The frame rate and sleep setters store
 * their value before running the shared listener, so it can read the new value back. Quit only
 * raises a flag, which quitRequested reports until ClearQuit lowers it.
 */
#include "engine/app.h"

#include <atomic>
#include <string>

#include "engine/log.h"

#ifndef HEXODUS_VERSION
#define HEXODUS_VERSION "0.0.0"
#endif
#ifndef HEXODUS_APP_ID
#define HEXODUS_APP_ID "com.hexodus.game"
#endif

namespace engine {

namespace {
struct AppState {
  int target_fps = 60;
  int sleep_timeout = 0;
  std::function<bool(const std::string&)> opener;
  std::string last_url;
  // Atomic, so a thread other than the one reading the flag can set it.
  std::atomic<bool> quit{false};
  bool headless = true;
  std::function<void()> settings_listener;
};
AppState& A() {
  // Created on first use and never deleted, so it stays usable while other static objects are
  // destroyed at exit.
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
  // Recorded before the opener is looked up, so lastOpenedUrl also shows addresses that failed to
  // open.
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

}  // namespace engine
