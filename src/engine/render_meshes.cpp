/*
 * Builds materials and the simple solid shapes the game draws, as shared objects. Each shape
 * function fills a local Mesh with triangles through Quad and Tri, then hands it to MakeMesh,
 * which completes the per-vertex arrays and assigns the id. Vertices are not shared between
 * triangles, so every triangle keeps its own flat normal, and the order of its corners decides
 * which way it faces.
 */
#include <atomic>
#include <cmath>

#include <glm/gtc/constants.hpp>

#include "engine/render.h"

namespace engine {

MaterialRef MakeMaterial(const std::string& name, const Color& color) {
  auto m = std::make_shared<Material>();
  m->name = name;
  m->color = color;
  return m;
}

// Any id already in the argument is overwritten. Ids count up from 1 through an atomic, so meshes
// made on several threads still get different ones.
MeshRef MakeMesh(Mesh mesh) {
  static std::atomic<uint64_t> next{1};
  auto m = std::make_shared<Mesh>(std::move(mesh));
  m->id = next++;
  // Normals and region must run parallel to positions; an array of another length is replaced
  // whole, not padded.
  if (m->normals.size() != m->positions.size()) m->normals.assign(m->positions.size(), glm::vec3(0, 1, 0));
  if (m->region.size() != m->positions.size()) m->region.assign(m->positions.size(), 0.0f);
  return m;
}

namespace {
// Appends a flat-shaded triangle.
void Tri(Mesh& m, glm::vec3 a, glm::vec3 b, glm::vec3 c, float region = 0.0f) {
  glm::vec3 n = glm::normalize(glm::cross(b - a, c - a));
  uint32_t base = static_cast<uint32_t>(m.positions.size());
  for (auto p : {a, b, c}) {
    m.positions.push_back(p);
    m.normals.push_back(n);
    m.region.push_back(region);
  }
  m.indices.insert(m.indices.end(), {base, base + 1, base + 2});
}
// The corners must follow the outline, because the split runs along the diagonal from a to c.
void Quad(Mesh& m, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, float region = 0.0f) {
  Tri(m, a, b, c, region);
  Tri(m, a, c, d, region);
}
glm::vec3 Corner(int i, float r, float y) {
  const float a = glm::radians(60.0f * static_cast<float>(i));
  return {r * std::cos(a), y, r * std::sin(a)};
}
// The base stands at y = 0 and gets no bottom face. A zero bevel skips the slanted ring, whose
// zero-area triangles would have no normal to normalize.
void AddPrism(Mesh& m, float r, float h, float bevel) {
  const float top_r = r - bevel;
  const float side_top = h - bevel;
  for (int i = 0; i < 6; ++i) {
    // Top face fan, counter-clockwise seen from above (+y).
    Tri(m, {0, h, 0}, Corner(i + 1, top_r, h), Corner(i, top_r, h));
    Quad(m, Corner(i, r, 0), Corner(i, r, side_top), Corner(i + 1, r, side_top), Corner(i + 1, r, 0));
    if (bevel > 0.0f)
      Quad(m, Corner(i, r, side_top), Corner(i, top_r, h), Corner(i + 1, top_r, h), Corner(i + 1, r, side_top));
  }
}
}  // namespace

MeshRef HexPrismMesh(float radius, float height, float bevel) {
  Mesh m;
  m.name = "hex_prism";
  AddPrism(m, radius, height, bevel);
  return MakeMesh(std::move(m));
}

MeshRef HexTileMesh(float radius, float height) {
  Mesh m;
  m.name = "hex_tile";
  AddPrism(m, radius, height, radius * 0.08f);
  // The arrow: a shaft and a head lying just above the top face, pointing along +z.
  const float y = height + 0.01f;
  // With radius 1 the tip lies at z = 0.6, inside the bevelled top face, whose edge there is at
  // about 0.8.
  const float s = radius;
  Quad(m, {-0.12f * s, y, -0.45f * s}, {-0.12f * s, y, 0.1f * s}, {0.12f * s, y, 0.1f * s},
       {0.12f * s, y, -0.45f * s}, 1.0f);
  Tri(m, {-0.34f * s, y, 0.08f * s}, {0.0f, y, 0.6f * s}, {0.34f * s, y, 0.08f * s}, 1.0f);
  return MakeMesh(std::move(m));
}

MeshRef QuadMesh(float w, float d) {
  Mesh m;
  m.name = "quad";
  Quad(m, {-w / 2, 0, -d / 2}, {-w / 2, 0, d / 2}, {w / 2, 0, d / 2}, {w / 2, 0, -d / 2});
  return MakeMesh(std::move(m));
}

MeshRef CubeMesh(float s) {
  Mesh m;
  m.name = "cube";
  const float h = s / 2;
  // Corners 0 to 3 lie at z = -h and 4 to 7 at z = +h.
  glm::vec3 p[8] = {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}, {-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}};
  Quad(m, p[0], p[3], p[2], p[1]);
  Quad(m, p[4], p[5], p[6], p[7]);
  Quad(m, p[0], p[4], p[7], p[3]);
  Quad(m, p[1], p[2], p[6], p[5]);
  Quad(m, p[3], p[7], p[6], p[2]);
  Quad(m, p[0], p[1], p[5], p[4]);
  return MakeMesh(std::move(m));
}

}  // namespace engine
