// The browser's glyph rasteriser: the page's canvas 2D text, drawing the same font files the
// desktop gives SDL2_ttf (the page registers them as font faces before the game starts). The
// font's vertical metrics come from its own tables, rounded as SDL2_ttf rounds them, and
// advances are whole pixels as hinted glyphs have on the desktop, so text lays out alike.
#include <emscripten.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>

#include "engine/font_raster.h"

namespace {

// The font family the page registered for a file, registering it now if it did not.
EM_JS(char*, hx_font_family, (const char* path), {
  const p = UTF8ToString(path);
  Module.hxFonts = Module.hxFonts || {};
  let family = Module.hxFonts[p];
  if (!family) {
    try {
      const bytes = FS.readFile(p);
      family = "hexodus-font-" + Object.keys(Module.hxFonts).length;
      const face = new FontFace(family, bytes);
      document.fonts.add(face);
      face.load();
      Module.hxFonts[p] = family;
    } catch (e) {
      console.error("Cannot register the font " + p + ": " + e);
      return 0;
    }
  }
  const n = lengthBytesUTF8(family) + 1;
  const out = _malloc(n);
  stringToUTF8(family, out, n);
  return out;
});

// Draws one code point at `px` pixels in white and hands back its coverage (malloc'd, w*h
// bytes) with out[0..4] = w, h, originX, baselineY, advance (whole pixels).
EM_JS(uint8_t*, hx_font_glyph, (const char* family, int px, int codepoint, int* out), {
  const font = px + "px \"" + UTF8ToString(family) + "\"";
  let c = Module.hxGlyphCanvas;
  if (!c) {
    c = Module.hxGlyphCanvas = document.createElement("canvas");
    Module.hxGlyph2d = c.getContext("2d", {willReadFrequently: true});
  }
  const g = Module.hxGlyph2d;
  const text = String.fromCodePoint(codepoint);
  g.font = font;
  const m = g.measureText(text);
  const left = Math.ceil(Math.max(0, m.actualBoundingBoxLeft)) + 1;
  const right = Math.ceil(Math.max(0, m.actualBoundingBoxRight)) + 1;
  const up = Math.ceil(Math.max(0, m.actualBoundingBoxAscent)) + 1;
  const down = Math.ceil(Math.max(0, m.actualBoundingBoxDescent)) + 1;
  const w = left + right, h = up + down;
  HEAP32[(out >> 2) + 0] = w;
  HEAP32[(out >> 2) + 1] = h;
  HEAP32[(out >> 2) + 2] = left;
  HEAP32[(out >> 2) + 3] = up;
  HEAP32[(out >> 2) + 4] = Math.round(m.width);
  if (codepoint === 32 || w <= 2 || h <= 2) {
    HEAP32[(out >> 2) + 0] = 0;
    HEAP32[(out >> 2) + 1] = 0;
    return 0;
  }
  if (c.width < w || c.height < h) {
    c.width = Math.max(c.width, w);
    c.height = Math.max(c.height, h);
  }
  g.clearRect(0, 0, w, h);
  g.font = font;
  g.fillStyle = "#fff";
  g.textBaseline = "alphabetic";
  g.textAlign = "left";
  g.fillText(text, left, up);
  const rgba = g.getImageData(0, 0, w, h).data;
  const cov = _malloc(w * h);
  for (let i = 0; i < w * h; ++i) HEAPU8[cov + i] = rgba[i * 4 + 3];
  return cov;
});

EM_JS(int, hx_font_pair, (const char* family, int px, int first, int second), {
  const g = Module.hxGlyph2d || (Module.hxGlyph2d = document.createElement("canvas").getContext("2d"));
  g.font = px + "px \"" + UTF8ToString(family) + "\"";
  const a = String.fromCodePoint(first), b = String.fromCodePoint(second);
  return Math.round(g.measureText(a + b).width - g.measureText(a).width - g.measureText(b).width);
});

EM_JS(int, hx_font_has, (const char* family, int px, int codepoint), {
  // A code point the font lacks falls back to another font: its ink differs from the font's own
  // box for an unknown glyph only by luck, so ask the font face set instead.
  return document.fonts.check(px + "px \"" + UTF8ToString(family) + "\"", String.fromCodePoint(codepoint)) ? 1 : 0;
});

struct Tables {
  bool ok = false;
  int unitsPerEm = 0, ascender = 0, descender = 0, lineGap = 0;
};

int16_t Be16(const std::string& b, size_t at) {
  return static_cast<int16_t>((static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]));
}
uint32_t Be32(const std::string& b, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24) | (static_cast<uint8_t>(b[at + 1]) << 16) |
         (static_cast<uint8_t>(b[at + 2]) << 8) | static_cast<uint8_t>(b[at + 3]);
}

