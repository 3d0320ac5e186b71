// The device: programs and buffers, the mesh and sprite texture caches, reading pixels back.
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

GlRenderer::GlRenderer() : impl_(std::make_unique<Impl>()) {}
GlRenderer::~GlRenderer() = default;

int GlRenderer::lastDrawCalls() const { return impl_->drawCalls; }

// Needs a current GL context, since the answer comes from the driver's renderer name. The name is
// lowered first so that the match ignores case; no name counts as hardware.
bool GlRenderer::SoftwareRasteriser() {
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (!name) return false;
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* soft : {"llvmpipe", "softpipe", "swiftshader", "software", "swrast"})
    if (lower.find(soft) != std::string::npos) return true;
  return false;
}

// A second call after success returns at once. The ready flag is set only at the very end, once
// all programs have linked and GL reports no error.
bool GlRenderer::Init(std::string* error) {
  Impl& m = *impl_;
  if (m.ready) return true;
  m.software = SoftwareRasteriser();
  m.mesh.id = Link(kMeshVs.c_str(), kMeshFs.c_str(), error);
  if (!m.mesh.id) return false;
  m.mesh.Locate();
  m.flatMesh.id = Link(kFlatMeshVs.c_str(), kFlatMeshFs, error);
  if (!m.flatMesh.id) return false;
  m.flatMesh.Locate();
  m.shadow = Link(kShadowVs, kShadowFs, error);
  if (!m.shadow) return false;
  m.shadowViewProj = glGetUniformLocation(m.shadow, "uViewProj");
  m.shadowColor = glGetUniformLocation(m.shadow, "uColor");
  m.sprite = Link(kSpriteVs, kSpriteFs, error);
  if (!m.sprite) return false;
  m.spViewProj = glGetUniformLocation(m.sprite, "uViewProj");
  m.spCenter = glGetUniformLocation(m.sprite, "uCenter");
  m.spRight = glGetUniformLocation(m.sprite, "uRight");
  m.spUp = glGetUniformLocation(m.sprite, "uUp");
  m.spSize = glGetUniformLocation(m.sprite, "uSize");
  m.spColor = glGetUniformLocation(m.sprite, "uColor");
  m.spTex = glGetUniformLocation(m.sprite, "uTex");
  m.spTiling = glGetUniformLocation(m.sprite, "uTiling");
  m.spGradient = glGetUniformLocation(m.sprite, "uGradient");
  const char* uiFs[Impl::kUiModes] = {kUiShapeFs, kUiSpriteFs, kUiTextFs};
  for (int i = 0; i < Impl::kUiModes; ++i) {
    Impl::UiProgram& u = m.ui[i];
    u.id = Link(kUiVs, uiFs[i], error);
    if (!u.id) return false;
    u.screen = glGetUniformLocation(u.id, "uScreen");
    u.tex = glGetUniformLocation(u.id, "uTex");
  }

  // Two triangles, six corners of two floats each, that make a unit square centred on the origin,
  // so no index buffer is needed.
  const float corners[] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
  glGenVertexArrays(1, &m.quadVao);
  glGenBuffers(1, &m.quadVbo);
  glBindVertexArray(m.quadVao);
  glBindBuffer(GL_ARRAY_BUFFER, m.quadVbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);

  glGenVertexArrays(1, &m.uiVao);
  glGenBuffers(1, &m.uiVbo);
  glBindVertexArray(m.uiVao);
  glBindBuffer(GL_ARRAY_BUFFER, m.uiVbo);
  const GLsizei stride = sizeof(UiVertex);
  // Offsets count floats and must follow the field order of UiVertex: attribute 4 starts at float
  // 8, which is byte 32, and attribute 5 takes floats 12 and 13.
  auto attr = [&](GLuint i, GLint n, size_t offsetFloats) {
    glEnableVertexAttribArray(i);
    glVertexAttribPointer(i, n, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetFloats * sizeof(float)));
  };
  attr(0, 2, 0);
  attr(1, 2, 2);
  attr(2, 2, 4);
  attr(3, 2, 6);
  attr(4, 4, 8);
  attr(5, 2, 12);
  glBindVertexArray(0);

  glGenBuffers(1, &m.instanceVbo);

  // Glyph rows hold one byte a pixel without padding. With GL's default alignment of 4, a row 5
  // pixels wide would be read as 8 bytes and the picture would shear.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGenTextures(1, &m.atlasTex);
  glBindTexture(GL_TEXTURE_2D, m.atlasTex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, TextSystem::kAtlasSize, TextSystem::kAtlasSize, 0, GL_RED, GL_UNSIGNED_BYTE,
               nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  m.whiteTex = m.SpriteTexture("white");
  // Text already queued refers to places in the atlas, so it is flushed before the atlas is
  // emptied. The callback captures this renderer, which is why Shutdown has to take it out again.
  TextSystem::Get().SetBeforeAtlasReset([this] { impl_->FlushUi(); });
  if (TextSystem::Get().ready()) TextSystem::Get().ClearAtlasDirty();  // fresh atlas is all zero, as is the texture

  // One check stands for all the calls above. GL keeps an error until it is asked for, so one left
  // by earlier code can also end the set-up here.
  const GLenum err = glGetError();
  if (err != GL_NO_ERROR) {
    if (error) *error = "OpenGL ES error " + std::to_string(err) + " while setting up the renderer";
    return false;
  }
  m.ready = true;
  return true;
}

