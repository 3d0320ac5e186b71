// A small PNG writer: 8-bit RGBA rows, top row first, to a .png file. The file is written to a
// temporary name beside the target, synced and renamed over it (files/atomic_write.h), so a
// crash never leaves half a picture behind. Std and zlib only: the engine's screenshots and the level tool's
// plots both use it, and neither drags the other in. Desktop builds only (the browser takes
// its own screenshots).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace picture {

// The encoded file in memory. Empty (and *error set) when the size is not sensible.
std::vector<uint8_t> EncodePng(int width, int height, const uint8_t* rgba, std::string* error = nullptr);

// `rgba` holds width * height * 4 bytes. Returns false and says why in *error (when given).
bool WritePng(const std::string& path, int width, int height, const uint8_t* rgba, std::string* error = nullptr);

}  // namespace picture
