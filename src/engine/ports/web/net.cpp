// One HTTP GET in the browser, through emscripten's fetch (the page's XMLHttpRequest): no
// thread; the callbacks run on the frame thread between frames. The same limits as the
// desktop's: http and https only, a total time-out of 10 s, and a body over 1 MiB refused as
// soon as its size is known (from the header, or as it arrives). TLS is the browser's.
#include "engine/net.h"
#include "engine/utf8.h"

#include <emscripten/fetch.h>

#include <atomic>
#include <cstring>
#include <map>
#include <vector>

namespace engine {

struct HttpRequest::State {
  explicit State(std::string u) : url(std::move(u)) {}

  const std::string url;
  bool done = false;
  HttpResult result = HttpResult::InProgress;
  std::string text;
  std::string error;
  long status = 0;
  emscripten_fetch_t* fetch = nullptr;
  bool tooLarge = false;

  void Finish(HttpResult r, std::string e, std::string body = {}) {
    result = r;
    error = std::move(e);
    text = std::move(body);
    done = true;
  }
};

namespace {

using State = HttpRequest::State;

constexpr long kDefaultTotalMs = 10000;
long totalTimeoutMs = kDefaultTotalMs;

// Requests in flight, so the browser's callbacks find a live state and a shutdown finds all.
std::map<emscripten_fetch_t*, std::shared_ptr<State>>& InFlight() {
  static auto* m = new std::map<emscripten_fetch_t*, std::shared_ptr<State>>();
  return *m;
}

std::shared_ptr<State> Take(emscripten_fetch_t* f) {
  auto it = InFlight().find(f);
  if (it == InFlight().end()) return nullptr;
  std::shared_ptr<State> s = it->second;
  InFlight().erase(it);
  s->fetch = nullptr;
  return s;
}

void OnSuccess(emscripten_fetch_t* f) {
  std::shared_ptr<State> s = Take(f);
  if (s) {
    s->status = f->status;
    if (f->status >= 400)
      s->Finish(HttpResult::ProtocolError, "HTTP " + std::to_string(f->status) + " " + f->statusText);
    else if (f->numBytes > HttpRequest::kMaxBodyBytes)
      s->Finish(HttpResult::DataProcessingError, "body is larger than 1 MiB");
    else if (!IsValidUtf8(std::string_view(f->data, static_cast<size_t>(f->numBytes))))
      s->Finish(HttpResult::DataProcessingError, "body is not valid UTF-8");
    else
      s->Finish(HttpResult::Success, "", std::string(f->data, static_cast<size_t>(f->numBytes)));
  }
  emscripten_fetch_close(f);
}

void OnError(emscripten_fetch_t* f) {
  std::shared_ptr<State> s = Take(f);
  if (s) {
    s->status = f->status;
    if (f->status >= 400)
      s->Finish(HttpResult::ProtocolError, "HTTP " + std::to_string(f->status) + " " + f->statusText);
    else if (f->status == 0)
      s->Finish(HttpResult::ConnectionError, "Could not connect (network error or time-out)");
    else
      s->Finish(HttpResult::ConnectionError, std::string("Transfer failed: ") + f->statusText);
  }
  emscripten_fetch_close(f);
}

void OnProgress(emscripten_fetch_t* f) {
  auto it = InFlight().find(f);
  if (it == InFlight().end()) return;
  if (f->totalBytes > HttpRequest::kMaxBodyBytes || f->dataOffset + f->numBytes > HttpRequest::kMaxBodyBytes) {
    std::shared_ptr<State> s = Take(f);
    s->status = f->status;
    s->Finish(HttpResult::DataProcessingError, "body is larger than 1 MiB");
    emscripten_fetch_close(f);  // stops the transfer now rather than buffer the rest
  }
}

void Abort(const std::shared_ptr<State>& s) {
  if (!s->fetch) return;
  emscripten_fetch_t* f = s->fetch;
  InFlight().erase(f);
  s->fetch = nullptr;
  s->Finish(HttpResult::ConnectionError, "Request aborted");
  emscripten_fetch_close(f);
}

}  // namespace

std::shared_ptr<HttpRequest> HttpRequest::Get(const std::string& url) {
  auto state = std::make_shared<State>(url);
  std::shared_ptr<HttpRequest> request(new HttpRequest(state));
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    state->Finish(HttpResult::ConnectionError, "URL using bad/illegal format or missing URL");
    return request;
  }
  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, "GET");
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.timeoutMSecs = static_cast<unsigned long>(totalTimeoutMs);
  attr.onsuccess = OnSuccess;
  attr.onerror = OnError;
  attr.onprogress = OnProgress;
  emscripten_fetch_t* f = emscripten_fetch(&attr, url.c_str());
  if (!f) {
    state->Finish(HttpResult::ConnectionError, "Cannot start the request");
    return request;
  }
  // A request whose callbacks already ran (a synchronous failure) is no longer in flight.
  if (!state->done) {
    state->fetch = f;
    InFlight()[f] = state;
  }
  return request;
}

HttpRequest::~HttpRequest() { Abort(state_); }

bool HttpRequest::isDone() const { return state_->done; }
HttpResult HttpRequest::result() const { return state_->done ? state_->result : HttpResult::InProgress; }
const std::string& HttpRequest::text() const {
  static const std::string empty;
  return state_->done ? state_->text : empty;
}
const std::string& HttpRequest::error() const {
  static const std::string empty;
  return state_->done ? state_->error : empty;
}
long HttpRequest::status() const { return state_->done ? state_->status : 0; }
const std::string& HttpRequest::url() const { return state_->url; }

void HttpShutdown() {
  std::vector<std::shared_ptr<State>> all;
  for (auto& [f, s] : InFlight()) all.push_back(s);
  for (auto& s : all) Abort(s);
}

void HttpSetTimeoutForTesting(std::chrono::milliseconds total) {
  totalTimeoutMs = total.count() > 0 ? static_cast<long>(total.count()) : kDefaultTotalMs;
}

}  // namespace engine
