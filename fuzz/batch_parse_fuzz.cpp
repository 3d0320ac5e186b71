// The collector's batch parser takes any bytes a client sends: it must answer every input with
// a batch or a refusal, never crash or run away; an accepted batch must encode and parse back
// to the same events.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "telemetry/batch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const telemetry::ParseResult r = telemetry::ParseBatch(text);
  if (!r.ok()) {
    if (r.message.empty()) std::abort();
    return 0;
  }
  if (r.batch.events.empty() || !telemetry::IsValidId(r.batch.install)) std::abort();
  const telemetry::ParseResult again = telemetry::ParseBatch(telemetry::EncodeBatch(r.batch));
  if (!again.ok() || again.batch.events != r.batch.events) std::abort();
  return 0;
}
