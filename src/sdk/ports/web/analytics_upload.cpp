// The page's transport to the studio's collector: the browser's fetch on a timer, and
// sendBeacon when the page is hidden (the last moment a phone's browser may keep). A beacon's
// answer is never known, so its events stay queued and go again; the collector keeps each id
// once. The signature rides in the address because a beacon cannot carry headers.
#include <emscripten.h>

#include <cctype>
#include <cstdint>
#include <random>
#include <string>

#include "engine/log.h"
#include "sdk/analytics_backend.h"
#include "sdk/analytics_upload.h"
#include "telemetry/batch.h"

namespace sdk::analytics_backend {
namespace {

// Needs no mutex: the timer, the fetch callbacks and the game's calls all run on the page's one
// thread.
struct Uploader {
  bool running = false;
  std::string url, key;
  // Replaced by StartUploads with one built from the caller's interval.
  upload::Schedule schedule{20.0};
  double nextAt = 0;  // ms, the page's clock
  // True from Send until hexodus_upload_done, so at most one fetch is under way.
  bool inFlight = false;
  // The events of that fetch, kept here because its answer brings back only a status.
  std::vector<StoredEvent> sending;
  std::mt19937_64 rng{std::random_device{}()};
};

Uploader& Up() {
  static auto* u = new Uploader();
  return *u;
}

// Counts from page load and never jumps when the system clock is changed, so nextAt stays
// comparable.
EM_JS(double, hx_upload_now, (), { return performance.now(); });

// Ticks every second while uploads run; a hidden page sends a beacon.
EM_JS(void, hx_upload_start, (), {
  if (Module.hexodusUploads) return;
  Module.hexodusUploads = {
    timer: setInterval(() => _hexodus_upload_tick(), 1000),
    hide: () => { if (document.visibilityState === "hidden") _hexodus_upload_beacon(); },
  };
  document.addEventListener("visibilitychange", Module.hexodusUploads.hide);
});

// The listener can be removed only with the same function object that was added, which is why it
// is kept on Module.
EM_JS(void, hx_upload_stop, (), {
  const u = Module.hexodusUploads;
  if (!u) return;
  clearInterval(u.timer);
  document.removeEventListener("visibilitychange", u.hide);
  Module.hexodusUploads = null;
});

// Copies the strings before returning, so Send may pass temporaries. The answer comes in a later
// callback, never inside this call, and a network failure is reported as status 0.
EM_JS(void, hx_upload_post, (const char* url, const char* body, const char* signature), {
  fetch(UTF8ToString(url), {
    method: "POST", body: UTF8ToString(body), keepalive: true, credentials: "omit",
    headers: { "Content-Type": "application/json", "X-Hexodus-Signature": UTF8ToString(signature) },
  }).then((r) => _hexodus_upload_done(r.status), () => _hexodus_upload_done(0));
});

// text/plain is a type browsers send to another origin without a preflight request, which a page
// being hidden may not live to finish. A 1 means the browser queued the data, not that it arrived.
EM_JS(int, hx_upload_beacon, (const char* url, const char* body), {
  try {
    return navigator.sendBeacon(UTF8ToString(url), new Blob([UTF8ToString(body)], { type: "text/plain" })) ? 1 : 0;
  } catch (e) {
    return 0;
  }
});

std::string Encoded(const std::string& text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: a negative value would index outside kHex. A '+' (0x2B) splits into
  // 2 and 11 and becomes %2B.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

void Send(Uploader& u) {
  if (!u.running || u.inFlight) return;
  upload::Pending p = upload::TakeBatch(u.schedule.limit());
  if (p.events.empty()) {
    // An empty queue is reported as a success of 0 events, and the schedule's answer in seconds
    // sets the next try.
    u.nextAt = hx_upload_now() + u.schedule.Succeeded(0) * 1000;
    return;
  }
  u.inFlight = true;
  u.sending = std::move(p.events);
  hx_upload_post(u.url.c_str(), p.body.c_str(), telemetry::SignBody(u.key, p.body).c_str());
}

}  // namespace

// May be called while running: address, key and schedule are replaced, and hx_upload_start keeps
// its existing timer. An interval of 20 puts the first try 2000 ms from now, one of 0.5 puts it at
// 500.
void StartUploads(const std::string& url, const std::string& key, double intervalSeconds) {
  Uploader& u = Up();
  u.running = true;
  u.url = url;
  u.key = key;
  u.schedule = upload::Schedule(intervalSeconds);
  u.nextAt = hx_upload_now() + std::min(intervalSeconds, 2.0) * 1000;
  hx_upload_start();
}

// Passes over nextAt, but Send still does nothing when stopped or while a fetch is under way.
void WakeUploads() {
  Uploader& u = Up();
  if (u.schedule.mayFlush()) Send(u);
}

// Does not cancel a fetch under way. Its answer still reaches hexodus_upload_done, which settles
// those events, and Send then refuses to start another.
void StopUploads() {
  Uploader& u = Up();
  if (!u.running) return;
  u.running = false;
  hx_upload_stop();
}

}  // namespace sdk::analytics_backend

extern "C" {

// Called once a second from JavaScript, so a batch leaves on the first tick at or after nextAt, up
// to about a second late.
EMSCRIPTEN_KEEPALIVE void hexodus_upload_tick() {
  auto& u = sdk::analytics_backend::Up();
  if (u.running && !u.inFlight && sdk::analytics_backend::hx_upload_now() >= u.nextAt) sdk::analytics_backend::Send(u);
}

EMSCRIPTEN_KEEPALIVE void hexodus_upload_done(int status) {
  auto& u = sdk::analytics_backend::Up();
  // Must be cleared before the Send at the end, which returns at once while it is set.
  u.inFlight = false;
  // Moved out first, because that Send fills `sending` with the next batch.
  std::vector<sdk::StoredEvent> sent = std::move(u.sending);
  u.sending.clear();
  double wait;
  if (status == 200) {
    sdk::upload::Acknowledge(sent);
    if (u.schedule.failures() > 0) engine::Log::Info("Analytics upload works again");
    wait = u.schedule.Succeeded(sent.size());
  } else {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    wait = u.schedule.Failed(status, unit(u.rng));
    if (u.schedule.failures() == 1 || u.schedule.failures() % 10 == 0)
      engine::Log::ErrorFormat("Analytics upload refused: HTTP {0} (attempt {1})", status, u.schedule.failures());
  }
  u.nextAt = sdk::analytics_backend::hx_upload_now() + wait * 1000;
  // A wait of 0 sends the next batch right here instead of at the next tick, so a backlog drains
  // one answer after another.
  if (wait == 0.0) sdk::analytics_backend::Send(u);
}

// Ignores inFlight and nextAt, so it can carry events that a running fetch also holds. It changes
// neither the schedule nor `sending`.
EMSCRIPTEN_KEEPALIVE void hexodus_upload_beacon() {
  auto& u = sdk::analytics_backend::Up();
  if (!u.running) return;
  const sdk::upload::Pending p = sdk::upload::TakeBatch(u.schedule.limit());
  if (p.events.empty()) return;
  // An address that already has a query gets '&', otherwise '?' opens one. The signature is
  // encoded so that none of its characters can be read as part of the query's syntax.
  const std::string url = u.url + (u.url.find('?') == std::string::npos ? "?" : "&") +
                          "signature=" + sdk::analytics_backend::Encoded(telemetry::SignBody(u.key, p.body));
  sdk::analytics_backend::hx_upload_beacon(url.c_str(), p.body.c_str());
}

}  // extern "C"
