// The collector's batch parser takes any bytes a client sends: it must answer every input with
// a batch or a refusal, never crash or run away; an accepted batch must encode and parse back
// to the same events; and it must agree with the general-purpose JSON reader it replaced (the
// same verdict, message and events).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "../tests/support/batch_reference.h"
#include "telemetry/batch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const telemetry::ParseResult r = telemetry::ParseBatch(text);
  const telemetry::ParseResult reference = batch_reference::ParseBatch(text);
  if (r.error != reference.error || r.message != reference.message) std::abort();
  if (r.ok() && (r.batch.install != reference.batch.install || r.batch.events != reference.batch.events)) std::abort();
  if (!r.ok()) {
    if (r.message.empty()) std::abort();
    return 0;
  }
  if (r.batch.events.empty() || !telemetry::IsValidId(r.batch.install)) std::abort();
  const telemetry::ParseResult again = telemetry::ParseBatch(telemetry::EncodeBatch(r.batch));
  if (!again.ok() || again.batch.events != r.batch.events) std::abort();
  return 0;
}
