/*
 * Turns UTF-8 text into textured quads: it finds a bold and a regular font, rasterises glyphs on
 * demand into one shared coverage atlas and places them line by line in a rectangle. Init must
 * succeed before measuring or layout gives results; until then MeasureLine returns 0 and Layout
 * adds nothing. Both decode into the shared codepoints_ buffer, pick a raster size and take
 * advances from GetGlyph, which fills the caches and the atlas as needed. A full atlas is emptied
 * and generation_ raised, which makes texture coordinates handed out earlier stale.
 */
#include "engine/text.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/font_raster.h"
#include "engine/log.h"
#include "engine/resources.h"

namespace engine {

namespace {
const char* const kSystemBold[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans-Bold.ttf",
    "/usr/local/share/fonts/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf",
};
const char* const kSystemRegular[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
    "/usr/local/share/fonts/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
};

// The error_code overload keeps an unreadable path from throwing; it simply counts as not a file.
bool IsFile(const std::string& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}
}  // namespace

// Candidates in order of preference: the content folder's fonts come first when there is one, then
// the system's, and in both places the asked weight goes before the other.
std::vector<std::string> FontCandidates(bool bold) {
  std::vector<std::string> out;
  if (Resources::HasContent()) {
    const std::string dir = Paths::Join(Resources::ContentRoot(), "fonts");
    out.push_back(Paths::Join(dir, bold ? "Bold.ttf" : "Regular.ttf"));
    out.push_back(Paths::Join(dir, bold ? "Regular.ttf" : "Bold.ttf"));
  }
  // Either weight serves for the other rather than no text at all.
  for (const char* p : bold ? kSystemBold : kSystemRegular) out.emplace_back(p);
  for (const char* p : bold ? kSystemRegular : kSystemBold) out.emplace_back(p);
  return out;
}

// Takes the first candidate that is a regular file. Absent ones are passed over silently, since
// most systems have only some of these paths.
std::optional<std::string> FindFontFile(bool bold) {
  for (const std::string& p : FontCandidates(bold)) {
    if (IsFile(p)) return p;
    std::error_code ec;
    if (std::filesystem::exists(p, ec))  // a FIFO or a folder in the font's place
      Log::Error("The font " + p + " is not a regular file; looking further");
  }
  return std::nullopt;
}

// Replaces out with the code points of s. C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9. A
// malformed or cut-off sequence yields U+FFFD and skips only its first byte, so decoding picks up
// again at the next valid character: E2 82 at the end of the text gives two U+FFFD.
void DecodeUtf8(std::string_view s, std::vector<uint32_t>& out) {
  out.clear();
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 || (c >> 4) == 0xE || (c >> 3) == 0x1E) {
      len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
      uint32_t v = c & (len == 2 ? 0x1Fu : len == 3 ? 0x0Fu : 0x07u);
      // Checked before the loop so that a sequence cut off by the end of the text is never read
      // past it.
      bool ok = i + len <= s.size();
      for (size_t k = 1; ok && k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc >> 6) != 0x2) ok = false;
        v = (v << 6) | (cc & 0x3Fu);
      }
      if (ok) {
        cp = v;
      } else {
        len = 1;
      }
    }
    out.push_back(cp);
    i += len;
  }
}

// Never deleted, so it stays usable while static objects are destroyed; Shutdown is what releases
// the fonts.
TextSystem& TextSystem::Get() {
  static auto* t = new TextSystem();
  return *t;
}

// Does nothing when already initialised. Both weights must resolve, though one file may serve for
// both.
bool TextSystem::Init(std::string* error) {
  if (ready_) return true;
  const auto bold = FindFontFile(true);
  const auto regular = FindFontFile(false);
  if (!bold || !regular) {
    if (error)
      *error = std::string("No font for the game's text: install fonts-dejavu-core (looked for ") + kSystemBold[0] +
               " and " + std::to_string(FontCandidates(true).size() - 1) + " other files)";
    return false;
  }
  std::string why;
  if (!font_raster::Started() && !font_raster::Start(&why)) {
    if (error) *error = "Cannot start the font library: " + why;
    return false;
  }
  bold_path_ = *bold;
  regular_path_ = *regular;
  // Open one size now so a font file that exists but cannot be read fails here, not mid-game.
  ready_ = true;
  if (!Font(true, 24) || !Font(false, 24)) {
    ready_ = false;
    if (error) *error = "Cannot read the font " + bold_path_;
    return false;
  }
  atlas_.assign(static_cast<size_t>(kAtlasSize) * kAtlasSize, 0);
  dirty_ = true;
  return true;
}

