// What the analytics queue's uploaders share on every platform: the batch of queued events in
// the collector's format, and the pause after failures.
#pragma once

#include <string>
#include <vector>

#include "sdk/analytics_store.h"
#include "telemetry/batch.h"

namespace sdk::upload {

inline constexpr size_t kBatchEvents = 200;
inline constexpr double kMaxBackoffSeconds = 300;

// 2, 4, 8 ... seconds after 1, 2, 3 ... failures, at most kMaxBackoffSeconds, times a jitter
// of 0.5 to 1.5 from `unitRandom` (0..1) so many devices never retry in step.
double BackoffSeconds(int failures, double unitRandom);

telemetry::Batch BatchOf(const std::string& installId, const std::vector<StoredEvent>& events);

// 32 hex digits from the system's random source.
std::string RandomId();

// The oldest queued events as the collector's batch (its JSON text), taken under the store's
// lock; no events when collection is off, the store is closed or the queue is empty.
struct Pending {
  std::vector<StoredEvent> events;
  std::string body;
};
Pending TakeBatch(size_t limit);
// After the collector's 200: the events leave the queue.
void Acknowledge(const std::vector<StoredEvent>& events);

// When to try next, shared by the transports: every `interval` seconds, at once while full
// batches keep coming, after a failure the bounded back-off; a 413 halves the batch.
class Schedule {
 public:
  explicit Schedule(double intervalSeconds) : interval_(intervalSeconds) {}
  size_t limit() const { return limit_; }
  int failures() const { return failures_; }
  // Seconds from an attempt to the next one.
  double Succeeded(size_t sent);
  double Failed(long status, double unitRandom);
  // A pause or quit may go early, unless the collector is failing.
  bool mayFlush() const { return failures_ == 0; }

 private:
  double interval_;
  size_t limit_ = kBatchEvents;
  int failures_ = 0;
};

}  // namespace sdk::upload
