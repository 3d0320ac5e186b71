// The glyph rasteriser under TextSystem: SDL2_ttf on the desktop (ports/desktop/text_ttf.cpp), the browser's
// canvas 2D text in the web build (ports/web/text_canvas.cpp). Both open the same font files and hand
// back coverage bitmaps (one byte a pixel) that TextSystem crops into its atlas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine::font_raster {

struct Face;  // one font file at one pixel size

bool Start(std::string* error);
void Stop();
bool Started();
// Null with the reason in *error when the file cannot be read as a font.
Face* Open(const std::string& path, int pixelSize, std::string* error);
void Close(Face* face);

struct Metrics {
  float ascent = 0, descent = 0, lineSkip = 0;  // descent is negative, below the baseline
};
Metrics FaceMetrics(Face* face);
bool Provides(Face* face, uint32_t codepoint);

// A glyph drawn in white on nothing: `coverage` is w*h bytes, top row first. The pen stands at
// column originX on row baselineY (rows count down from the top). Empty for a space.
struct GlyphImage {
  float advance = 0;
  int w = 0, h = 0;
  int originX = 0, baselineY = 0;
  std::vector<uint8_t> coverage;
};
// False when the font has no metrics for the code point.
bool Render(Face* face, uint32_t codepoint, GlyphImage& out);
// Pen adjustment between two code points, in pixels.
float Kerning(Face* face, uint32_t previous, uint32_t codepoint);

}  // namespace engine::font_raster
