#include "engine/gl_renderer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/log.h"
#include "engine/sprites.h"
#include "engine/text.h"

namespace engine {
namespace {

// Meshes are drawn instanced: one draw per mesh for every renderer that shows it, each
// instance bringing its model matrix and material.
const char* kMeshAttributes = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in float aRegion;
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
layout(location = 7) in vec4 aColor;
layout(location = 8) in vec4 aSecond;
layout(location = 9) in vec2 aParams;  // lit, emission
uniform mat4 uViewProj;
)";

// The one light model, shared by the per-pixel and the per-vertex mesh shaders so the two
// cannot drift apart. n: unit normal, v: unit direction to the eye, params: lit, emission.
const char* kLighting = R"(
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
vec3 LightFace(vec3 base, vec3 n, vec3 v, vec2 params) {
  vec3 col = base;
  if (params.x > 0.5) {
    vec3 l = -normalize(uLightDir);
    float diff = max(dot(n, l), 0.0);
    // Sky-ground ambient: faces turned up catch more of it than the sides.
    vec3 amb = uAmbient * mix(0.72, 1.12, 0.5 + 0.5 * n.y);
    vec3 h = normalize(l + v);
    float shine = pow(max(dot(n, h), 0.0), 40.0) * 0.16;
    col = col * (amb + uLightColor * diff * 0.72) + uLightColor * shine;
  }
  return col + base * params.y;
}
)";

const std::string kMeshVs = std::string(kMeshAttributes) + R"(
out vec3 vNormal;
out vec3 vWorld;
out vec4 vBase;
out vec2 vParams;
void main() {
  mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
  vec4 w = model * vec4(aPos, 1.0);
  vWorld = w.xyz;
  vNormal = transpose(inverse(mat3(model))) * aNormal;
  vBase = aRegion > 0.5 ? aSecond : aColor;
  vParams = aParams;
  gl_Position = uViewProj * w;
}
)";

const std::string kMeshFs = std::string(R"(#version 300 es
precision highp float;
in vec3 vNormal;
in vec3 vWorld;
in vec4 vBase;
in vec2 vParams;
uniform vec3 uEye;
uniform vec3 uViewDir;
uniform float uOrtho;
out vec4 frag;
)") + kLighting + R"(
void main() {
  vec3 v = uOrtho > 0.5 ? -uViewDir : normalize(uEye - vWorld);
  frag = vec4(LightFace(vBase.rgb, normalize(vNormal), v, vParams), vBase.a);
}
)";

// Seen through an orthographic camera every pixel of a flat face has the same normal and view
// direction, so its light is the same all over the face: worked out once per vertex, as the
// fragment shader above would for each pixel. A software rasteriser then shades a face by
// copying a colour.
const std::string kFlatMeshVs = std::string(kMeshAttributes) + R"(
uniform vec3 uViewDir;
flat out vec4 vColor;
)" + kLighting + R"(
void main() {
  mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
  vec4 w = model * vec4(aPos, 1.0);
  vec4 base = aRegion > 0.5 ? aSecond : aColor;
  vec3 n = normalize(transpose(inverse(mat3(model))) * aNormal);
  vColor = vec4(LightFace(base.rgb, n, -uViewDir, aParams), base.a);
  gl_Position = uViewProj * w;
}
)";

const char* kFlatMeshFs = R"(#version 300 es
precision highp float;
flat in vec4 vColor;
out vec4 frag;
void main() { frag = vColor; }
)";

// Shadows need only the flattened position.
const char* kShadowVs = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * (mat4(aModel0, aModel1, aModel2, aModel3) * vec4(aPos, 1.0)); }
)";

const char* kShadowFs = R"(#version 300 es
precision mediump float;
uniform vec4 uColor;
out vec4 frag;
void main() { frag = uColor; }
)";

