// A tiny RGBA raster for the tool's plots: filled rectangles, thick lines and a 5x7 block
// font (digits, space, '-', '.', brackets and the capital letters the plots use).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace levels {

struct Rgba {
  uint8_t r, g, b, a;
};

class Canvas {
 public:
  Canvas(int width, int height, Rgba background);

  int width() const { return width_; }
  int height() const { return height_; }
  const uint8_t* pixels() const { return pixels_.data(); }
  Rgba At(int x, int y) const;

  void Point(int x, int y, Rgba c);  // outside the canvas: ignored
  void FillRect(int x0, int y0, int x1, int y1, Rgba c);  // both corners included
  void Line(int x0, int y0, int x1, int y1, Rgba c, int thickness = 1);
  // Top-left at (x, y); each font pixel becomes scale x scale. Unknown characters are blank.
  void Text(int x, int y, std::string_view text, Rgba c, int scale = 2);
  static int TextWidth(std::string_view text, int scale = 2);
  static int TextHeight(int scale = 2) { return 7 * scale; }

 private:
  int width_;
  int height_;
  std::vector<uint8_t> pixels_;
};

}  // namespace levels
