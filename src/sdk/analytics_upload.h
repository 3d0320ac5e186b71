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

}  // namespace sdk::upload
