/*
 * Computes SHA-256 over bytes fed in pieces, and builds the one-shot hash and HMAC on top of that.
 * Update gathers input into 64-byte blocks and hands whole ones to Blocks, which picks the
 * processor's instructions or the portable rounds on each call. Both take and leave the state in
 * the same a..h order, so the choice may change in the middle of a hash. Finish pads through
 * Update itself and must be the last call on an object.
 */
#include "telemetry/sha256.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__EMSCRIPTEN__)
// Stays undefined on other targets, where the `#if` tests below read it as 0 and just the portable
// rounds are built.
#define HEXODUS_SHA_INSTRUCTIONS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace telemetry {
namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void PortableBlocks(std::array<uint32_t, 8>& state, const uint8_t* p, size_t count) {
  for (; count > 0; --count, p += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = (uint32_t(p[4 * i]) << 24) | (uint32_t(p[4 * i + 1]) << 16) | (uint32_t(p[4 * i + 2]) << 8) | p[4 * i + 3];
    // Words 16 to 63 mix four earlier ones, at distances 16, 15, 7 and 2, so they must be filled
    // in rising order. Sums wrap modulo 2^32, as the standard wants.
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
      const uint32_t ch = (e & f) ^ (~e & g);
      const uint32_t t1 = h + s1 + ch + kRound[i] + w[i];
      const uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
      const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
      const uint32_t t2 = s0 + maj;
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // The block's result is added to the state it started from, not stored over it; the next block
    // starts from that sum.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#if HEXODUS_SHA_INSTRUCTIONS
// The processor's own SHA-256 rounds (x86's SHA extensions), several times faster than the
// portable rounds: every batch a collector takes is hashed in full to check its signature.
// The state is kept as the instructions want it, ABEF and CDGH, while the blocks run.
__attribute__((target("sha,sse4.1,ssse3"))) void InstructionBlocks(std::array<uint32_t, 8>& state, const uint8_t* p,
                                                                   size_t count) {
  // Reverses the bytes inside each 32-bit lane, since message words are big-endian and x86 loads
  // little-endian.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  // The names read from the highest lane to the lowest. 0xB1 swaps neighbours (dcba to cdab) and
  // 0x1B reverses all four (hgfe to efgh); the next two lines then join the halves ab with ef, and
  // cd with gh.
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; count > 0; --count, p += 64) {
    const __m128i abefBefore = abef, cdghBefore = cdgh;
    __m128i w[4];  // the message schedule, four words at a time: w[g % 4] holds words 4g..4g+3
    for (int g = 0; g < 16; ++g) {
      __m128i& wg = w[g % 4];
      if (g < 4) {
        wg = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), byteSwap);
      } else {
        const __m128i& w1 = w[(g + 3) % 4];  // words 4(g-1)..
        const __m128i& w2 = w[(g + 2) % 4];  // words 4(g-2)..
        const __m128i& w3 = w[(g + 1) % 4];  // words 4(g-3)..
        // wg still holds the oldest words, 4(g-4) onwards, and is overwritten by the new ones. For
        // g = 4 it starts as words 0..3: msg1 adds the s0 terms of words 1..4, the shifted pair
        // adds words 9..12, and msg2 adds the s1 terms of words 14..17, working out 16 and 17 on
        // the way.
        wg = _mm_sha256msg1_epu32(wg, w3);
        wg = _mm_add_epi32(wg, _mm_alignr_epi8(w1, w2, 4));
        wg = _mm_sha256msg2_epu32(wg, w1);
      }
      __m128i k = _mm_add_epi32(wg, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * g])));
      // One instruction does two rounds with the low two lanes of k, so 0x0E moves the upper two
      // down for the second. After two rounds the old ABEF is the new CDGH, which is why the
      // variables swap roles instead of being copied, and are back in place after four.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
      k = _mm_shuffle_epi32(k, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, k);
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }
  // Undoes the lane order set up before the loop, so state[0] is a again.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), hgfe);
}

