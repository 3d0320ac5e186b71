/*
 * Turns queued events into a collector batch and works out the wait before the next upload attempt
 * from how the last one went.
 */
#include "sdk/analytics_upload.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace sdk::upload {

double BackoffSeconds(int failures, double unitRandom) {
  // With 3 failures and unitRandom 0.25 the pause is 8 * 0.75 = 6 seconds; from 9 failures on, 512
  // is cut to 300 and the jitter spreads it over 150 to 450.
  const double base = std::min(kMaxBackoffSeconds, std::pow(2.0, std::clamp(failures, 1, 20)));
  return std::min(kMaxBackoffSeconds * 1.5, base * (0.5 + std::clamp(unitRandom, 0.0, 1.0)));
}

telemetry::Batch BatchOf(const std::string& installId, const std::vector<StoredEvent>& events) {
  telemetry::Batch batch;
  batch.install = installId;
  for (const auto& e : events) {
    telemetry::Event out{e.uid, e.session, e.timeMs, e.name, {}};
    for (const auto& p : e.parameters) out.params.push_back({p.name, p.value});
    batch.events.push_back(std::move(out));
  }
  return batch;
}

std::string RandomId() {
  static thread_local std::mt19937_64 gen{[] {
    std::random_device rd;
    return (uint64_t(rd()) << 32) ^ rd();
  }()};
  static const char* kHex = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 2; ++i) {
    uint64_t v = gen();
    for (int j = 0; j < 16; ++j, v >>= 4) id.push_back(kHex[v & 15]);
  }
  return id;
}

double Schedule::Succeeded(size_t sent) {
  failures_ = 0;
  return sent >= limit_ ? 0.0 : interval_;
}

double Schedule::Failed(long status, double unitRandom) {
  ++failures_;
  // 200 goes to 100, then 50, and so on down to 1; Succeeded does not raise it again.
  if (status == 413 && limit_ > 1) limit_ = std::max<size_t>(1, limit_ / 2);
  return BackoffSeconds(failures_, unitRandom);
}

}  // namespace sdk::upload
