/*
 * Turns a block of RGBA pixels into a complete PNG in memory and, for the file variant, hands the
 * bytes to the atomic writer. Encoding puts a filter byte before each row, deflates the result in
 * one go and wraps it as the single data chunk between header and end chunk. An empty vector is
 * the one sign of failure between the two steps.
 */
#include "picture/png.h"

#include "files/atomic_write.h"

#include <cstring>

#include <zlib.h>

namespace picture {
namespace {

// Large enough for any screenshot, small enough that the buffers stay reasonable.
constexpr int kMaxSide = 16384;

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Most significant byte first, as PNG requires: 300 becomes 0, 0, 1, 44.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// The length field counts the data alone, while the checksum covers the type and the data, hence 4
// + size. The start is kept as an offset because the inserts may move the buffer.
void PutChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
  PutU32(out, static_cast<uint32_t>(size));
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + type_at, static_cast<uInt>(4 + size));
  PutU32(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::vector<uint8_t> EncodePng(int width, int height, const uint8_t* rgba, std::string* error) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    Fail(error, "picture size " + std::to_string(width) + "x" + std::to_string(height) + " is out of range");
    return {};
  }
  if (!rgba) {
    Fail(error, "no pixels");
    return {};
  }
  // Each row starts with its filter type; 0 (none) keeps the writer simple, zlib does the rest.
  const size_t row = static_cast<size_t>(width) * 4;
  // Each row takes one byte more than its pixels. At width 2 a row is 8 bytes and the stride 9, so
  // the second row has its filter byte at 9 and its pixels from 10.
  std::vector<uint8_t> raw((row + 1) * static_cast<size_t>(height));
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    raw[y * (row + 1)] = 0;
    std::memcpy(&raw[y * (row + 1) + 1], rgba + y * row, row);
  }
  // Holds the buffer's capacity going into compress2 and the real length coming out. The data
  // chunk must therefore use `packed_size`, as `packed` itself keeps its worst-case size.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) {
    Fail(error, "compression failed");
    return {};
  }

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutU32(header, static_cast<uint32_t>(width));
  PutU32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter set, no interlace
  PutChunk(out, "IHDR", header.data(), header.size());
  PutChunk(out, "IDAT", packed.data(), packed_size);
  PutChunk(out, "IEND", nullptr, 0);
  return out;
}

bool WritePng(const std::string& path, int width, int height, const uint8_t* rgba, std::string* error) {
  std::vector<uint8_t> bytes = EncodePng(width, height, rgba, error);
  // The encoder has already filled in *error, and returning here leaves the target file untouched.
  if (bytes.empty()) return false;

  return files::WriteAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

}  // namespace picture
