// SHA-256 and HMAC-SHA256, std only: the batch signature is computed by the game on every
// platform (the browser build has no OpenSSL) and checked by the collector.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace telemetry {

using Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t size);
  void Update(std::string_view text) { Update(text.data(), text.size()); }
  Digest Finish();

 private:
  void Blocks(const uint8_t* blocks, size_t count);  // whole 64-byte blocks
  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> buffer_{};
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

Digest Sha256Of(std::string_view data);
Digest HmacSha256(std::string_view key, std::string_view message);
std::string ToHex(const Digest& digest);

// Whether the processor's SHA-256 instructions do the rounds (x86 with SHA extensions); the
// portable rounds run everywhere else. Tests hold the two to the same digests.
bool Sha256RunsOnSha256Instructions();
void Sha256UsePortableRoundsOnly(bool portable);

// Equal length and content, in time that depends only on the lengths.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace telemetry
