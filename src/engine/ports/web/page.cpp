/*
 * Carries calls between the engine and the page's script. A browser Back press arrives as a
 * popstate event, passes through the exported C function and ends in DeliverBack, which feeds the
 * key to the input before running the handler. The Back handler and the audio unlocker live in one
 * shared state, where setting a callback replaces the earlier one.
 */
#include "engine/ports/web/page.h"

#include <emscripten.h>

#include "engine/input.h"
#include "engine/log.h"

namespace {

EM_JS(int, hx_open_tab, (const char* url), {
  const w = window.open(UTF8ToString(url), "_blank", "noopener");
  // With noopener the browser hands back null even when the tab opened; only a throw is a no.
  return 1;
});

EM_JS(void, hx_watch_back, (), {
  if (window.hexodusBackWatched) return;
  window.hexodusBackWatched = true;
  history.pushState({hexodus: 1}, "");
  window.addEventListener("popstate", function() {
    // Back has just popped the page's own entry; without a new one the next press would leave the
    // page.
    history.pushState({hexodus: 1}, "");
    Module["_hexodus_web_back"]();
  });
});

EM_JS(void, hx_first_interactive, (double ms), {
  window.hexodusFirstInteractive = ms;
  const bar = document.getElementById("loading");
  if (bar) bar.style.display = "none";
  window.dispatchEvent(new CustomEvent("hexodus-interactive", {detail: ms}));
});

EM_JS(void, hx_show_failure, (const char* line), {
  const text = UTF8ToString(line);
  window.hexodusFailure = text;
  const el = document.getElementById("status");
  if (el) el.textContent = text;
});

struct BackState {
  std::function<void()> handler;
  std::function<void()> unlock;
  bool unlocked = false;
};
// Allocated once and never destroyed, so callbacks can still reach it while statics are torn down
// at exit.
BackState& S() {
  static auto* s = new BackState();
  return *s;
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void hexodus_web_back() { engine::web::DeliverBack("Back button"); }

namespace engine::web {

bool OpenInNewTab(const std::string& url) {
  // A phone's browser hands market: addresses to its store app.
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0 && url.rfind("market://", 0) != 0) {
    Log::Error("The page opens only web and store addresses: " + url);
    return false;
  }
  return hx_open_tab(url.c_str()) != 0;
}

void WatchBackButton() { hx_watch_back(); }

void DeliverBack(const char* source) {
  Log::Info(std::string("Back key (") + source + ")");
  Input::FeedKeyDown(Key::Back);  // what Escape and a phone's Back key do on the desktop
  if (S().handler) S().handler();
}

void SetBackHandler(std::function<void()> handler) { S().handler = std::move(handler); }

// Runs the unlocker once per registration; a tap before one is set does not use up that turn.
void UnlockAudio() {
  if (S().unlocked || !S().unlock) return;
  S().unlocked = true;
  S().unlock();
}

void SetAudioUnlocker(std::function<void()> unlock) {
  S().unlock = std::move(unlock);
  // Re-arms the unlock, so audio opened again gets its own first tap.
  S().unlocked = false;
}

void MarkFirstInteractiveFrame(double milliseconds) { hx_first_interactive(milliseconds); }

void ShowFailure(const std::string& line) { hx_show_failure(line.c_str()); }

}  // namespace engine::web
