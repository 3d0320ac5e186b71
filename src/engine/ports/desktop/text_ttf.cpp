// The desktop's glyph rasteriser: SDL2_ttf.
#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include "engine/font_raster.h"

namespace engine::font_raster {

// Owns one open SDL_ttf font, from Open until Close. Close each Face before the last Stop, since a
// font cannot be closed once SDL_ttf has shut down.
struct Face {
  TTF_Font* font = nullptr;
};

// SDL_ttf counts its initialisations, so each successful Start needs its own Stop.
bool Start(std::string* error) {
  if (TTF_Init() == 0) return true;
  if (error) *error = TTF_GetError();
  return false;
}
void Stop() {
  if (TTF_WasInit()) TTF_Quit();
}
bool Started() { return TTF_WasInit() != 0; }

Face* Open(const std::string& path, int pixelSize, std::string* error) {
  TTF_Font* font = TTF_OpenFont(path.c_str(), pixelSize);
  if (!font) {
    if (error) *error = TTF_GetError();
    return nullptr;
  }
  return new Face{font};
}

void Close(Face* face) {
  if (!face) return;
  TTF_CloseFont(face->font);
  delete face;
}

// SDL_ttf gives the descent as a negative number, below the baseline.
Metrics FaceMetrics(Face* face) {
  return {static_cast<float>(TTF_FontAscent(face->font)), static_cast<float>(TTF_FontDescent(face->font)),
          static_cast<float>(TTF_FontLineSkip(face->font))};
}

bool Provides(Face* face, uint32_t codepoint) { return TTF_GlyphIsProvided32(face->font, codepoint) != 0; }

// False only when the glyph has no metrics. If drawing fails, the result is still true, with the
// advance set and an empty image.
bool Render(Face* face, uint32_t cp, GlyphImage& out) {
  int minx = 0, maxx = 0, miny = 0, maxy = 0, adv = 0;
  if (TTF_GlyphMetrics32(face->font, cp, &minx, &maxx, &miny, &maxy, &adv) != 0) return false;
  out.advance = static_cast<float>(adv);
  out.w = out.h = 0;
  out.coverage.clear();
  // The surface's pen origin is at x = max(0, -minx) and its baseline at the font's ascent.
  out.originX = minx < 0 ? -minx : 0;
  out.baselineY = TTF_FontAscent(face->font);
  if (cp == ' ') return true;
  SDL_Surface* raw = TTF_RenderGlyph32_Blended(face->font, cp, SDL_Color{255, 255, 255, 255});
  // In ARGB8888 the alpha is the top byte of each pixel, so a half-covered 0x80FFFFFF shifted
  // right by 24 gives the coverage 0x80.
  SDL_Surface* s = raw ? SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
  if (s) {
    out.w = s->w;
    out.h = s->h;
    out.coverage.resize(static_cast<size_t>(s->w) * static_cast<size_t>(s->h));
    for (int y = 0; y < s->h; ++y) {
      // The pitch counts bytes and may include padding, so rows are stepped by bytes; the coverage
      // is packed at w per row.
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
      for (int x = 0; x < s->w; ++x)
        out.coverage[static_cast<size_t>(y) * static_cast<size_t>(s->w) + static_cast<size_t>(x)] =
            static_cast<uint8_t>(row[x] >> 24);
    }
    SDL_FreeSurface(s);
  }
  // Also reached when the conversion failed and only the first surface exists.
  if (raw) SDL_FreeSurface(raw);
  return true;
}

float Kerning(Face* face, uint32_t previous, uint32_t codepoint) {
  return static_cast<float>(TTF_GetFontKerningSizeGlyphs32(face->font, previous, codepoint));
}

}  // namespace engine::font_raster