// The context must still be current for the deletes to work. The white texture is held in the
// sprite cache as well, so it goes with the other sprites.
void GlRenderer::Shutdown() {
  Impl& m = *impl_;
  if (!m.ready) return;
  TextSystem::Get().SetBeforeAtlasReset(nullptr);
  for (auto& [id, g] : m.meshes) {
    glDeleteVertexArrays(1, &g.vao);
    glDeleteBuffers(1, &g.vbo);
    glDeleteBuffers(1, &g.ibo);
  }
  m.meshes.clear();
  for (auto& [name, t] : m.spriteTex) glDeleteTextures(1, &t);
  m.spriteTex.clear();
  glDeleteTextures(1, &m.atlasTex);
  glDeleteVertexArrays(1, &m.quadVao);
  glDeleteBuffers(1, &m.quadVbo);
  glDeleteVertexArrays(1, &m.uiVao);
  glDeleteBuffers(1, &m.uiVbo);
  glDeleteBuffers(1, &m.instanceVbo);
  for (GLuint p : {m.mesh.id, m.flatMesh.id, m.shadow, m.sprite}) glDeleteProgram(p);
  for (Impl::UiProgram& u : m.ui) glDeleteProgram(u.id);
  m.ready = false;
}

// Returns the cached buffers for the mesh's id, or builds them. A hit compares only the id, so
// geometry changed under the same id is not uploaded again. The pointer leads into the cache and
// must not be kept across Evict, which may erase the entry.
GpuMesh* GlRenderer::Impl::Upload(const Mesh& src) {
  auto it = meshes.find(src.id);
  if (it != meshes.end()) {
    it->second.lastFrame = frame;
    return &it->second;
  }
  const size_t n = src.positions.size();
  using Vertex = std::array<float, 7>;  // position, normal, region
  // A corner without a normal points up, and one without a region gets 0.
  auto vertex = [&](uint32_t i) {
    const glm::vec3 p = src.positions[i];
    const glm::vec3 nn = i < src.normals.size() ? src.normals[i] : glm::vec3(0, 1, 0);
    return Vertex{p.x, p.y, p.z, nn.x, nn.y, nn.z, i < src.region.size() ? src.region[i] : 0.0f};
  };
  // Flat-shaded meshes repeat each corner once per face that holds it; equal corners become
  // one, so the vertex shader runs about half as often. A triangle with an index past the
  // vertices is left out rather than read past the buffer.
  std::vector<Vertex> data;
  std::vector<uint32_t> indices;
  // Here equal vertices meet by exact value, while remap remembers where each source index went. A
  // square given as corners A B C A C D stores four vertices and the indices 0 1 2 0 2 3.
  std::map<Vertex, uint32_t> seen;
  std::vector<uint32_t> remap(n, UINT32_MAX);
  GpuMesh g;
  g.flatFaces = true;  // all three corners of every triangle share the normal and the region
  float maxY = -1e30f;
  // One or two indices left over at the end are ignored: with 7 indices, t takes 0 and 3 only.
  for (size_t t = 0; t + 2 < src.indices.size(); t += 3) {
    const uint32_t* tri = &src.indices[t];
    if (tri[0] >= n || tri[1] >= n || tri[2] >= n) continue;
    const Vertex a = vertex(tri[0]);
    for (int k = 0; k < 3; ++k) {
      const uint32_t i = tri[k];
      if (remap[i] == UINT32_MAX) {
        const Vertex v = vertex(i);
        auto [at, added] = seen.emplace(v, static_cast<uint32_t>(data.size()));
        if (added) data.push_back(v);
        remap[i] = at->second;
        maxY = std::max(maxY, v[1]);
      }
      const Vertex& v = data[remap[i]];
      // Compares normal and region with the triangle's first corner; a single difference clears
      // the flag for the whole mesh.
      g.flatFaces = g.flatFaces && std::equal(v.begin() + 3, v.end(), a.begin() + 3);
      indices.push_back(remap[i]);
    }
  }
  g.count = static_cast<GLsizei>(indices.size());
  g.maxY = data.empty() ? 0.0f : maxY;
  g.lastFrame = frame;
  glGenVertexArrays(1, &g.vao);
  glGenBuffers(1, &g.vbo);
  glGenBuffers(1, &g.ibo);
  glBindVertexArray(g.vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(Vertex)), data.data(), GL_STATIC_DRAW);
  // The vertex array records the index buffer's binding, so this must happen while g.vao is bound.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)), indices.data(),
               GL_STATIC_DRAW);
  const GLsizei stride = 7 * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
  for (GLuint a = 3; a <= 9; ++a) {  // per instance; pointed into the instance buffer at each draw
    glEnableVertexAttribArray(a);
    glVertexAttribDivisor(a, 1);
  }
  glBindVertexArray(0);
  return &(meshes[src.id] = g);
}

