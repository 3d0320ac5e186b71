// The UI batcher: shapes with soft edges, sprites and text as quads, one draw per run of a kind.
#include "engine/gl_renderer_impl.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/gl_shaders.h"
#include "engine/log.h"
#include "engine/sprites.h"
#include "engine/text.h"

namespace engine {

using namespace gl;

// Queues one quad as two triangles. A quad whose mode and texture match the last run extends it,
// and any other opens a new run at the current vertex count, so runs stay in paint order and later
// quads cover earlier ones. DrawUi fills these lists and FlushUi uploads and draws them.
void GlRenderer::Impl::PushQuad(UiMode mode, GLuint tex, float x0, float y0, float x1, float y1, float u0, float v0,
                                float u1, float v1, const Rect& shape, const Color& c, float radius, float outline) {
  if (uiRuns.empty() || uiRuns.back().mode != mode || uiRuns.back().tex != tex)
    uiRuns.push_back({mode, tex, uiVerts.size(), 0});
  uiRuns.back().count += 6;
  const glm::vec2 centre = shape.center();
  const float hx = shape.width * 0.5f, hy = shape.height * 0.5f;
  // Local coordinates are measured from the shape's centre, not the quad's, so the shape shader
  // can find the distance to the edge. With square corners, a rect from x 10 to 110 has centre 60
  // and half width 50: the quad corner at x 9 gets -51, one pixel outside, where coverage is 0,
  // while the edge itself gets 0.5.
  auto vert = [&](float x, float y, float u, float v) {
    uiVerts.push_back({x, y, u, v, x - centre.x, y - centre.y, hx, hy, c.r, c.g, c.b, c.a, radius, outline});
  };
  vert(x0, y0, u0, v0);
  vert(x1, y0, u1, v0);
  vert(x1, y1, u1, v1);
  vert(x0, y0, u0, v0);
  vert(x1, y1, u1, v1);
  vert(x0, y1, u0, v1);
}

void GlRenderer::Impl::FlushUi() {
  if (uiVerts.empty()) return;
  TextSystem& ts = TextSystem::Get();
  if (ts.ready() && ts.atlasDirty()) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlasTex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, TextSystem::kAtlasSize, TextSystem::kAtlasSize, GL_RED, GL_UNSIGNED_BYTE,
                    ts.atlasPixels());
    ts.ClearAtlasDirty();
  }
  for (const UiProgram& u : ui) {
    glUseProgram(u.id);
    glUniform2f(u.screen, static_cast<float>(screenW), static_cast<float>(screenH));
    if (u.tex >= 0) glUniform1i(u.tex, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(uiVao);
  glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
  const size_t bytes = uiVerts.size() * sizeof(UiVertex);
  // Grows to at least double, so slowly rising counts seldom reallocate: from 10000 bytes, a need
  // of 12000 gives 20000.
  if (bytes > uiVboBytes) {
    uiVboBytes = std::max(bytes, uiVboBytes * 2);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(uiVboBytes), nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), uiVerts.data());
  GLuint program = 0, texture = 0;
  for (const UiRun& run : uiRuns) {
    if (ui[run.mode].id != program) glUseProgram(program = ui[run.mode].id);
    // Shapes sample no texture, so the bound one survives a shape run between two runs of the same
    // picture.
    if (run.mode != kUiShape && run.tex != texture) glBindTexture(GL_TEXTURE_2D, texture = run.tex);
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(run.first), static_cast<GLsizei>(run.count));
    ++drawCalls;
  }
  uiVerts.clear();
  uiRuns.clear();
}

void GlRenderer::Impl::DrawUi(const DrawFrame& f) {
  glViewport(0, 0, f.width, f.height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Alpha has its own factors so that coverage accumulates: 0.5 drawn over 0.5 leaves 0.75, and an
  // opaque target stays at 1.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  TextSystem& ts = TextSystem::Get();
  for (const UiDraw& d : f.ui) {
    const Rect& r = d.rect;
    switch (d.kind) {
      case UiKind::Shape: {
        // One pixel of margin for the soft edge.
        PushQuad(kUiShape, 0, r.x - 1, r.y - 1, r.x + r.width + 1, r.y + r.height + 1, 0, 0, 0, 0, r, d.color, d.radius,
                 d.outline);
        break;
      }
      case UiKind::Sprite: {
        // Screen y grows upwards, so v runs from 1 at the bottom edge to 0 at the top.
        PushQuad(kUiSprite, SpriteTexture(d.sprite), r.x, r.y, r.x + r.width, r.y + r.height, 0, 1, 1, 0, r, d.color, 0,
                 0);
        break;
      }
      case UiKind::Text: {
        if (!ts.ready()) break;
        glyphs.clear();
        ts.Layout(d.text, d.fontPx, d.bold, d.align, r, glyphs);
        for (const PlacedGlyph& g : glyphs)
          PushQuad(kUiText, atlasTex, g.x0, g.y0, g.x1, g.y1, g.u0, g.v0, g.u1, g.v1, r, d.color, 0, 0);
        break;
      }
    }
  }
  FlushUi();
  glDisable(GL_BLEND);
}

}  // namespace engine