const char* kSpriteVs = R"(#version 300 es
layout(location = 0) in vec2 aCorner;
uniform mat4 uViewProj;
uniform vec3 uCenter;
uniform vec3 uRight;
uniform vec3 uUp;
uniform vec2 uSize;
uniform vec2 uTiling;
uniform vec4 uColor;
uniform float uGradient;  // 1: shade from the bottom of the view to its top
out vec2 vUv;
out vec4 vTint;
void main() {
  vec3 p = uCenter + uRight * (aCorner.x * uSize.x) + uUp * (aCorner.y * uSize.y);
  vUv = vec2(aCorner.x + 0.5, 0.5 - aCorner.y) * uTiling;
  gl_Position = uViewProj * vec4(p, 1.0);
  // Lighter towards the top of the view, a little darker at the bottom. The shade is linear in
  // the view's height (0 at its bottom edge, 1 at its top; a camera-facing sprite keeps one
  // depth), so it is worked out at the corners and interpolated rather than per pixel.
  float t = 0.5 + 0.5 * gl_Position.y / gl_Position.w;
  vTint = uColor * vec4(vec3(uGradient > 0.5 ? mix(0.86, 1.05, t) : 1.0), 1.0);
}
)";

const char* kSpriteFs = R"(#version 300 es
precision mediump float;
in vec2 vUv;
in vec4 vTint;
uniform sampler2D uTex;
out vec4 frag;
void main() { frag = texture(uTex, vUv) * vTint; }
)";

const char* kUiVs = R"(#version 300 es
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec2 aLocal;
layout(location = 3) in vec2 aHalf;
layout(location = 4) in vec4 aColor;
layout(location = 5) in vec2 aParams;  // shapes: corner radius, outline width
uniform vec2 uScreen;
out vec2 vUv;
out vec2 vLocal;
out vec2 vHalf;
out vec4 vColor;
out vec2 vParams;
void main() {
  vUv = aUv;
  vLocal = aLocal;
  vHalf = aHalf;
  vColor = aColor;
  vParams = aParams;
  gl_Position = vec4(aPos / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";

// One fragment shader per kind of UI quad, so a pixel pays only for its own kind (a software
// rasteriser would run every branch of a shared shader for each pixel of a full-screen backdrop).
const char* kUiShapeFs = R"(#version 300 es
precision highp float;
in vec2 vLocal;
in vec2 vHalf;
in vec4 vColor;
in vec2 vParams;  // corner radius, outline width
out vec4 frag;
void main() {
  float r = min(vParams.x, min(vHalf.x, vHalf.y));
  vec2 q = abs(vLocal) - vHalf + vec2(r);
  float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
  float a = clamp(0.5 - d, 0.0, 1.0);
  if (vParams.y > 0.0) a *= clamp(0.5 + d + vParams.y, 0.0, 1.0);
  frag = vec4(vColor.rgb, vColor.a * a);
}
)";

const char* kUiSpriteFs = R"(#version 300 es
precision highp float;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
out vec4 frag;
void main() { frag = texture(uTex, vUv) * vColor; }
)";

const char* kUiTextFs = R"(#version 300 es
precision highp float;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
out vec4 frag;
void main() { frag = vec4(vColor.rgb, vColor.a * texture(uTex, vUv).r); }
)";