// Faces are closed before the font library stops, as they belong to it. The shelf position goes
// back to zero together with the atlas, so a later Init starts packing from an empty one.
void TextSystem::Shutdown() {
  for (auto& [key, f] : fonts_)
    if (f.font) font_raster::Close(f.font);
  fonts_.clear();
  glyphs_.clear();
  atlas_.clear();
  shelf_x_ = shelf_y_ = shelf_h_ = 0;
  if (ready_ && font_raster::Started()) font_raster::Stop();
  ready_ = false;
}

// Glyphs are rasterised at a ladder of sizes (8 % apart above 14 px) and drawn slightly
// smaller, so a text that scales in an animation does not fill the atlas with every size.
int TextSystem::RasterSize(float px) {
  if (px <= 14.0f) return std::max(4, static_cast<int>(std::lround(px)));
  // Picks the first rung at or above px: 20 px lies 4.63 steps up, so rung 5, 14 * 1.08^5 = 20.6,
  // rounds to 21 and the text is drawn at 20/21 scale. The small subtraction keeps a size that
  // sits on a rung from being lifted to the next by rounding error.
  const float steps = std::ceil(std::log(px / 14.0f) / std::log(1.08f) - 1e-3f);
  return std::min(512, static_cast<int>(std::lround(14.0f * std::pow(1.08f, steps))));
}

// Faces are cached per weight and size. A failed open is cached too, as an entry without a face,
// so it is logged once per size instead of at every glyph. Layout holds the returned pointer while
// GetGlyph asks for the same key, which inserts nothing.
TextSystem::FontAtSize* TextSystem::Font(bool bold, int size) {
  auto key = std::make_pair(bold, size);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second.font ? &it->second : nullptr;
  FontAtSize f;
  std::string why;
  f.font = font_raster::Open(bold ? bold_path_ : regular_path_, size, &why);
  if (f.font) {
    const font_raster::Metrics m = font_raster::FaceMetrics(f.font);
    f.ascent = m.ascent;
    f.descent = m.descent;
    f.lineSkip = m.lineSkip;
  } else {
    Log::Error(std::string("Cannot open the font at size ") + std::to_string(size) + ": " + why);
  }
  auto& slot = fonts_[key] = f;
  return slot.font ? &slot : nullptr;
}

// Packs glyphs left to right on shelves as high as their tallest glyph, and never goes back to an
// earlier shelf. The one-pixel gap to the right and below keeps neighbours from bleeding into each
// other when sampled. A 10x12 glyph moves shelf_x_ by 11 and makes the shelf at least 13 high.
// False means no room is left.
bool TextSystem::Place(int w, int h, int& x, int& y) {
  const int pad = 1;
  if (w + pad > kAtlasSize || h + pad > kAtlasSize) return false;
  if (shelf_x_ + w + pad > kAtlasSize) {
    shelf_y_ += shelf_h_;
    shelf_x_ = 0;
    shelf_h_ = 0;
  }
  if (shelf_y_ + h + pad > kAtlasSize) return false;
  x = shelf_x_;
  y = shelf_y_;
  shelf_x_ += w + pad;
  shelf_h_ = std::max(shelf_h_, h + pad);
  return true;
}

void TextSystem::ResetAtlas() {
  // Must run first, while the old pixels and coordinates still match. It can be reached from
  // inside Layout, so the callback must not measure or lay out text: that would overwrite
  // codepoints_.
  if (before_reset_) before_reset_();
  std::fill(atlas_.begin(), atlas_.end(), 0);
  glyphs_.clear();
  shelf_x_ = shelf_y_ = shelf_h_ = 0;
  // Lets holders of texture coordinates notice that theirs no longer point at the right pixels.
  ++generation_;
  dirty_ = true;
}

