// The camera passes: clear, lit meshes, shadows, sprites and translucent meshes, then the UI.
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

void GlRenderer::Impl::ClearView(const DrawFrame& f, const CameraPass& p, const glm::mat4& viewProj) {
  glViewport(p.viewport.x, p.viewport.y, p.viewport.z, p.viewport.w);
  // A scissor only for a part of the screen: a clear of the whole drawable without one is a
  // fast clear (a software rasteriser marks its tiles instead of writing every pixel).
  if (p.viewport != glm::ivec4(0, 0, f.width, f.height)) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(p.viewport.x, p.viewport.y, p.viewport.z, p.viewport.w);
  }
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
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
}

GlRenderer::Impl::MeshLayers GlRenderer::Impl::QueueMeshes(const DrawFrame& f, const CameraPass& p,
                                                           const glm::vec3& viewDir) {
  // Opaque meshes front layer first (the tiles hide much of the cells, so their pixels are
  // dropped early), then the receivers, which mark the stencil where they show; then the
  // casters flattened along the light onto the receivers' top; then the translucent meshes
  // back to front.
  MeshLayers layers;
  std::vector<size_t>& translucent = order;
  translucent.clear();
  float shadowY = -1e30f;
  bool anyCaster = false;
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
    if (!receivers) layers.receivers = groups.size();
  }
  layers.shadows = groups.size();
  const glm::vec3 L = f.light.direction;
  layers.castsShadows = layers.shadows > layers.receivers && anyCaster && L.y < -0.05f;
  if (layers.castsShadows) {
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
  layers.translucent = groups.size();
  std::sort(translucent.begin(), translucent.end(), [&](size_t a, size_t b) {
    return glm::dot(glm::vec3(f.meshes[a].model[3]) - p.eye, viewDir) >
           glm::dot(glm::vec3(f.meshes[b].model[3]) - p.eye, viewDir);
  });
  for (size_t i : translucent) {  // one group each, to keep their order
    const size_t first = instances.size();
    if (AddInstance(f.meshes[i], f.meshes[i].model)) groups.push_back({Upload(*f.meshes[i].mesh), first, 1});
  }
  UploadInstances();
  return layers;
}

void GlRenderer::Impl::DrawOpaqueAndShadows(const MeshLayers& layers, const glm::mat4& viewProj) {
  glDisable(GL_BLEND);
  // One stencil state for both (a software rasteriser compiles a shader per state): the
  // front layer writes 0, the receivers 1.
  glEnable(GL_STENCIL_TEST);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  glStencilFunc(GL_ALWAYS, 0, 0xFF);
  DrawGroups(0, layers.receivers, true);
  // A software rasteriser draws nothing until a flush, and the shading and binning of the
  // next layer on this thread take about as long as drawing the last one on its workers:
  // flushed layer by layer, the two overlap.
  if (software) glFlush();
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
  DrawGroups(layers.receivers, layers.shadows, true);
  if (software) glFlush();
  if (layers.castsShadows && layers.translucent > layers.shadows) {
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
    DrawGroups(layers.shadows, layers.translucent, false);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
  }
  glDisable(GL_STENCIL_TEST);
}

void GlRenderer::Impl::DrawSprites(const DrawFrame& f, const CameraPass& p, const glm::mat4& viewProj,
                                   const glm::vec3& viewDir) {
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

// One camera's pass: clear its view, the opaque meshes and the shadows on the receivers, the
// camera-facing sprites, then the translucent meshes.
void GlRenderer::Impl::DrawPass(const DrawFrame& f, const CameraPass& p) {
  const glm::mat4 viewProj = p.projection * p.view;
  const bool ortho = p.camera && p.camera->orthographic;
  const glm::vec3 viewDir = glm::normalize(glm::cross(p.up, p.right));  // the camera's forward
  ClearView(f, p, viewProj);

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CW);  // the engine's meshes wind clockwise seen from outside (left-handed world)

  instances.clear();
  groups.clear();
  MeshLayers layers;
  if (p.drawMeshes && !f.meshes.empty()) {
    layers = QueueMeshes(f, p, viewDir);
    orthoPass = ortho;
    SetMeshUniforms(mesh, f, p, viewProj, viewDir, ortho);
    if (ortho) SetMeshUniforms(flatMesh, f, p, viewProj, viewDir, ortho);
    DrawOpaqueAndShadows(layers, viewProj);
  }

  // Sprites, back to front within each sorting order, then translucent meshes.
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  if (p.drawSprites && !f.sprites.empty()) DrawSprites(f, p, viewProj, viewDir);
  if (groups.size() > layers.translucent) {
    glDepthMask(GL_FALSE);
    DrawGroups(layers.translucent, groups.size(), true);
    glDepthMask(GL_TRUE);
  }
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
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

}  // namespace engine
