// The desktop's HTTP transport: libcurl's multi interface on one worker thread per request.
// TLS peers are verified against the system CA store; only http and https are followed on
// redirects.
#include "engine/net_backend.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <curl/curl.h>

namespace engine::net_backend {

namespace {

constexpr int kPollMs = 100;  // upper bound on noticing an abort if a wakeup is missed

class CurlTransfer final : public Transfer {
 public:
  CurlTransfer(std::string u, Limits l, Finished f) : url(std::move(u)), limits(l), finished(std::move(f)) {}

  void Abort() override {
    abort.store(true);
    std::lock_guard<std::mutex> lock(multiMutex);
    if (multi) curl_multi_wakeup(multi);
  }

  void Run();

  const std::string url;
  const Limits limits;
  Finished finished;
  std::atomic<bool> abort{false};
  std::atomic<bool> exited{false};  // the worker function returned; joining is immediate
  std::mutex multiMutex;  // guards `multi` against the worker cleaning it up mid-wakeup
  CURLM* multi = nullptr;

 private:
  void End(Outcome&& o) {
    Finished f = std::move(finished);  // the callback holds the request: let go of it now
    finished = nullptr;
    f(std::move(o));
  }
};

struct Worker {
  std::shared_ptr<CurlTransfer> transfer;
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

struct Body {
  CURL* easy = nullptr;
  std::size_t max = 0;
  std::string bytes;
  std::string statusLine;
  bool tooLarge = false;
  bool errorStatus = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Body*>(user);
  size_t bytes = size * count;
  long code = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 400) {
    t->errorStatus = true;  // the status says it all; the body is not wanted
    return 0;
  }
  if (t->bytes.size() + bytes > t->max) {
    t->tooLarge = true;
    return 0;  // stop reading now rather than buffer the rest
  }
  t->bytes.append(data, bytes);
  return bytes;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Body*>(user);
  size_t bytes = size * count;
  std::string line(data, bytes);
  if (line.rfind("HTTP/", 0) == 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
    t->statusLine = line;  // the last response wins after redirects
  }
  return bytes;
}

}  // namespace

void CurlTransfer::Run() {
  Body t;
  t.max = limits.maxBodyBytes;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  t.easy = curl_easy_init();
  CURLM* m = t.easy ? curl_multi_init() : nullptr;
  if (!t.easy || !m) {
    if (t.easy) curl_easy_cleanup(t.easy);
    Outcome o;
    o.failure = "Cannot create the HTTP handle";
    End(std::move(o));
    exited.store(true);
    return;
  }

  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, limits.totalMs);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, limits.connectMs);
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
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

  curl_multi_add_handle(m, e);
  {
    std::lock_guard<std::mutex> lock(multiMutex);
    multi = m;
  }

  // The multi interface lets an abort wake the wait and end the transfer at once; the easy
  // interface would only notice an abort at its next progress call, up to a second later.
  CURLcode code = CURLE_OK;
  bool finishedTransfer = false;
  while (!abort.load()) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(m, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        code = msg->data.result;
        finishedTransfer = true;
      }
    }
    if (finishedTransfer) break;
    if (mc != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      std::snprintf(errorBuffer, sizeof errorBuffer, "%s", curl_multi_strerror(mc));
      finishedTransfer = true;
      break;
    }
    curl_multi_poll(m, nullptr, 0, kPollMs, nullptr);
  }

  {
    std::lock_guard<std::mutex> lock(multiMutex);
    multi = nullptr;
  }
  Outcome o;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &o.status);
  curl_multi_remove_handle(m, e);
  curl_easy_cleanup(e);
  curl_multi_cleanup(m);

  o.aborted = !finishedTransfer;
  o.statusLine = t.statusLine;
  o.tooLarge = t.tooLarge || code == CURLE_FILESIZE_EXCEEDED;
  if (code != CURLE_OK) o.failure = errorBuffer[0] ? std::string(errorBuffer) : curl_easy_strerror(code);
  o.body = std::move(t.bytes);
  End(std::move(o));
  exited.store(true);
}

std::shared_ptr<Transfer> Start(const std::string& url, const Limits& limits, Finished finished,
                                std::string* error) {
  InitCurlOnce();
  auto transfer = std::make_shared<CurlTransfer>(url, limits, std::move(finished));
  Registry& registry = Workers();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Finished workers are joined here so threads never pile up.
  auto done = std::remove_if(registry.workers.begin(), registry.workers.end(), [](Worker& w) {
    if (!w.transfer->exited.load()) return false;
    w.thread.join();
    return true;
  });
  registry.workers.erase(done, registry.workers.end());

  try {
    std::thread thread(&CurlTransfer::Run, transfer.get());
    registry.workers.push_back(Worker{transfer, std::move(thread)});
  } catch (const std::system_error& e) {
    *error = std::string("Cannot start the HTTP thread: ") + e.what();
    return nullptr;
  }
  return transfer;
}

void AbortAll() {
  std::vector<Worker> workers;
  {
    Registry& registry = Workers();
    std::lock_guard<std::mutex> lock(registry.mutex);
    workers.swap(registry.workers);
  }
  for (Worker& w : workers) w.transfer->Abort();
  for (Worker& w : workers) w.thread.join();
}

}  // namespace engine::net_backend