// The reference is good only until a later call for another glyph, which may reset the atlas and
// clear glyphs_; use it before asking again.
const TextSystem::Glyph& TextSystem::GetGlyph(bool bold, int size, uint32_t cp) {
  // Bit 63 holds the weight, the bits from 32 up the size and the low 32 the code point. The key
  // is built before the '?' substitution, so a character the font lacks is cached under its own
  // code.
  const uint64_t key = (uint64_t{bold} << 63) | (static_cast<uint64_t>(size) << 32) | cp;
  auto it = glyphs_.find(key);
  if (it != glyphs_.end()) return it->second;
  Glyph g;
  FontAtSize* f = Font(bold, size);
  if (f) {
    font_raster::Face* font = f->font;
    if (!font_raster::Provides(font, cp)) cp = '?';
    static thread_local font_raster::GlyphImage image;
    if (font_raster::Render(font, cp, image)) {
      g.valid = true;
      // Set before the ink is looked at, so a space, or a glyph that finds no room, still moves
      // the pen.
      g.advance = image.advance;
      // Crop to the inked pixels.
      int l = image.w, r = -1, t = image.h, b = -1;
      for (int y = 0; y < image.h; ++y) {
        const uint8_t* row = &image.coverage[static_cast<size_t>(y) * static_cast<size_t>(image.w)];
        for (int x = 0; x < image.w; ++x)
          if (row[x]) {
            l = std::min(l, x);
            r = std::max(r, x);
            t = std::min(t, y);
            b = std::max(b, y);
          }
      }
      // The bounds start inverted (r = b = -1), so an image without ink fails this test and takes
      // no atlas space.
      if (r >= l && b >= t) {
        const int w = r - l + 1, h = b - t + 1;
        int ax = 0, ay = 0;
        if (!Place(w, h, ax, ay)) {
          ResetAtlas();
          // Fails again only for a glyph too big for an empty atlas; it then keeps its advance but
          // has no picture.
          if (!Place(w, h, ax, ay)) ax = ay = -1;
        }
        if (ax >= 0) {
          for (int y = 0; y < h; ++y) {
            const uint8_t* row = &image.coverage[static_cast<size_t>(t + y) * static_cast<size_t>(image.w)];
            uint8_t* dst = &atlas_[static_cast<size_t>(ay + y) * kAtlasSize + static_cast<size_t>(ax)];
            std::copy(row + l, row + l + w, dst);
          }
          dirty_ = true;
          g.w = w;
          g.h = h;
          // Offsets from the pen to the cropped image: with the baseline at row 20 and the first
          // inked row at 5, top is 15 pixels above the baseline.
          g.left = static_cast<float>(l - image.originX);
          g.top = static_cast<float>(image.baselineY - t);
          const float inv = 1.0f / static_cast<float>(kAtlasSize);
          g.u0 = static_cast<float>(ax) * inv;
          g.v0 = static_cast<float>(ay) * inv;
          g.u1 = static_cast<float>(ax + w) * inv;
          g.v1 = static_cast<float>(ay + h) * inv;
        }
      }
    }
  }
  // Stored last because a reset above clears glyphs_. Failures are stored as well and not rendered
  // again.
  return glyphs_[key] = g;
}

// Measures the text as a single line, without wrapping or breaking at '\n'. Advances and kerning
// come in raster pixels and are scaled to fontPx.
float TextSystem::MeasureLine(std::string_view text, float fontPx, bool bold) {
  if (!ready_ || fontPx <= 0.0f) return 0.0f;
  const int size = RasterSize(fontPx);
  const float scale = fontPx / static_cast<float>(size);
  FontAtSize* f = Font(bold, size);
  if (!f) return 0.0f;
  DecodeUtf8(text, codepoints_);
  float w = 0.0f;
  uint32_t prev = 0;
  for (uint32_t cp : codepoints_) {
    if (prev) w += static_cast<float>(font_raster::Kerning(f->font, prev, cp)) * scale;
    w += GetGlyph(bold, size, cp).advance * scale;
    prev = cp;
  }
  return w;
}

