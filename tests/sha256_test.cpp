// SHA-256 against the published test vectors, whole and fed in pieces that straddle blocks, with
// the portable rounds and (where the processor has them) its SHA instructions; and the two
// against each other over many lengths and ways of feeding.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "telemetry/sha256.h"

namespace {

std::string Hex(const telemetry::Digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(Sha256Vectors, MatchesThePublishedVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first block's padding.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  std::vector<bool> modes{true};
  if (telemetry::Sha256RunsOnSha256Instructions()) modes.push_back(false);
  for (const bool portable : modes) {
    telemetry::Sha256UsePortableRoundsOnly(portable);
    for (const Case& c : cases) {
      SCOPED_TRACE((portable ? "portable rounds: " : "processor's rounds: ") + c.message.substr(0, 20));
      EXPECT_EQ(Hex(telemetry::Sha256Of(c.message)), c.digest);
      for (size_t piece : {1u, 3u, 63u, 64u, 65u}) {
        telemetry::Sha256 sha;
        for (size_t at = 0; at < c.message.size(); at += piece) sha.Update(c.message.substr(at, piece));
        EXPECT_EQ(Hex(sha.Finish()), c.digest) << "in pieces of " << piece;
      }
    }
  }
  telemetry::Sha256UsePortableRoundsOnly(false);
}

TEST(Sha256Vectors, TheProcessorsRoundsAgreeWithThePortableOnes) {
  if (!telemetry::Sha256RunsOnSha256Instructions()) GTEST_SKIP() << "this processor has no SHA instructions";
  std::mt19937 rng(7);
  for (size_t length = 0; length < 1200; length += 1 + length / 40) {
    std::string message(length, '\0');
    for (auto& c : message) c = static_cast<char>(rng());
    const size_t piece = 1 + rng() % 130;
    std::string digests[2];
    for (const bool portable : {true, false}) {
      telemetry::Sha256UsePortableRoundsOnly(portable);
      telemetry::Sha256 sha;
      for (size_t at = 0; at < length; at += piece) sha.Update(message.substr(at, piece));
      digests[portable] = Hex(sha.Finish());
    }
    EXPECT_EQ(digests[0], digests[1]) << length << " bytes in pieces of " << piece;
  }
  telemetry::Sha256UsePortableRoundsOnly(false);
}

}  // namespace
