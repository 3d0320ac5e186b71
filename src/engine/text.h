// Text for the renderer: a TrueType font found at run time, glyphs rasterised (engine/font_raster.h:
// SDL2_ttf on the desktop, canvas text in the browser) into one grey atlas, and text laid out
// in a rectangle (word wrap, alignment, centred vertically).
// No graphics API here: the renderer uploads the atlas when it changed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/ui.h"


namespace engine {

namespace font_raster {
struct Face;
}

// The font files tried, in order: the content folder's fonts/ (Bold.ttf or Regular.ttf), then
// DejaVu and a few other common fonts in the usual system folders.
std::vector<std::string> FontCandidates(bool bold);
// The first candidate that exists, or nullopt.
std::optional<std::string> FindFontFile(bool bold);

// One glyph quad in screen pixels (origin bottom-left) with its atlas coordinates (0..1).
struct PlacedGlyph {
  float x0, y0, x1, y1;
  float u0, v0, u1, v1;
};

class TextSystem {
 public:
  static TextSystem& Get();

  // Opens the fonts. False with a one-line reason when no font file can be used.
  bool Init(std::string* error);
  void Shutdown();
  bool ready() const { return ready_; }
  const std::string& fontPath(bool bold) const { return bold ? bold_path_ : regular_path_; }

  // Lays `text` (UTF-8) out in `rect`: lines break at '\n' and wrap at spaces to fit the width
  // (a word wider than the line is broken), the block is centred vertically and each line is
  // aligned. Appends the glyph quads to `out`. Fills the atlas as needed.
  void Layout(std::string_view text, float fontPx, bool bold, TextAlign align, const Rect& rect,
              std::vector<PlacedGlyph>& out);
  // Width in pixels of one line of text (no wrapping).
  float MeasureLine(std::string_view text, float fontPx, bool bold);

  // The atlas: one byte of coverage per pixel, atlasSize() squared.
  static constexpr int kAtlasSize = 1024;
  const uint8_t* atlasPixels() const { return atlas_.data(); }
  bool atlasDirty() const { return dirty_; }
  void ClearAtlasDirty() { dirty_ = false; }
  // Called just before a full atlas is wiped to make room; quads handed out earlier are then
  // stale, so the renderer draws what it holds first.
  void SetBeforeAtlasReset(std::function<void()> f) { before_reset_ = std::move(f); }
  uint64_t atlasGeneration() const { return generation_; }
  size_t glyphCount() const { return glyphs_.size(); }

 private:
  struct Glyph {
    bool valid = false;
    int w = 0, h = 0;       // bitmap size in atlas pixels
    float left = 0, top = 0;  // bitmap offset from the pen: right, and up from the baseline
    float advance = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  };
  struct FontAtSize {
    font_raster::Face* font = nullptr;
    float ascent = 0, descent = 0, lineSkip = 0;
  };
  FontAtSize* Font(bool bold, int size);
  const Glyph& GetGlyph(bool bold, int size, uint32_t codepoint);
  bool Place(int w, int h, int& x, int& y);
  void ResetAtlas();
  static int RasterSize(float fontPx);

  bool ready_ = false;
  std::string bold_path_, regular_path_;
  std::map<std::pair<bool, int>, FontAtSize> fonts_;
  std::unordered_map<uint64_t, Glyph> glyphs_;
  std::vector<uint8_t> atlas_;
  int shelf_x_ = 0, shelf_y_ = 0, shelf_h_ = 0;
  bool dirty_ = false;
  uint64_t generation_ = 0;
  std::function<void()> before_reset_;
  std::vector<uint32_t> codepoints_;  // scratch
};

// UTF-8 to code points; a malformed byte reads as U+FFFD.
void DecodeUtf8(std::string_view text, std::vector<uint32_t>& out);

}  // namespace engine