// Appends to out without clearing it, so several texts can share one list. The block of lines is
// centred vertically in rect, whatever the horizontal alignment.
void TextSystem::Layout(std::string_view text, float fontPx, bool bold, TextAlign align, const Rect& rect,
                        std::vector<PlacedGlyph>& out) {
  if (!ready_ || fontPx < 1.0f || text.empty()) return;
  const int size = RasterSize(fontPx);
  const float scale = fontPx / static_cast<float>(size);
  FontAtSize* f = Font(bold, size);
  if (!f) return;
  font_raster::Face* font = f->font;
  DecodeUtf8(text, codepoints_);
  const std::vector<uint32_t>& cps = codepoints_;
  const size_t n = cps.size();

  auto advance = [&](size_t i, size_t lineStart) {
    float a = GetGlyph(bold, size, cps[i]).advance * scale;
    // The first glyph of a line has no neighbour to kern against, which is why the width depends
    // on where the line starts.
    if (i > lineStart) a += font_raster::Kerning(font, cps[i - 1], cps[i]) * scale;
    return a;
  };
  auto widthOf = [&](size_t b, size_t e) {
    float w = 0.0f;
    for (size_t i = b; i < e; ++i) w += advance(i, b);
    return w;
  };

  // Greedy word wrap into [begin, end) ranges of code points.
  struct Line {
    size_t begin, end;
  };
  static thread_local std::vector<Line> lines;
  lines.clear();
  // Half a pixel of slack keeps a text whose box was sized to its own width from wrapping through
  // rounding.
  const float maxW = rect.width + 0.5f;
  size_t lineStart = 0;
  size_t lastSpace = SIZE_MAX;
  float width = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t cp = cps[i];
    if (cp == '\n') {
      lines.push_back({lineStart, i});
      lineStart = i + 1;
      width = 0.0f;
      lastSpace = SIZE_MAX;
      continue;
    }
    const float a = advance(i, lineStart);
    // A width of zero or less turns wrapping off. Spaces may overhang the edge, and i > lineStart
    // leaves at least one glyph on a line however narrow the box.
    if (rect.width > 0.0f && cp != ' ' && i > lineStart && width + a > maxW) {
      // With advances of 10 and a width of 40, "aa bb" overflows at the last b: the line [0, 2) is
      // closed, the space dropped, and the next line starts at 3 with width 10 + 10 = 20. A word
      // without a space before it is split at the glyph that does not fit.
      if (lastSpace != SIZE_MAX && lastSpace >= lineStart) {
        lines.push_back({lineStart, lastSpace});
        lineStart = lastSpace + 1;
      } else {
        lines.push_back({lineStart, i});
        lineStart = i;
      }
      lastSpace = SIZE_MAX;
      width = widthOf(lineStart, i);
      width += advance(i, lineStart);
    } else {
      width += a;
    }
    if (cp == ' ') lastSpace = i;
  }
  // Added even when empty, so there is at least one line and lines.size() - 1 below cannot wrap
  // around.
  lines.push_back({lineStart, n});

  const float lineH = f->lineSkip * scale;
  const float blockH = static_cast<float>(lines.size() - 1) * lineH + (f->ascent - f->descent) * scale;
  // Screen y runs upwards. With ascent 24, descent -6, skip 30 and scale 1, two lines are 60 high;
  // in a box at y 100 of height 100 the top is 180 and the baselines are 156 and 126.
  const float top = rect.y + rect.height * 0.5f + blockH * 0.5f;
  const bool snap = std::fabs(scale - 1.0f) < 1e-3f;
  for (size_t li = 0; li < lines.size(); ++li) {
    size_t b = lines[li].begin, e = lines[li].end;
    while (e > b && cps[e - 1] == ' ') --e;  // trailing spaces take no room
    const float lw = widthOf(b, e);
    float x = rect.x;
    if (align == TextAlign::Center) x += (rect.width - lw) * 0.5f;
    if (align == TextAlign::Right) x += rect.width - lw;
    float baseline = top - f->ascent * scale - static_cast<float>(li) * lineH;
    // At scale 1, whole-pixel starts keep glyphs sharp; scaled text keeps its fractions, so it
    // does not jump by whole pixels while it is animated.
    if (snap) {
      x = std::round(x);
      baseline = std::round(baseline);
    }
    for (size_t i = b; i < e; ++i) {
      if (i > b) x += font_raster::Kerning(font, cps[i - 1], cps[i]) * scale;
      const Glyph& g = GetGlyph(bold, size, cps[i]);
      if (g.w > 0) {
        PlacedGlyph q;
        q.x0 = x + g.left * scale;
        q.x1 = q.x0 + static_cast<float>(g.w) * scale;
        q.y1 = baseline + g.top * scale;
        q.y0 = q.y1 - static_cast<float>(g.h) * scale;
        q.u0 = g.u0;
        q.v0 = g.v1;  // atlas rows run downwards, screen y upwards
        q.u1 = g.u1;
        q.v1 = g.v0;
        out.push_back(q);
      }
      x += g.advance * scale;
    }
  }
}

}  // namespace engine