// Checks for SSSE3 and SSE4.1 as well as SHA, because InstructionBlocks is compiled for all three
// and would fault on a processor lacking one it uses. __get_cpuid returns 0 for a leaf the
// processor doesn't have.
bool ProcessorHasSha() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && ((b >> 29) & 1);
}
#endif

std::atomic<bool> portableOnly{false};

bool UseInstructions() {
#if HEXODUS_SHA_INSTRUCTIONS
  // Asked once, on first use; the switch beside it is read every time, so it can be turned on and
  // off while running.
  static const bool has = ProcessorHasSha();
  return has && !portableOnly.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

}  // namespace

bool Sha256RunsOnSha256Instructions() { return UseInstructions(); }
void Sha256UsePortableRoundsOnly(bool portable) { portableOnly = portable; }

void Sha256::Blocks(const uint8_t* p, size_t count) {
#if HEXODUS_SHA_INSTRUCTIONS
  if (UseInstructions()) return InstructionBlocks(state_, p, count);
#endif
  PortableBlocks(state_, p, count);
}

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::Update(const void* data, size_t size) {
  // Returns before memcpy, which must not be given a null pointer even for zero bytes; an empty
  // string_view may hold one.
  if (size == 0) return;
  const auto* p = static_cast<const uint8_t*>(data);
  length_ += size;
  // Between calls buffered_ stays below 64. With 10 bytes waiting and 200 more, 54 complete the
  // block, 128 go straight through as two blocks and 18 wait.
  if (buffered_ > 0) {
    const size_t take = std::min(size, buffer_.size() - buffered_);
    std::memcpy(buffer_.data() + buffered_, p, take);
    buffered_ += take;
    p += take;
    size -= take;
    if (buffered_ < buffer_.size()) return;
    Blocks(buffer_.data(), 1);
    buffered_ = 0;
  }
  // Whole blocks straight from the caller's bytes; the rest waits in the buffer.
  Blocks(p, size / 64);
  p += size / 64 * 64;
  size %= 64;
  std::memcpy(buffer_.data(), p, size);
  buffered_ = size;
}

Digest Sha256::Finish() {
  // Taken before the padding, because Update counts the padding bytes into length_ too.
  const uint64_t bits = length_ * 8;
  const uint8_t one = 0x80;
  Update(&one, 1);
  // Zeros run until 8 bytes are left in a block for the length. A 60-byte message plus the 0x80 is
  // already past 56, so 3 zeros close that block and 56 more start the next.
  const uint8_t zero = 0;
  while (buffered_ != 56) Update(&zero, 1);
  uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = uint8_t(bits >> (56 - 8 * i));
  Update(len, 8);
  Digest out;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = uint8_t(state_[i] >> (24 - 8 * j));
  return out;
}

Digest Sha256Of(std::string_view data) {
  Sha256 h;
  h.Update(data);
  return h.Finish();
}

Digest HmacSha256(std::string_view key, std::string_view message) {
  // Starts as zeros, so a short key is padded to the block size; a key over 64 bytes is replaced
  // by its 32-byte digest.
  std::array<uint8_t, 64> block{};
  if (key.size() > block.size()) {
    const Digest k = Sha256Of(key);
    std::memcpy(block.data(), k.data(), k.size());
  } else {
    std::memcpy(block.data(), key.data(), key.size());
  }
  std::array<uint8_t, 64> inner, outer;
  for (size_t i = 0; i < block.size(); ++i) {
    inner[i] = block[i] ^ 0x36;
    outer[i] = block[i] ^ 0x5c;
  }
  Sha256 in;
  in.Update(inner.data(), inner.size());
  in.Update(message);
  const Digest innerDigest = in.Finish();
  Sha256 out;
  out.Update(outer.data(), outer.size());
  out.Update(innerDigest.data(), innerDigest.size());
  return out.Finish();
}

std::string ToHex(const Digest& digest) {
  static const char* kHex = "0123456789abcdef";
  std::string s;
  s.reserve(64);
  for (uint8_t b : digest) {
    s.push_back(kHex[b >> 4]);
    s.push_back(kHex[b & 15]);
  }
  return s;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Gathers the differing bits of all the bytes instead of stopping at the first mismatch, so the
  // time doesn't tell where it is.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace telemetry
