#include "engine/net.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "engine/due.h"
#include "engine/net_backend.h"
#include "text/utf8.h"

namespace engine {

// Shared by the request handle and the transport. The transport's completion writes the result
// fields once and then sets `done` with release; readers load `done` with acquire first.
struct HttpRequest::State {
  explicit State(std::string u) : url(std::move(u)) {}

  const std::string url;
  std::atomic<bool> done{false};
  HttpResult result = HttpResult::InProgress;
  std::string text;
  std::string error;
  long status = 0;
  std::shared_ptr<net_backend::Transfer> transfer;

  void Finish(HttpResult r, std::string e, std::string body = {}) {
    result = r;
    error = std::move(e);
    text = std::move(body);
    done.store(true, std::memory_order_release);
    Due::Wake();  // the answer wakes a sleeping loop (the transport may finish on its own thread)
  }
};

namespace {

using State = HttpRequest::State;

constexpr long kDefaultTotalMs = 10000;
constexpr long kConnectMs = 5000;
constexpr const char* kBadUrl = "URL using bad/illegal format or missing URL";

std::atomic<long> totalTimeoutMs{kDefaultTotalMs};

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// What the transport saw, as the game reads it.
void Conclude(State& s, net_backend::Outcome&& o) {
  s.status = o.status;
  if (o.aborted)
    s.Finish(HttpResult::ConnectionError, "Request aborted");
  else if (o.status >= 400)
    s.Finish(HttpResult::ProtocolError, o.statusLine.empty() ? "HTTP error " + std::to_string(o.status) : o.statusLine);
  else if (o.tooLarge || o.body.size() > HttpRequest::kMaxBodyBytes)
    s.Finish(HttpResult::DataProcessingError, "body is larger than 1 MiB");
  else if (!o.failure.empty())
    s.Finish(HttpResult::ConnectionError, std::move(o.failure));
  else if (!text::IsValidUtf8(o.body))
    s.Finish(HttpResult::DataProcessingError, "body is not valid UTF-8");
  else
    s.Finish(HttpResult::Success, "", std::move(o.body));
}

const std::string& Empty() {
  static const std::string empty;
  return empty;
}

}  // namespace

std::shared_ptr<HttpRequest> HttpRequest::Get(const std::string& url) {
  auto state = std::make_shared<State>(url);
  std::shared_ptr<HttpRequest> request(new HttpRequest(state));
  // A NUL would end the address early and fetch something else; other schemes never go out.
  if (url.find('\0') != std::string::npos || !(StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://"))) {
    state->Finish(HttpResult::ConnectionError, kBadUrl);
    return request;
  }
  net_backend::Limits limits;
  limits.totalMs = totalTimeoutMs.load();
  limits.connectMs = std::min(kConnectMs, limits.totalMs);
  limits.maxBodyBytes = kMaxBodyBytes;
  std::string why;
  // The transport holds the state until it finishes, whether or not the handle is still kept.
  state->transfer = net_backend::Start(
      url, limits, [state](net_backend::Outcome&& o) { Conclude(*state, std::move(o)); }, &why);
  if (!state->transfer && !state->done.load()) state->Finish(HttpResult::ConnectionError, why);
  return request;
}

HttpRequest::~HttpRequest() {
  if (state_->transfer && !state_->done.load(std::memory_order_acquire)) state_->transfer->Abort();
  state_->transfer.reset();
}

bool HttpRequest::isDone() const { return state_->done.load(std::memory_order_acquire); }

HttpResult HttpRequest::result() const { return isDone() ? state_->result : HttpResult::InProgress; }

const std::string& HttpRequest::text() const { return isDone() ? state_->text : Empty(); }

const std::string& HttpRequest::error() const { return isDone() ? state_->error : Empty(); }

long HttpRequest::status() const { return isDone() ? state_->status : 0; }

const std::string& HttpRequest::url() const { return state_->url; }

void HttpShutdown() { net_backend::AbortAll(); }

void HttpSetTimeoutForTesting(std::chrono::milliseconds total) {
  totalTimeoutMs.store(total.count() > 0 ? static_cast<long>(total.count()) : kDefaultTotalMs);
}

}  // namespace engine