GLuint Compile(GLenum type, const char* src, std::string* error) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    if (error) *error = std::string("shader does not compile: ") + log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint Link(const char* vs, const char* fs, std::string* error) {
  GLuint v = Compile(GL_VERTEX_SHADER, vs, error);
  if (!v) return 0;
  GLuint f = Compile(GL_FRAGMENT_SHADER, fs, error);
  if (!f) {
    glDeleteShader(v);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    if (error) *error = std::string("shader does not link: ") + log;
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

struct MeshProgram {
  GLuint id = 0;
  GLint viewProj, lightDir, lightColor, ambient, eye, viewDir, ortho;
  void Locate() {
    viewProj = glGetUniformLocation(id, "uViewProj");
    lightDir = glGetUniformLocation(id, "uLightDir");
    lightColor = glGetUniformLocation(id, "uLightColor");
    ambient = glGetUniformLocation(id, "uAmbient");
    eye = glGetUniformLocation(id, "uEye");
    viewDir = glGetUniformLocation(id, "uViewDir");
    ortho = glGetUniformLocation(id, "uOrtho");
  }
};

struct Instance {
  float model[16];
  float color[4];
  float second[4];
  float params[2];
};

struct GpuMesh {
  GLuint vao = 0, vbo = 0, ibo = 0;
  GLsizei count = 0;
  float maxY = 0.0f;
  bool flatFaces = false;  // every triangle's corners share one normal and one region
  uint64_t lastFrame = 0;
};

struct UiVertex {
  float x, y, u, v, lx, ly, hx, hy, r, g, b, a, radius, outline;
};

}  // namespace

struct GlRenderer::Impl {
  bool ready = false;
  bool software = false;  // a rasteriser on the CPU
  MeshProgram mesh;
  MeshProgram flatMesh;  // lit per vertex: flat faces through an orthographic camera
  bool orthoPass = false;
  GLuint shadow = 0;
  GLint shadowViewProj = -1, shadowColor = -1;
  GLuint instanceVbo = 0;
  size_t instanceVboBytes = 0;
  std::vector<Instance> instances;
  struct Group {
    GpuMesh* mesh;
    size_t first, count;
  };
  std::vector<Group> groups;
  GLuint sprite = 0;
  GLint spViewProj, spCenter, spRight, spUp, spSize, spColor, spTex, spTiling, spGradient;
  enum UiMode { kUiShape, kUiSprite, kUiText, kUiModes };
  struct UiProgram {
    GLuint id = 0;
    GLint screen = -1, tex = -1;
  };
  UiProgram ui[kUiModes];
  // Quads of one kind (and one picture) in a row, drawn with one call; the list's order holds.
  struct UiRun {
    UiMode mode;
    GLuint tex;
    size_t first, count;
  };
  std::vector<UiRun> uiRuns;
  GLuint quadVao = 0, quadVbo = 0;
  GLuint uiVao = 0, uiVbo = 0;
  size_t uiVboBytes = 0;
  GLuint atlasTex = 0;
  GLuint whiteTex = 0;
  std::unordered_map<uint64_t, GpuMesh> meshes;
  std::unordered_map<std::string, GLuint> spriteTex;
  std::set<std::string, std::less<>> unknownSprites;
  std::set<std::string, std::less<>> opaqueSprites;  // every pixel fully opaque
  uint64_t frame = 0;
  int drawCalls = 0;
  int screenW = 0, screenH = 0;

  std::vector<UiVertex> uiVerts;
  std::vector<PlacedGlyph> glyphs;
  std::vector<size_t> order;
  std::vector<size_t> pick;

  GpuMesh* Upload(const Mesh& m);
  GLuint SpriteTexture(std::string_view name);
  void DrawPass(const DrawFrame& f, const CameraPass& p);
  // An opaque picture in an opaque colour: drawn without blending.
  bool OpaqueSprite(const SpriteDraw& s);
  // The first opaque sprite of the pass that covers every pixel of its view, or -1.
  int FillsView(const DrawFrame& f, const CameraPass& p, const glm::mat4& viewProj);
  // Sets the sprite program's uniforms, texture and blending for one sprite.
  void SetSprite(const SpriteDraw& s);
  // Appends one instance; false when the renderer's matrix is degenerate (shrunk to nothing).
  bool AddInstance(const MeshDraw& d, const glm::mat4& model);
  // Groups the chosen meshes by mesh into instances (appended after those already queued).
  void Queue(const DrawFrame& f, const std::vector<size_t>& which, const glm::mat4* flatten);
  void UploadInstances();
  // `lit`: each group with the mesh program that suits it; otherwise with the bound one.
  void DrawGroups(size_t from, size_t to, bool lit);
  void SetMeshUniforms(const MeshProgram& prog, const DrawFrame& f, const CameraPass& p, const glm::mat4& viewProj,
                       const glm::vec3& viewDir, bool ortho);
  void DrawUi(const DrawFrame& f);
  void FlushUi();
  void PushQuad(UiMode mode, GLuint tex, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                const Rect& shape, const Color& c, float radius, float outline);
  void Evict();
};

GlRenderer::GlRenderer() : impl_(std::make_unique<Impl>()) {}
GlRenderer::~GlRenderer() = default;

int GlRenderer::lastDrawCalls() const { return impl_->drawCalls; }

bool GlRenderer::SoftwareRasteriser() {
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (!name) return false;
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* soft : {"llvmpipe", "softpipe", "swiftshader", "software", "swrast"})
    if (lower.find(soft) != std::string::npos) return true;
  return false;
}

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

  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGenTextures(1, &m.atlasTex);
  glBindTexture(GL_TEXTURE_2D, m.atlasTex);
  // The glyphs already in the atlas come along: after a lost context the atlas is not empty.
  const TextSystem& text = TextSystem::Get();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, TextSystem::kAtlasSize, TextSystem::kAtlasSize, 0, GL_RED, GL_UNSIGNED_BYTE,
               text.ready() ? text.atlasPixels() : nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  m.whiteTex = m.SpriteTexture("white");
  TextSystem::Get().SetBeforeAtlasReset([this] { impl_->FlushUi(); });
  if (TextSystem::Get().ready()) TextSystem::Get().ClearAtlasDirty();  // the texture holds the atlas as it is

  const GLenum err = glGetError();
  if (err != GL_NO_ERROR) {
    if (error) *error = "OpenGL ES error " + std::to_string(err) + " while setting up the renderer";
    return false;
  }
  m.ready = true;
  return true;
}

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

