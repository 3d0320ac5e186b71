// Reads back the PNGs the game writes (8-bit RGBA, any filter), so tests can look at pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

namespace test_png {

// Decodes a PNG file into top-down RGBA bytes for tests to look up. One pass over the chunks takes
// the size from IHDR and gathers the compressed data; this is inflated in one go, and each row is
// then unfiltered against the row above, already decoded in the output. When reading returns
// false, the output may be partly filled.
struct Png {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

inline uint32_t Be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }

// Enough of a PNG reader for 8-bit RGBA files: chunks, inflate, the five row filters.
inline bool ReadPng(const std::string& path, Png& out) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  static const uint8_t sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (d.size() < 8 || !std::equal(sig, sig + 8, d.begin())) return false;
  std::vector<uint8_t> idat;
  // Beside its body a chunk holds 12 bytes: length, type and a closing CRC, which is stepped over
  // without being compared.
  for (size_t p = 8; p + 12 <= d.size();) {
    const uint32_t len = Be32(&d[p]);
    const std::string type(reinterpret_cast<const char*>(&d[p + 4]), 4);
    if (p + 12 + len > d.size()) return false;
    const uint8_t* body = &d[p + 8];
    if (type == "IHDR") {
      out.width = static_cast<int>(Be32(body));
      out.height = static_cast<int>(Be32(body + 4));
      if (body[8] != 8 || body[9] != 6) return false;
    } else if (type == "IDAT") {
      // One zlib stream may be split over several IDAT chunks at any byte, so the bodies are
      // joined before inflating.
      idat.insert(idat.end(), body, body + len);
    }
    p += 12 + len;
  }
  const size_t stride = static_cast<size_t>(out.width) * 4;
  // Each row has a filter byte in front: 2 by 3 pixels take (8 + 1) * 3 = 27 bytes.
  std::vector<uint8_t> raw((stride + 1) * static_cast<size_t>(out.height));
  uLongf rawLen = raw.size();
  if (uncompress(raw.data(), &rawLen, idat.data(), idat.size()) != Z_OK || rawLen != raw.size()) return false;
  out.rgba.assign(stride * static_cast<size_t>(out.height), 0);
  for (int y = 0; y < out.height; ++y) {
    const uint8_t filter = raw[static_cast<size_t>(y) * (stride + 1)];
    const uint8_t* src = &raw[static_cast<size_t>(y) * (stride + 1) + 1];
    uint8_t* row = &out.rgba[static_cast<size_t>(y) * stride];
    const uint8_t* up = y ? row - stride : nullptr;
    for (size_t x = 0; x < stride; ++x) {
      const int a = x >= 4 ? row[x - 4] : 0, b = up ? up[x] : 0, c = (up && x >= 4) ? up[x - 4] : 0;
      int v = src[x];
      switch (filter) {
        case 0: break;
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: {
          const int pp = a + b - c, pa = std::abs(pp - a), pb = std::abs(pp - b), pc = std::abs(pp - c);
          // Ties go to a, then b. With a=10, b=20, c=12, pp is 18 and the distances 8, 2 and 6
          // choose b.
          v += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default: return false;
      }
      // The cast keeps the sum modulo 256, as the filters require: 300 becomes 44.
      row[x] = static_cast<uint8_t>(v);
    }
  }
  return true;
}

}  // namespace test_png
