// The browser's HTTP transport: emscripten's fetch (the page's XMLHttpRequest). No thread: the
// callbacks run on the frame thread between frames. A body over the limit is refused as soon as
// its size is known (from the header, or as it arrives). TLS is the browser's.
#include "engine/net_backend.h"

#include <emscripten/fetch.h>

#include <cstring>
#include <map>
#include <vector>

namespace engine::net_backend {

namespace {

class FetchTransfer final : public Transfer {
 public:
  FetchTransfer(Limits l, Finished f) : limits(l), finished(std::move(f)) {}
  void Abort() override;

  const Limits limits;
  Finished finished;
  emscripten_fetch_t* fetch = nullptr;

  void End(Outcome&& o) {
    Finished f = std::move(finished);  // the callback holds the request: let go of it now
    finished = nullptr;
    if (f) f(std::move(o));
  }
};

// Transfers in flight, so the browser's callbacks find a live one and AbortAll finds all.
std::map<emscripten_fetch_t*, std::shared_ptr<FetchTransfer>>& InFlight() {
  static auto* m = new std::map<emscripten_fetch_t*, std::shared_ptr<FetchTransfer>>();
  return *m;
}

std::shared_ptr<FetchTransfer> Take(emscripten_fetch_t* f) {
  auto it = InFlight().find(f);
  if (it == InFlight().end()) return nullptr;
  std::shared_ptr<FetchTransfer> t = it->second;
  InFlight().erase(it);
  t->fetch = nullptr;
  return t;
}

Outcome Seen(emscripten_fetch_t* f) {
  Outcome o;
  o.status = f->status;
  if (f->status >= 400) o.statusLine = "HTTP " + std::to_string(f->status) + " " + f->statusText;
  return o;
}

void OnSuccess(emscripten_fetch_t* f) {
  if (std::shared_ptr<FetchTransfer> t = Take(f)) {
    Outcome o = Seen(f);
    if (f->numBytes > t->limits.maxBodyBytes)
      o.tooLarge = true;
    else
      o.body.assign(f->data, static_cast<size_t>(f->numBytes));
    t->End(std::move(o));
  }
  emscripten_fetch_close(f);
}

void OnError(emscripten_fetch_t* f) {
  if (std::shared_ptr<FetchTransfer> t = Take(f)) {
    Outcome o = Seen(f);
    o.failure = f->status == 0 ? std::string("Could not connect (network error or time-out)")
                               : std::string("Transfer failed: ") + f->statusText;
    t->End(std::move(o));
  }
  emscripten_fetch_close(f);
}

void OnProgress(emscripten_fetch_t* f) {
  auto it = InFlight().find(f);
  if (it == InFlight().end()) return;
  const size_t max = it->second->limits.maxBodyBytes;
  if (f->totalBytes > max || f->dataOffset + f->numBytes > max) {
    std::shared_ptr<FetchTransfer> t = Take(f);
    Outcome o;
    o.status = f->status;
    o.tooLarge = true;
    t->End(std::move(o));
    emscripten_fetch_close(f);  // stops the transfer now rather than buffer the rest
  }
}

void FetchTransfer::Abort() {
  if (!fetch) return;
  emscripten_fetch_t* f = fetch;
  std::shared_ptr<FetchTransfer> self = Take(f);  // keeps this alive to the end of the call
  Outcome o;
  o.aborted = true;
  End(std::move(o));
  emscripten_fetch_close(f);
}

}  // namespace

std::shared_ptr<Transfer> Start(const std::string& url, const Limits& limits, Finished finished,
                                std::string* error) {
  auto transfer = std::make_shared<FetchTransfer>(limits, std::move(finished));
  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, "GET");
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.timeoutMSecs = static_cast<unsigned long>(limits.totalMs);
  attr.onsuccess = OnSuccess;
  attr.onerror = OnError;
  attr.onprogress = OnProgress;
  emscripten_fetch_t* f = emscripten_fetch(&attr, url.c_str());
  if (!f) {
    *error = "Cannot start the request";
    return nullptr;
  }
  // The browser calls back between frames, never inside emscripten_fetch.
  transfer->fetch = f;
  InFlight()[f] = transfer;
  return transfer;
}

void AbortAll() {
  std::vector<std::shared_ptr<FetchTransfer>> all;
  for (auto& [f, t] : InFlight()) all.push_back(t);
  for (auto& t : all) t->Abort();
}

}  // namespace engine::net_backend