void GlRenderer::Forget() {
  TextSystem::Get().SetBeforeAtlasReset(nullptr);
  impl_ = std::make_unique<Impl>();
}

GpuMesh* GlRenderer::Impl::Upload(const Mesh& src) {
  auto it = meshes.find(src.id);
  if (it != meshes.end()) {
    it->second.lastFrame = frame;
    return &it->second;
  }
  const size_t n = src.positions.size();
  using Vertex = std::array<float, 7>;  // position, normal, region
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
  std::map<Vertex, uint32_t> seen;
  std::vector<uint32_t> remap(n, UINT32_MAX);
  GpuMesh g;
  g.flatFaces = true;  // all three corners of every triangle share the normal and the region
  float maxY = -1e30f;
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
  const GLint wrap = name == "background" ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  spriteTex[std::string(name)] = t;
  return t;
}

bool GlRenderer::Impl::AddInstance(const MeshDraw& d, const glm::mat4& model) {
  if (std::fabs(glm::determinant(glm::mat3(d.model))) < 1e-12f) return false;
  Instance in;
  std::memcpy(in.model, &model[0][0], sizeof in.model);
  const Material& mat = *d.material;
  std::memcpy(in.color, &mat.color[0], sizeof in.color);
  std::memcpy(in.second, &mat.secondColor[0], sizeof in.second);
  in.params[0] = mat.lit ? 1.0f : 0.0f;
  in.params[1] = mat.emission;
  instances.push_back(in);
  return true;
}