// The 'head' and 'hhea' tables of a TrueType file: what FreeType reads for a face's metrics.
Tables ReadTables(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Tables t;
  if (b.size() < 12) return t;
  const int count = static_cast<uint16_t>(Be16(b, 4));
  size_t head = 0, hhea = 0;
  for (int i = 0; i < count && 12 + 16 * static_cast<size_t>(i) + 16 <= b.size(); ++i) {
    const size_t rec = 12 + 16 * static_cast<size_t>(i);
    const std::string tag = b.substr(rec, 4);
    const size_t offset = Be32(b, rec + 8);
    if (tag == "head") head = offset;
    if (tag == "hhea") hhea = offset;
  }
  if (!head || !hhea || head + 20 > b.size() || hhea + 10 > b.size()) return t;
  t.unitsPerEm = static_cast<uint16_t>(Be16(b, head + 18));
  t.ascender = Be16(b, hhea + 4);
  t.descender = Be16(b, hhea + 6);
  t.lineGap = Be16(b, hhea + 8);
  t.ok = t.unitsPerEm > 0;
  return t;
}

// FreeType's 26.6 rounding up, as SDL2_ttf takes the face's metrics.
float Ceil(int units, int px, int unitsPerEm) {
  return std::ceil(static_cast<double>(units) * px / unitsPerEm - 1e-9);
}

bool g_started = false;

}  // namespace

namespace engine::font_raster {

struct Face {
  std::string family;
  int px = 0;
  Metrics metrics;
  std::map<uint64_t, float> kerning;  // measured once a pair: it takes three text measures
};

bool Start(std::string*) {
  g_started = true;
  return true;
}
void Stop() { g_started = false; }
bool Started() { return g_started; }

Face* Open(const std::string& path, int pixelSize, std::string* error) {
  static std::map<std::string, Tables> tables;
  auto it = tables.find(path);
  if (it == tables.end()) it = tables.emplace(path, ReadTables(path)).first;
  const Tables& t = it->second;
  if (!t.ok) {
    if (error) *error = "not a TrueType font: " + path;
    return nullptr;
  }
  char* family = hx_font_family(path.c_str());
  if (!family) {
    if (error) *error = "the browser refused the font " + path;
    return nullptr;
  }
  auto* f = new Face();
  f->family = family;
  std::free(family);
  f->px = pixelSize;
  f->metrics.ascent = Ceil(t.ascender, pixelSize, t.unitsPerEm);
  f->metrics.descent = Ceil(t.descender, pixelSize, t.unitsPerEm);
  f->metrics.lineSkip = Ceil(t.ascender - t.descender + t.lineGap, pixelSize, t.unitsPerEm);
  return f;
}

void Close(Face* face) { delete face; }

Metrics FaceMetrics(Face* face) { return face->metrics; }

bool Provides(Face* face, uint32_t codepoint) {
  return codepoint < 0x80 || hx_font_has(face->family.c_str(), face->px, static_cast<int>(codepoint)) != 0;
}

bool Render(Face* face, uint32_t codepoint, GlyphImage& out) {
  int m[5] = {};
  uint8_t* cov = hx_font_glyph(face->family.c_str(), face->px, static_cast<int>(codepoint), m);
  out.w = m[0];
  out.h = m[1];
  out.originX = m[2];
  out.baselineY = m[3];
  out.advance = static_cast<float>(m[4]);
  out.coverage.assign(cov ? cov : nullptr, cov ? cov + static_cast<size_t>(out.w) * static_cast<size_t>(out.h) : nullptr);
  std::free(cov);
  return true;
}

float Kerning(Face* face, uint32_t previous, uint32_t codepoint) {
  const uint64_t key = (static_cast<uint64_t>(previous) << 32) | codepoint;
  auto it = face->kerning.find(key);
  if (it != face->kerning.end()) return it->second;
  const float k = static_cast<float>(
      hx_font_pair(face->family.c_str(), face->px, static_cast<int>(previous), static_cast<int>(codepoint)));
  face->kerning.emplace(key, k);
  return k;
}

}  // namespace engine::font_raster
