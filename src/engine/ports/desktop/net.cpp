#include "engine/net.h"
#include "engine/utf8.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <curl/curl.h>

namespace engine {

// Shared by the request handle and its worker. The worker writes the result fields once and
// then sets `done` with release; readers load `done` with acquire before touching them.
struct HttpRequest::State {
  explicit State(std::string u) : url(std::move(u)) {}

  const std::string url;
  std::atomic<bool> done{false};
  std::atomic<bool> abort{false};
  std::atomic<bool> exited{false};  // the worker function returned; joining is immediate

  HttpResult result = HttpResult::InProgress;
  std::string text;
  std::string error;
  long status = 0;

  std::mutex multiMutex;  // guards `multi` against the worker cleaning it up mid-wakeup
  CURLM* multi = nullptr;

  void Abort() {
    abort.store(true);
    std::lock_guard<std::mutex> lock(multiMutex);
    if (multi) curl_multi_wakeup(multi);
  }

  void Finish(HttpResult r, std::string e, std::string body = {}) {
    result = r;
    error = std::move(e);
    text = std::move(body);
    done.store(true, std::memory_order_release);
  }
};

namespace {

using State = HttpRequest::State;

constexpr long kDefaultTotalMs = 10000;
constexpr long kConnectMs = 5000;
constexpr int kPollMs = 100;  // upper bound on noticing an abort if a wakeup is missed

std::atomic<long> totalTimeoutMs{kDefaultTotalMs};

struct Worker {
  std::shared_ptr<State> state;
  std::thread thread;
};

struct Registry {
  std::mutex mutex;
  std::vector<Worker> workers;
};

Registry& Workers() {
  static Registry* registry = new Registry();  // never destroyed: threads may outlive statics at exit
  return *registry;
}

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  CURL* easy = nullptr;
  std::string body;
  std::string statusLine;
  bool tooLarge = false;
  bool errorStatus = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  long code = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 400) {
    t->errorStatus = true;  // the status says it all; the body is not wanted
    return 0;
  }
  if (t->body.size() + bytes > HttpRequest::kMaxBodyBytes) {
    t->tooLarge = true;
    return 0;  // stop reading now rather than buffer the rest
  }
  t->body.append(data, bytes);
  return bytes;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  std::string line(data, bytes);
  if (line.rfind("HTTP/", 0) == 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
    t->statusLine = line;  // the last response wins after redirects
  }
  return bytes;
}

void Run(std::shared_ptr<State> s, long totalMs) {
  Transfer t;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  t.easy = curl_easy_init();
  CURLM* multi = t.easy ? curl_multi_init() : nullptr;
  if (!t.easy || !multi) {
    if (t.easy) curl_easy_cleanup(t.easy);
    s->Finish(HttpResult::ConnectionError, "Cannot create the HTTP handle");
    s->exited.store(true);
    return;
  }

  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_URL, s->url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, totalMs);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::min(kConnectMs, totalMs));
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(HttpRequest::kMaxBodyBytes));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
#if LIBCURL_VERSION_NUM >= 0x075700
  // An abort during a name lookup must not wait for the resolver thread to finish.
  curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
#endif
#ifdef HEXODUS_VERSION
  curl_easy_setopt(e, CURLOPT_USERAGENT, "Hexodus/" HEXODUS_VERSION);
#endif

  curl_multi_add_handle(multi, e);
  {
    std::lock_guard<std::mutex> lock(s->multiMutex);
    s->multi = multi;
  }

  // The multi interface lets HttpShutdown wake the wait and end the transfer at once; the
  // easy interface would only notice an abort at its next progress call, up to a second later.
  CURLcode code = CURLE_OK;
  bool finished = false;
  while (!s->abort.load()) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        code = msg->data.result;
        finished = true;
      }
    }
    if (finished) break;
    if (mc != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      std::snprintf(errorBuffer, sizeof errorBuffer, "%s", curl_multi_strerror(mc));
      finished = true;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
  }

  {
    std::lock_guard<std::mutex> lock(s->multiMutex);
    s->multi = nullptr;
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  curl_multi_remove_handle(multi, e);
  curl_easy_cleanup(e);
  curl_multi_cleanup(multi);

  s->status = status;
  if (!finished) {
    s->Finish(HttpResult::ConnectionError, "Request aborted");
  } else if (status >= 400 || t.errorStatus) {
    s->Finish(HttpResult::ProtocolError,
              t.statusLine.empty() ? "HTTP error " + std::to_string(status) : t.statusLine);
  } else if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    s->Finish(HttpResult::DataProcessingError, "body is larger than 1 MiB");
  } else if (code != CURLE_OK) {
    s->Finish(HttpResult::ConnectionError, errorBuffer[0] ? std::string(errorBuffer) : curl_easy_strerror(code));
  } else if (!IsValidUtf8(t.body)) {
    s->Finish(HttpResult::DataProcessingError, "body is not valid UTF-8");
  } else {
    s->Finish(HttpResult::Success, "", std::move(t.body));
  }
  s->exited.store(true);
}

const std::string& Empty() {
  static const std::string empty;
  return empty;
}

}  // namespace

std::shared_ptr<HttpRequest> HttpRequest::Get(const std::string& url) {
  InitCurlOnce();
  auto state = std::make_shared<State>(url);
  std::shared_ptr<HttpRequest> request(new HttpRequest(state));

  // curl would read the URL only up to a NUL and fetch something else.
  if (url.find('\0') != std::string::npos) {
    state->Finish(HttpResult::ConnectionError, "URL using bad/illegal format or missing URL");
    return request;
  }

  Registry& registry = Workers();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Finished workers are joined here so threads never pile up.
  auto finished = std::remove_if(registry.workers.begin(), registry.workers.end(), [](Worker& w) {
    if (!w.state->exited.load()) return false;
    w.thread.join();
    return true;
  });
  registry.workers.erase(finished, registry.workers.end());

  try {
    std::thread thread(Run, state, totalTimeoutMs.load());
    registry.workers.push_back(Worker{state, std::move(thread)});
  } catch (const std::system_error& e) {
    state->Finish(HttpResult::ConnectionError, std::string("Cannot start the HTTP thread: ") + e.what());
  }
  return request;
}

HttpRequest::~HttpRequest() { state_->Abort(); }

bool HttpRequest::isDone() const { return state_->done.load(std::memory_order_acquire); }

HttpResult HttpRequest::result() const { return isDone() ? state_->result : HttpResult::InProgress; }

const std::string& HttpRequest::text() const { return isDone() ? state_->text : Empty(); }

const std::string& HttpRequest::error() const { return isDone() ? state_->error : Empty(); }

long HttpRequest::status() const { return isDone() ? state_->status : 0; }

const std::string& HttpRequest::url() const { return state_->url; }

void HttpShutdown() {
  std::vector<Worker> workers;
  {
    Registry& registry = Workers();
    std::lock_guard<std::mutex> lock(registry.mutex);
    workers.swap(registry.workers);
  }
  for (Worker& w : workers) w.state->Abort();
  for (Worker& w : workers) w.thread.join();
}

void HttpSetTimeoutForTesting(std::chrono::milliseconds total) {
  totalTimeoutMs.store(total.count() > 0 ? static_cast<long>(total.count()) : kDefaultTotalMs);
}

}  // namespace engine