void GlRenderer::Impl::Queue(const DrawFrame& f, const std::vector<size_t>& which, const glm::mat4* flatten) {
  // Same mesh next to each other, first seen first, so the draw order stays predictable.
  static std::vector<std::pair<uint64_t, size_t>> keyed;
  keyed.clear();
  std::unordered_map<uint64_t, uint64_t> rank;
  for (size_t i : which) {
    const uint64_t id = f.meshes[i].mesh->id;
    auto it = rank.emplace(id, rank.size()).first;
    keyed.push_back({it->second, i});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](auto& a, auto& b) { return a.first < b.first; });
  for (size_t k = 0; k < keyed.size();) {
    GpuMesh* g = Upload(*f.meshes[keyed[k].second].mesh);
    const size_t first = instances.size();
    const uint64_t r = keyed[k].first;
    for (; k < keyed.size() && keyed[k].first == r; ++k) {
      const MeshDraw& d = f.meshes[keyed[k].second];
      AddInstance(d, flatten ? *flatten * d.model : d.model);
    }
    if (instances.size() > first) groups.push_back({g, first, instances.size() - first});
  }
}

void GlRenderer::Impl::UploadInstances() {
  glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
  const size_t bytes = instances.size() * sizeof(Instance);
  if (bytes > instanceVboBytes) {
    instanceVboBytes = std::max(bytes, instanceVboBytes * 2);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instanceVboBytes), nullptr, GL_STREAM_DRAW);
  }
  if (bytes) glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), instances.data());
}

void GlRenderer::Impl::SetMeshUniforms(const MeshProgram& prog, const DrawFrame& f, const CameraPass& p,
                                       const glm::mat4& viewProj, const glm::vec3& viewDir, bool ortho) {
  glUseProgram(prog.id);
  glUniformMatrix4fv(prog.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
  glUniform3fv(prog.lightDir, 1, glm::value_ptr(f.light.direction));
  glUniform3fv(prog.lightColor, 1, glm::value_ptr(f.light.color));
  glUniform3fv(prog.ambient, 1, glm::value_ptr(f.light.ambient));
  glUniform3fv(prog.eye, 1, glm::value_ptr(p.eye));
  glUniform3fv(prog.viewDir, 1, glm::value_ptr(viewDir));
  glUniform1f(prog.ortho, ortho ? 1.0f : 0.0f);
}

void GlRenderer::Impl::DrawGroups(size_t from, size_t to, bool lit) {
  const GLsizei stride = sizeof(Instance);
  GLuint bound = 0;
  for (size_t gi = from; gi < to && gi < groups.size(); ++gi) {
    const Group& g = groups[gi];
    if (lit) {
      const GLuint want = orthoPass && g.mesh->flatFaces ? flatMesh.id : mesh.id;
      if (want != bound) glUseProgram(bound = want);
    }
    glBindVertexArray(g.mesh->vao);
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    const size_t base = g.first * sizeof(Instance);
    for (GLuint a = 0; a < 4; ++a)
      glVertexAttribPointer(3 + a, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(base + a * 16));
    glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(base + offsetof(Instance, color)));
    glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(base + offsetof(Instance, second)));
    glVertexAttribPointer(9, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(base + offsetof(Instance, params)));
    glDrawElementsInstanced(GL_TRIANGLES, g.mesh->count, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(g.count));
    ++drawCalls;
  }
}

bool GlRenderer::Impl::OpaqueSprite(const SpriteDraw& s) {
  SpriteTexture(s.sprite);  // learns whether the picture is opaque
  return s.color.a >= 0.999f && opaqueSprites.count(s.sprite) > 0;
}

