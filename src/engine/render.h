// What the renderer draws: cameras, materials, meshes, mesh and sprite renderers, and one
// directional light. The components hold data and the camera maths; a backend (OpenGL ES 3
// in a window, or the null backend headless) draws them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core.h"
#include "engine/physics.h"

namespace engine {

using Color = glm::vec4;  // RGBA floats

// A material: a colour and how it is lit. Shared between renderers (tiles of one colour
// share one material).
struct Material {
  std::string name;
  Color color{1.0f};
  bool lit = true;          // false: drawn in its flat colour
  float emission = 0.0f;    // adds colour that light does not take away
  Color secondColor{1.0f};  // used by meshes with a second colour region (the tile's arrow)
};
using MaterialRef = std::shared_ptr<Material>;
MaterialRef MakeMaterial(const std::string& name, const Color& color);

// Triangle mesh in object space. `region` tags vertices that take the material's second
// colour (1) instead of its main colour (0).
struct Mesh {
  std::string name;
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<float> region;
  std::vector<uint32_t> indices;
  uint64_t id = 0;  // set by MakeMesh; the backend caches uploads by it
};
using MeshRef = std::shared_ptr<Mesh>;
MeshRef MakeMesh(Mesh mesh);

// Built-in shapes. A flat hexagonal plate or prism with corners on the x axis (pointy in
// x), radius to the corners, height along y from 0 to height.
MeshRef HexPrismMesh(float radius, float height, float bevel = 0.0f);
// A hexagonal prism with a raised arrow on its top face pointing along +z (region 1).
MeshRef HexTileMesh(float radius, float height);
MeshRef QuadMesh(float width, float depth);  // flat on y = 0
MeshRef CubeMesh(float size);

class MeshRenderer : public Component {
 public:
  MeshRef mesh;
  MaterialRef material;
  // A caster throws a translucent shadow along the light onto the top of the receivers (the
  // board's cells); shadows fall only where a receiver shows.
  bool castShadows = false;
  bool receiveShadows = false;
};

// Named pictures of the sprite set, drawn procedurally (engine/sprites.h): "background" (a soft
// light gradient with a faint hexagon pattern; its colour tints it), "hand", "circle", "star",
// "gear", "sound", "music", "vibration", "close", "replay", "check", "arrow", "bulb", "white". An
// unknown name draws as a plain square in the colour and is logged once.
//
// A picture drawn as a camera-facing quad of `size` world units at its transform.
class SpriteRenderer : public Component {
 public:
  std::string sprite;  // a named picture of the UI sprite set, e.g. "background"
  Color color{1.0f};
  glm::vec2 size{1.0f, 1.0f};
  int sortingOrder = 0;
};

class Camera : public Component {
 public:
  bool orthographic = false;
  float orthographicSize = 5.0f;  // half the view's height in world units
  float fieldOfView = 60.0f;      // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000.0f;
  float depth = 0.0f;  // cameras draw in ascending depth
  glm::vec4 rect{0.0f, 0.0f, 1.0f, 1.0f};  // normalised viewport (x, y, w, h)
  bool clearColor = true;   // false: draw over what earlier cameras drew (depth only)
  Color backgroundColor{0.1f, 0.1f, 0.12f, 1.0f};
  bool drawSprites = true;  // sprite renderers
  bool drawMeshes = true;   // mesh renderers

  void OnEnable() override;
  void OnDisable() override;

  float aspect() const;
  glm::mat4 viewMatrix() const;
  glm::mat4 projectionMatrix() const;
  // Screen point in pixels, (0, 0) at the bottom left of the screen.
  Ray ScreenPointToRay(const glm::vec2& screenPoint) const;
  // (0, 0) at the bottom left of the view, (1, 1) at the top right; z is the distance.
  glm::vec3 WorldToViewportPoint(const glm::vec3& world) const;
  glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;

  // Enabled cameras of active objects, in ascending depth (stable).
  static std::vector<Camera*> AllCameras();
};

// The scene's one directional light; when none exists a default light shines down-forward.
class DirectionalLight : public Component {
 public:
  Color color{1.0f};
  float intensity = 1.0f;
  Color ambient{0.45f, 0.45f, 0.5f, 1.0f};
  static DirectionalLight* Current();
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace engine
