/*
 * Takes one batch through its checks and returns a Reply at the first that fails. The signature is
 * checked over the raw body, so the parser is not run on a body no key has signed. The rate check
 * needs the install and event count from the parsed batch, and comes before the insert, so events
 * that turn out to be duplicates use up tokens too.
 */
#include "collect/collector.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace studio {

std::string ErrorBody(const std::string& error, const std::string& message) {
  // The replace handler turns invalid UTF-8 in a message into U+FFFD; the default one would throw.
  return nlohmann::json{{"error", error}, {"message", message}}.dump(-1, ' ', false,
                                                                      nlohmann::json::error_handler_t::replace);
}

bool RateLimiter::Take(const std::string& install, double n, Clock::time_point now, int* retryAfterSeconds) {
  std::lock_guard lock(mutex_);
  const double perSecond = perMinute_ / 60.0;
  if (now - lastSweep_ > std::chrono::seconds(60) && buckets_.size() > 10000) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      const double secs = std::chrono::duration<double>(now - it->second.at).count();
      // A bucket that has refilled equals the one a new install gets, so dropping it changes no
      // answer.
      if (it->second.tokens + secs * perSecond >= perMinute_)
        it = buckets_.erase(it);
      else
        ++it;
    }
    lastSweep_ = now;
  }
  auto [it, fresh] = buckets_.try_emplace(install, Bucket{perMinute_, now});
  Bucket& b = it->second;
  if (!fresh) {
    const double secs = std::chrono::duration<double>(now - b.at).count();
    // `now` is read before the lock is taken and can be older than b.at; the floor at 0 keeps that
    // from taking tokens away.
    b.tokens = std::min(perMinute_, b.tokens + std::max(0.0, secs) * perSecond);
    b.at = now;
  }
  if (b.tokens >= n) {
    b.tokens -= n;
    return true;
  }
  // At 1200 a minute, 20 a second, asking for 100 with 40 left waits 60 / 20 + 1 = 4 seconds.
  if (retryAfterSeconds)
    *retryAfterSeconds = std::max(1, static_cast<int>((n - b.tokens) / std::max(perSecond, 1e-9)) + 1);
  return false;
}

Collector::Collector(EventStore& store, CollectorOptions options)
    : store_(store), options_(std::move(options)), limiter_(options_.eventsPerMinute) {}

Reply Collector::Handle(std::string_view body, std::string_view signature, bool tooBig) {
  return Handle(body, signature, tooBig, RateLimiter::Clock::now());
}

Reply Collector::Handle(std::string_view body, std::string_view signature, bool tooBig,
                        RateLimiter::Clock::time_point now) {
  if (tooBig || body.size() > telemetry::kMaxBatchBytes)
    return {413, ErrorBody("too_big", "a batch is at most 1048576 bytes")};
  if (signature.empty())
    return {401, ErrorBody("unsigned", std::string("the batch needs the header ") + telemetry::kSignatureHeader)};
  // With no keys configured any_of is false, so every signed batch gets 403.
  const bool signedOk = std::any_of(options_.keys.begin(), options_.keys.end(), [&](const std::string& key) {
    return telemetry::VerifySignature(key, body, signature);
  });
  if (!signedOk) return {403, ErrorBody("bad_signature", "the signature does not match the batch")};
  telemetry::ParseResult parsed = telemetry::ParseBatch(body);
  if (!parsed.ok()) {
    const int status = parsed.error == telemetry::BatchError::TooBig ? 413
                       : parsed.error == telemetry::BatchError::Malformed ? 400
                                                                          : 422;
    return {status, ErrorBody(telemetry::BatchErrorName(parsed.error), parsed.message)};
  }
  int retry = 0;
  if (!limiter_.Take(parsed.batch.install, static_cast<double>(parsed.batch.events.size()), now, &retry)) {
    Reply r{429, ErrorBody("rate_limited", "too many events from this install; retry later"), retry};
    return r;
  }
  const InsertResult result = store_.Insert(RowsOf(parsed.batch));
  if (!result.ok) return {503, ErrorBody("store_unavailable", "the batch was not stored; retry later"), 5};
  return {200, nlohmann::json{{"stored", result.stored}, {"duplicates", result.duplicates}}.dump()};
}

}  // namespace studio