int GlRenderer::Impl::FillsView(const DrawFrame& f, const CameraPass& p, const glm::mat4& viewProj) {
  if (!p.drawSprites) return -1;
  for (size_t i = 0; i < f.sprites.size(); ++i) {
    const SpriteDraw& s = f.sprites[i];
    // Drawn without blending, the sprite replaces whatever it covers; it is depth tested and
    // writes no depth, so where it loses, an opaque mesh (the only thing that writes depth)
    // has already written the pixel.
    if (!OpaqueSprite(s)) continue;
    glm::vec2 ndc[4];
    bool inside = true;  // every corner in front of the eye and between the clip planes
    for (int k = 0; k < 4; ++k) {
      const glm::vec2 c{(k == 1 || k == 2) ? 0.5f : -0.5f, k >= 2 ? 0.5f : -0.5f};
      const glm::vec4 clip = viewProj * glm::vec4(s.position + p.right * (c.x * s.size.x) + p.up * (c.y * s.size.y), 1);
      inside = inside && clip.w > 1e-6f && clip.z > -clip.w && clip.z < clip.w;
      ndc[k] = glm::vec2(clip) / clip.w;
    }
    if (!inside) continue;
    // A plane in front of the eye projects to a convex quad; the view's corners, pushed out by
    // a pixel, must lie inside it on the same side of every edge.
    const glm::vec2 margin{2.0f / static_cast<float>(std::max(1, p.viewport.z)),
                           2.0f / static_cast<float>(std::max(1, p.viewport.w))};
    float turn = 0.0f;
    bool covers = true;
    for (int k = 0; k < 4 && covers; ++k) {
      const glm::vec2 a = ndc[k], b = ndc[(k + 1) % 4];
      for (int q = 0; q < 4 && covers; ++q) {
        const glm::vec2 v{(q & 1) ? 1.0f + margin.x : -1.0f - margin.x, (q & 2) ? 1.0f + margin.y : -1.0f - margin.y};
        const float side = (b.x - a.x) * (v.y - a.y) - (b.y - a.y) * (v.x - a.x);
        if (turn == 0.0f) turn = side > 0.0f ? 1.0f : -1.0f;
        covers = side * turn > 0.0f;
      }
    }
    if (covers) return static_cast<int>(i);
  }
  return -1;
}

void GlRenderer::Impl::SetSprite(const SpriteDraw& s) {
  glBindTexture(GL_TEXTURE_2D, SpriteTexture(s.sprite));
  // An opaque picture in an opaque colour needs no blending (the background fills the view).
  if (OpaqueSprite(s))
    glDisable(GL_BLEND);
  else
    glEnable(GL_BLEND);
  if (s.sprite == "background") {
    // The pattern keeps its size in the world (one picture per 12 units) however large
    // the sprite is; the gradient follows the view.
    glUniform2f(spTiling, std::max(1.0f, s.size.x / 12.0f), std::max(1.0f, s.size.y / 12.0f * (296.0f / 256.0f)));
    glUniform1f(spGradient, 1.0f);
  } else {
    glUniform2f(spTiling, 1.0f, 1.0f);
    glUniform1f(spGradient, 0.0f);
  }
  glUniform3fv(spCenter, 1, glm::value_ptr(s.position));
  glUniform2f(spSize, s.size.x, s.size.y);
  glUniform4fv(spColor, 1, glm::value_ptr(s.color));
}

