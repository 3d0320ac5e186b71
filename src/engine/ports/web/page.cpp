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

// The page keeps one history entry of its own above the one it was opened on, so that the
// browser's Back reaches the game first; a reload finds it in place. Browsers skip entries a
// page adds before the player has touched it, so it is put back with each tap when missing.
EM_JS(void, hx_arm_back, (), {
  if (!(history.state && history.state.hexodus)) history.pushState({hexodus: 1}, "");
});

EM_JS(void, hx_watch_back, (), {
  if (window.hexodusBackWatched) return;
  window.hexodusBackWatched = true;
  window.addEventListener("popstate", function(e) {
    if (e.state && e.state.hexodus) return;  // forward onto our entry again
    Module["_hexodus_web_back"]();
  });
});

// Back that nothing in the game answered: on to the page before this one, as Back does.
EM_JS(void, hx_leave_back, (), { history.back(); });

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
  bool browserBack = false;  // a press of the browser's Back waits for the game's answer
  std::function<void()> handler;
  std::function<void()> unlock;
  bool unlocked = false;
};
BackState& S() {
  static auto* s = new BackState();
  return *s;
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void hexodus_web_back() {
  S().browserBack = true;
  engine::web::DeliverBack("Back button");
}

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

void AfterFrame() {
  // The frame that saw the press has run: the game took it, or the page leaves.
  if (!S().browserBack || !Input::GetKeyDown(Key::Back)) return;
  S().browserBack = false;
  if (Input::KeyTaken(Key::Back)) {
    hx_arm_back();
  } else {
    Log::Info("Back with nothing to close: leaving the page");
    hx_leave_back();
  }
}

void DeliverBack(const char* source) {
  Log::Info(std::string("Back key (") + source + ")");
  Input::FeedKeyDown(Key::Back);  // what Escape and a phone's Back key do on the desktop
  if (S().handler) S().handler();
}

void SetBackHandler(std::function<void()> handler) { S().handler = std::move(handler); }

void UnlockAudio() {
  hx_arm_back();
  if (S().unlocked || !S().unlock) return;
  S().unlocked = true;
  S().unlock();
}

void SetAudioUnlocker(std::function<void()> unlock) {
  S().unlock = std::move(unlock);
  S().unlocked = false;
}

void MarkFirstInteractiveFrame(double milliseconds) { hx_first_interactive(milliseconds); }

void ShowFailure(const std::string& line) { hx_show_failure(line.c_str()); }

}  // namespace engine::web
