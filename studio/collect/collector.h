// The collector's rules for one POSTed batch, apart from HTTP so the bench and tests can run
// them directly. In this order: size, signature, format, per-install rate, then one atomic
// insert. Anything refused leaves nothing behind; 200 means the batch is committed.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/event_store.h"

namespace studio {

struct CollectorOptions {
  std::vector<std::string> keys;  // any of them may sign (a new build's key beside the old one)
  double eventsPerMinute = 1200;  // per install; the burst is the same amount
};

struct Reply {
  int status = 200;
  std::string body;  // JSON: {"stored":n,"duplicates":m} or {"error":"...","message":"..."}
  int retryAfterSeconds = 0;
};

// A token bucket per install. Installs whose bucket is full again are forgotten now and then,
// so the table stays as small as the set of installs sending right now.
class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RateLimiter(double perMinute) : perMinute_(perMinute) {}
  // Takes `n` tokens if all are there; otherwise takes none and says how long to wait.
  bool Take(const std::string& install, double n, Clock::time_point now, int* retryAfterSeconds);

 private:
  struct Bucket {
    double tokens;
    Clock::time_point at;
  };
  double perMinute_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  Clock::time_point lastSweep_{};
};

class Collector {
 public:
  Collector(EventStore& store, CollectorOptions options);
  // `tooBig`: the body was cut off at the size limit while it was read.
  Reply Handle(std::string_view body, std::string_view signature, bool tooBig);
  Reply Handle(std::string_view body, std::string_view signature, bool tooBig, RateLimiter::Clock::time_point now);

 private:
  EventStore& store_;
  CollectorOptions options_;
  RateLimiter limiter_;
};

std::string ErrorBody(const std::string& error, const std::string& message);

}  // namespace studio