void GlRenderer::Impl::DrawPass(const DrawFrame& f, const CameraPass& p) {
  glViewport(p.viewport.x, p.viewport.y, p.viewport.z, p.viewport.w);
  // A scissor only for a part of the screen: a clear of the whole drawable without one is a
  // fast clear (a software rasteriser marks its tiles instead of writing every pixel).
  if (p.viewport != glm::ivec4(0, 0, f.width, f.height)) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(p.viewport.x, p.viewport.y, p.viewport.z, p.viewport.w);
  }
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  const glm::mat4 viewProj = p.projection * p.view;
  const bool ortho = p.camera && p.camera->orthographic;
  const glm::vec3 viewDir = glm::normalize(glm::cross(p.up, p.right));  // the camera's forward
  // Under an opaque backdrop that fills the view every pixel is written by it or by an opaque
  // mesh in front of it, so the background colour would never show: only depth and stencil
  // are cleared (on a software rasteriser a colour clear writes every pixel).
  const int backdrop = FillsView(f, p, viewProj);
  if (p.clear && backdrop < 0) {
    glClearColor(p.background.r, p.background.g, p.background.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  } else {
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CW);  // the engine's meshes wind clockwise seen from outside (left-handed world)

  std::vector<size_t>& translucent = order;
  translucent.clear();
  instances.clear();
  groups.clear();
  size_t shadowGroups = 0, translucentGroups = 0;
  bool shadows = false;
  if (p.drawMeshes && !f.meshes.empty()) {
    // Opaque meshes front layer first (the tiles hide much of the cells, so their pixels are
    // dropped early), then the receivers, which mark the stencil where they show; then the
    // casters flattened along the light onto the receivers' top; then the translucent meshes
    // back to front.
    float shadowY = -1e30f;
    bool anyCaster = false;
    size_t receiverGroups = 0;  // groups [0, receiverGroups) do not receive
    for (int receivers = 0; receivers <= 1; ++receivers) {
      pick.clear();
      for (size_t i = 0; i < f.meshes.size(); ++i) {
        const MeshDraw& d = f.meshes[i];
        if (d.receiveShadows != (receivers == 1)) continue;
        if (d.material->color.a < 0.999f) {
          translucent.push_back(i);
          continue;
        }
        if (receivers) shadowY = std::max(shadowY, (d.model * glm::vec4(0, Upload(*d.mesh)->maxY, 0, 1)).y);
        anyCaster = anyCaster || d.castShadows;
        pick.push_back(i);
      }
      Queue(f, pick, nullptr);
      if (!receivers) receiverGroups = groups.size();
    }
    shadowGroups = groups.size();
    const glm::vec3 L = f.light.direction;
    shadows = shadowGroups > receiverGroups && anyCaster && L.y < -0.05f;
    if (shadows) {
      const float h = shadowY + 0.002f;
      glm::mat4 flat(1.0f);
      flat[1] = glm::vec4(-L.x / L.y, 0.0f, -L.z / L.y, 0.0f);
      flat[3] = glm::vec4(h * L.x / L.y, h, h * L.z / L.y, 1.0f);
      pick.clear();
      for (size_t i = 0; i < f.meshes.size(); ++i)
        // Only what stands above the plane throws a shadow onto it.
        if (f.meshes[i].castShadows && f.meshes[i].model[3].y >= h - 0.5f) pick.push_back(i);
      Queue(f, pick, &flat);
    }
    translucentGroups = groups.size();
    std::sort(translucent.begin(), translucent.end(), [&](size_t a, size_t b) {
      return glm::dot(glm::vec3(f.meshes[a].model[3]) - p.eye, viewDir) >
             glm::dot(glm::vec3(f.meshes[b].model[3]) - p.eye, viewDir);
    });
    for (size_t i : translucent) {  // one group each, to keep their order
      const size_t first = instances.size();
      if (AddInstance(f.meshes[i], f.meshes[i].model)) groups.push_back({Upload(*f.meshes[i].mesh), first, 1});
    }
    UploadInstances();

    orthoPass = ortho;
    SetMeshUniforms(mesh, f, p, viewProj, viewDir, ortho);
    if (ortho) SetMeshUniforms(flatMesh, f, p, viewProj, viewDir, ortho);
    glDisable(GL_BLEND);
    // One stencil state for both (a software rasteriser compiles a shader per state): the
    // front layer writes 0, the receivers 1.
    glEnable(GL_STENCIL_TEST);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    DrawGroups(0, receiverGroups, true);
    // A software rasteriser draws nothing until a flush, and the shading and binning of the
    // next layer on this thread take about as long as drawing the last one on its workers:
    // flushed layer by layer, the two overlap.
    if (software) glFlush();
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    DrawGroups(receiverGroups, shadowGroups, true);
    if (software) glFlush();
    if (shadows && translucentGroups > shadowGroups) {
      glUseProgram(shadow);
      glUniformMatrix4fv(shadowViewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
      glUniform4f(shadowColor, 0.05f, 0.05f, 0.12f, 0.22f);
      glEnable(GL_BLEND);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
      glDepthMask(GL_FALSE);
      glDisable(GL_CULL_FACE);
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(-1.0f, -4.0f);
      glStencilFunc(GL_EQUAL, 1, 0xFF);  // on a receiver, once per pixel
      glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
      DrawGroups(shadowGroups, translucentGroups, false);
      glDisable(GL_POLYGON_OFFSET_FILL);
      glEnable(GL_CULL_FACE);
      glDepthMask(GL_TRUE);
    }
    glDisable(GL_STENCIL_TEST);
  }

  // Sprites, back to front within each sorting order, then translucent meshes.
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  if (p.drawSprites && !f.sprites.empty()) {
    static std::vector<std::pair<std::pair<int, float>, size_t>> sorted;
    sorted.clear();
    for (size_t i = 0; i < f.sprites.size(); ++i)
      sorted.push_back({{f.sprites[i].sortingOrder, -glm::dot(f.sprites[i].position - p.eye, viewDir)}, i});
    std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.first < b.first; });
    glUseProgram(sprite);
    glUniformMatrix4fv(spViewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
    glUniform3fv(spRight, 1, glm::value_ptr(p.right));
    glUniform3fv(spUp, 1, glm::value_ptr(p.up));
    glUniform1i(spTex, 0);
    glActiveTexture(GL_TEXTURE0);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(quadVao);
    for (auto& [key, i] : sorted) {
      const SpriteDraw& s = f.sprites[i];
      ++drawCalls;
      SetSprite(s);
      glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    glEnable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
  }
  if (groups.size() > translucentGroups) {
    glDepthMask(GL_FALSE);
    DrawGroups(translucentGroups, groups.size(), true);
    glDepthMask(GL_TRUE);
  }
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
}

void GlRenderer::Impl::PushQuad(UiMode mode, GLuint tex, float x0, float y0, float x1, float y1, float u0, float v0,
                                float u1, float v1, const Rect& shape, const Color& c, float radius, float outline) {
  if (uiRuns.empty() || uiRuns.back().mode != mode || uiRuns.back().tex != tex)
    uiRuns.push_back({mode, tex, uiVerts.size(), 0});
  uiRuns.back().count += 6;
  const glm::vec2 centre = shape.center();
  const float hx = shape.width * 0.5f, hy = shape.height * 0.5f;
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
  if (bytes > uiVboBytes) {
    uiVboBytes = std::max(bytes, uiVboBytes * 2);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(uiVboBytes), nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), uiVerts.data());
  GLuint program = 0, texture = 0;
  for (const UiRun& run : uiRuns) {
    if (ui[run.mode].id != program) glUseProgram(program = ui[run.mode].id);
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

void GlRenderer::Draw(const DrawFrame& f) {
  Impl& m = *impl_;
  if (!m.ready || f.width <= 0 || f.height <= 0) return;
  ++m.frame;
  m.drawCalls = 0;
  m.screenW = f.width;
  m.screenH = f.height;
  glViewport(0, 0, f.width, f.height);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // A first camera that clears the whole screen makes a clear of our own redundant.
  const bool covered = !f.passes.empty() && f.passes[0].clear && f.passes[0].viewport == glm::ivec4(0, 0, f.width, f.height);
  if (!covered) {
    glClearColor(f.clearColor.r, f.clearColor.g, f.clearColor.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  for (const CameraPass& p : f.passes) m.DrawPass(f, p);
  m.DrawUi(f);
  if (m.frame % 300 == 0) m.Evict();
}

bool GlRenderer::ReadPixels(int w, int h, std::vector<uint8_t>& rgba) const {
  if (w <= 0 || h <= 0) return false;
  std::vector<uint8_t> raw(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  if (glGetError() != GL_NO_ERROR) return false;
  rgba.resize(raw.size());
  const size_t row = static_cast<size_t>(w) * 4;
  for (int y = 0; y < h; ++y)
    std::memcpy(&rgba[static_cast<size_t>(h - 1 - y) * row], &raw[static_cast<size_t>(y) * row], row);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return true;
}

}  // namespace engine