// Meshes unused for a while (their level was left) give their buffers back.
void GlRenderer::Impl::Evict() {
  // A mesh last used in frame 100 stays through frame 700 and goes in frame 701; Upload builds it
  // again if it is needed later.
  for (auto it = meshes.begin(); it != meshes.end();) {
    if (frame - it->second.lastFrame > 600) {
      glDeleteVertexArrays(1, &it->second.vao);
      glDeleteBuffers(1, &it->second.vbo);
      glDeleteBuffers(1, &it->second.ibo);
      it = meshes.erase(it);
    } else {
      ++it;
    }
  }
}

// An unknown name is logged once and drawn with the white texture. It is not cached under that
// name, so later calls try MakeSprite again. Only while there is no white texture yet is a white
// image uploaded for the name itself.
GLuint GlRenderer::Impl::SpriteTexture(std::string_view name) {
  auto it = spriteTex.find(std::string(name));
  if (it != spriteTex.end()) return it->second;
  SpriteImage img;
  if (!MakeSprite(name, img)) {
    if (unknownSprites.insert(std::string(name)).second) Log::Error("Unknown sprite: " + std::string(name));
    if (whiteTex) return whiteTex;
    MakeSprite("white", img);
  }
  bool opaque = true;
  // Looks at every fourth byte, the alpha, and stops at the first below 255.
  for (size_t i = 3; i < img.rgba.size() && opaque; i += 4) opaque = img.rgba[i] == 255;
  if (opaque) opaqueSprites.insert(std::string(name));
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
  // Plain bilinear: sprites are drawn near their own size, and a software rasteriser compiles
  // a mipmapped sampler far more slowly (it showed in the start-up time).
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Clamping keeps bilinear filtering from blending in the opposite edge; the background repeats
  // so that it can be tiled.
  const GLint wrap = name == "background" ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  spriteTex[std::string(name)] = t;
  return t;
}

// Reads the framebuffer that is bound for reading. On failure rgba keeps its old contents, because
// the pixels go to a separate buffer first.
bool GlRenderer::ReadPixels(int w, int h, std::vector<uint8_t>& rgba) const {
  if (w <= 0 || h <= 0) return false;
  std::vector<uint8_t> raw(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  if (glGetError() != GL_NO_ERROR) return false;
  rgba.resize(raw.size());
  const size_t row = static_cast<size_t>(w) * 4;
  // GL returns the bottom row first, so the rows are turned over: with h = 3, row 0 lands in row
  // 2.
  for (int y = 0; y < h; ++y)
    std::memcpy(&rgba[static_cast<size_t>(h - 1 - y) * row], &raw[static_cast<size_t>(y) * row], row);
  // Blending can leave alpha below 255 in the framebuffer; forcing it keeps the picture from being
  // see-through.
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return true;
}

}  // namespace engine
