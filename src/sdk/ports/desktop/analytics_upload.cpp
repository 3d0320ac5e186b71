// The desktop's transport to the studio's collector: a thread of its own posts each batch as
// gzipped JSON with libcurl, so no frame ever waits on the network.
#include <curl/curl.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "engine/log.h"
#include "sdk/analytics_backend.h"
#include "sdk/analytics_upload.h"
#include "telemetry/batch.h"

namespace sdk::analytics_backend {
namespace {

using Clock = std::chrono::steady_clock;

// State shared between the game's callers and the upload thread. The mutex guards flushRequested
// only; the schedule and the next due time are locals of Loop, so they need no lock.
struct Uploader {
  std::jthread thread;
  std::mutex mutex;
  // The _any variant is needed for the wait that takes a stop_token, which lets request_stop end a
  // sleeping Loop at once.
  std::condition_variable_any wake;
  bool flushRequested = false;
};

// Allocated once and never freed, so no destructor touches the thread at process exit; it ends
// through StopUploads.
Uploader& Up() {
  static auto* u = new Uploader();
  return *u;
}

// Compresses in a single deflate call, which works because deflateBound sizes the buffer for the
// worst case. An empty result means failure and nothing else, since even empty text gives a gzip
// header and trailer.
std::string Gzip(const std::string& text) {
  z_stream z{};
  // 31 is zlib's largest window, 15, plus 16, which asks for a gzip wrapper instead of a zlib one,
  // to match the Content-Encoding header in Post.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string{};
}

// Has to report every byte as taken: a smaller count makes libcurl abort the transfer. Without a
// callback libcurl would write the answer to stdout.
size_t DiscardBody(char*, size_t size, size_t n, void*) { return size * n; }

// One POST; the HTTP status, or 0 with `error` when no answer came.
long Post(const std::string& url, const std::string& body, const std::string& signature, long timeoutMs,
          std::string* error) {
  const std::string zipped = Gzip(body);
  CURL* curl = curl_easy_init();
  if (!curl) {
    *error = "no HTTP client";
    return 0;
  }
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json");
  // If compression failed, the plain JSON goes out and this header must stay off. The signature is
  // the same either way, because Loop signs the text before it is zipped.
  if (!zipped.empty()) headers = curl_slist_append(headers, "Content-Encoding: gzip");
  headers = curl_slist_append(headers, (std::string(telemetry::kSignatureHeader) + ": " + signature).c_str());
  const std::string& sent = zipped.empty() ? body : zipped;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // libcurl keeps this pointer and does not copy the data, so `sent` must outlive
  // curl_easy_perform. The explicit size below is needed because gzip data can hold zero bytes,
  // where a strlen would stop.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sent.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sent.size()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  // A 10000 ms limit leaves 5000 ms for connecting; the 2000 ms used on quitting applies to both.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeoutMs, 5000L));
  // Keeps libcurl from using signals for timeouts, which is unsuitable off the main thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardBody);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  if (rc == CURLE_OK)
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  else
    *error = curl_easy_strerror(rc);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return status;
}

void Loop(std::stop_token stop, std::string url, std::string key, double interval) {
  Uploader& u = Up();
  upload::Schedule schedule(interval);
  std::mt19937_64 rng{std::random_device{}()};
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // The first try soon after start: a last session may have left events behind.
  auto next = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(std::min(interval, 2.0) * 1000));
  // One batch: true when more are waiting right now.
  auto attempt = [&](long timeoutMs) {
    const upload::Pending p = upload::TakeBatch(schedule.limit());
    if (p.events.empty()) {
      next = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(interval * 1000));
      return false;
    }
    std::string error;
    // Runs without the mutex, so WakeUploads never waits for the network. A wake that comes
    // meanwhile stays in flushRequested and is seen by the next wait.
    const long status = Post(url, p.body, telemetry::SignBody(key, p.body), timeoutMs, &error);
    double wait;
    if (status == 200) {
      upload::Acknowledge(p.events);
      if (schedule.failures() > 0) engine::Log::Info("Analytics upload works again");
      wait = schedule.Succeeded(p.events.size());
    } else {
      wait = schedule.Failed(status, unit(rng));
      // One line for the first failure and then every tenth, not one per try.
      if (schedule.failures() == 1 || schedule.failures() % 10 == 0) {
        if (status)
          engine::Log::ErrorFormat("Analytics upload refused: HTTP {0} (attempt {1})", status, schedule.failures());
        else
          engine::Log::ErrorFormat("Analytics upload failed: {0} (attempt {1})", error, schedule.failures());
      }
    }
    next = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(wait * 1000));
    return status == 200 && wait == 0.0;
  };
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(u.mutex);
      // Returns when `next` is reached, on a stop, or on a requested flush the schedule allows. A
      // flush it does not allow stays pending and is cleared with the next timed try. After a wait
      // of 0, `next` has already passed and the following batch goes at once.
      u.wake.wait_until(lock, stop, next, [&] { return u.flushRequested && schedule.mayFlush(); });
      u.flushRequested = false;
    }
    if (stop.stop_requested()) break;
    attempt(10000);
  }
  // Quitting: what is queued goes now, for about three seconds at most, unless the collector
  // is known to be failing.
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  // Stops at the first batch that fails, finds the queue empty or is given a wait above 0.
  while (schedule.mayFlush() && Clock::now() < deadline && attempt(2000)) {
  }
}

}  // namespace

void StartUploads(const std::string& url, const std::string& key, double intervalSeconds) {
  Uploader& u = Up();
  // A second start keeps the running thread with its old address, key and interval; call
  // StopUploads first to change them.
  if (u.thread.joinable()) return;
  u.flushRequested = false;
  u.thread = std::jthread(Loop, url, key, intervalSeconds);
}

void WakeUploads() {
  Uploader& u = Up();
  {
    std::lock_guard lock(u.mutex);
    u.flushRequested = true;
  }
  u.wake.notify_all();
}

// Blocks until Loop has made its last sends, so callers should expect a pause when the network is
// slow. Afterwards StartUploads can start a new thread.
void StopUploads() {
  Uploader& u = Up();
  if (!u.thread.joinable()) return;
  u.thread.request_stop();
  u.wake.notify_all();
  u.thread.join();
  u.thread = std::jthread();
}

}  // namespace sdk::analytics_backend
