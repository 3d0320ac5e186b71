// The OpenGL ES renderer's insides, shared by its parts: the device (gl_device.cpp: programs,
// buffers, the mesh and texture caches, read-back), the camera passes (gl_passes.cpp) and the
// UI batcher (gl_ui.cpp); the GLSL is gl_shaders.cpp. Internal: gl_renderer.h is the face.
#pragma once

#include <GLES3/gl3.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/gl_renderer.h"
#include "engine/render_list.h"
#include "engine/text.h"

namespace engine {
namespace gl {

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

}  // namespace gl

struct GlRenderer::Impl {
  bool ready = false;
  bool software = false;  // a rasteriser on the CPU
  gl::MeshProgram mesh;
  gl::MeshProgram flatMesh;  // lit per vertex: flat faces through an orthographic camera
  bool orthoPass = false;
  GLuint shadow = 0;
  GLint shadowViewProj = -1, shadowColor = -1;
  GLuint instanceVbo = 0;
  size_t instanceVboBytes = 0;
  std::vector<gl::Instance> instances;
  struct Group {
    gl::GpuMesh* mesh;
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
  std::unordered_map<uint64_t, gl::GpuMesh> meshes;
  std::unordered_map<std::string, GLuint> spriteTex;
  std::set<std::string, std::less<>> unknownSprites;
  std::set<std::string, std::less<>> opaqueSprites;  // every pixel fully opaque
  uint64_t frame = 0;
  int drawCalls = 0;
  int screenW = 0, screenH = 0;

  std::vector<gl::UiVertex> uiVerts;
  std::vector<PlacedGlyph> glyphs;
  std::vector<size_t> order;
  std::vector<size_t> pick;

  gl::GpuMesh* Upload(const Mesh& m);
  GLuint SpriteTexture(std::string_view name);
  // One camera's pass, in its steps.
  void DrawPass(const DrawFrame& f, const CameraPass& p);
  void ClearView(const DrawFrame& f, const CameraPass& p, const glm::mat4& viewProj);
  // Where each layer's groups begin: [0, receivers) the front layer, then the shadow receivers,
  // the flattened casters from `shadows`, the translucent meshes from `translucent`.
  struct MeshLayers {
    size_t receivers = 0, shadows = 0, translucent = 0;
    bool castsShadows = false;
  };
  MeshLayers QueueMeshes(const DrawFrame& f, const CameraPass& p, const glm::vec3& viewDir);
  void DrawOpaqueAndShadows(const MeshLayers& layers, const glm::mat4& viewProj);
  void DrawSprites(const DrawFrame& f, const CameraPass& p, const glm::mat4& viewProj, const glm::vec3& viewDir);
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
  void SetMeshUniforms(const gl::MeshProgram& prog, const DrawFrame& f, const CameraPass& p, const glm::mat4& viewProj,
                       const glm::vec3& viewDir, bool ortho);
  void DrawUi(const DrawFrame& f);
  void FlushUi();
  void PushQuad(UiMode mode, GLuint tex, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                const Rect& shape, const Color& c, float radius, float outline);
  void Evict();
};

}  // namespace engine
