// One frame as the renderer sees it: the camera passes with the meshes and sprites they draw,
// and the UI as a flat list of shapes, pictures and texts in drawing order, in screen pixels
// (origin bottom-left). Built from the live objects without any graphics API, so the null
// renderer, the tests and the OpenGL ES backend read the same description.
#pragma once

#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "engine/render.h"
#include "engine/ui.h"

namespace engine {

struct MeshDraw {
  const Mesh* mesh = nullptr;
  const Material* material = nullptr;
  glm::mat4 model{1.0f};
  bool castShadows = false;
  bool receiveShadows = false;
};

struct SpriteDraw {
  std::string_view sprite;
  Color color{1.0f};
  glm::vec3 position{0.0f};
  glm::vec2 size{1.0f};
  int sortingOrder = 0;
};

struct CameraPass {
  const Camera* camera = nullptr;
  glm::ivec4 viewport{0};  // x, y, width, height in pixels
  bool clear = true;
  Color background{0.0f};
  bool drawMeshes = true;
  bool drawSprites = true;
  glm::mat4 view{1.0f};
  glm::mat4 projection{1.0f};
  glm::vec3 eye{0.0f};
  glm::vec3 right{1, 0, 0};  // camera axes in world space, for camera-facing sprites
  glm::vec3 up{0, 1, 0};
};

enum class UiKind { Shape, Sprite, Text };

struct UiDraw {
  UiKind kind = UiKind::Shape;
  Rect rect;  // screen pixels
  Color color{1.0f};  // alpha already multiplied by every CanvasGroup above
  ImageShape shape = ImageShape::Rect;
  float radius = 0.0f;   // pixels
  float outline = 0.0f;  // pixels; 0: filled
  std::string_view sprite;
  std::string_view text;
  float fontPx = 0.0f;
  TextAlign align = TextAlign::Center;
  bool bold = true;
};

struct LightInfo {
  glm::vec3 direction{0.0f, -1.0f, 0.0f};  // the way the light travels
  glm::vec3 color{1.0f};
  glm::vec3 ambient{0.45f, 0.45f, 0.5f};
};

struct DrawFrame {
  int width = 0;
  int height = 0;
  Color clearColor{0.08f, 0.08f, 0.1f, 1.0f};  // shown where no camera clears
  LightInfo light;
  std::vector<CameraPass> passes;  // ascending camera depth
  std::vector<MeshDraw> meshes;    // every visible mesh renderer
  std::vector<SpriteDraw> sprites;
  std::vector<UiDraw> ui;  // in drawing order
  void Clear();
};

// The light the scene's DirectionalLight gives, or the default light (down and away from a
// viewer at -z, a little from the left) when there is none.
LightInfo CurrentLight();

// Describes the current frame of the live world for a drawable of width x height pixels.
// Reuses `out`'s storage, so a frame allocates nothing once the lists have grown.
void BuildDrawFrame(int width, int height, DrawFrame& out);

// Everything the picture of `frame` depends on, by value (the materials' colours, the texts,
// the meshes by id), in `out`: two frames with equal keys draw the same pixels, so a frame
// whose key equals the last drawn one need not be drawn. Reuses `out`'s storage.
void PictureKey(const DrawFrame& frame, std::vector<uint8_t>& out);

// Something that draws frames: the OpenGL ES backend, or the null renderer.
class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void Draw(const DrawFrame& frame) = 0;
};

// Draws nothing; keeps the last frame's counts (headless runs and tests).
class NullRenderer : public Renderer {
 public:
  void Draw(const DrawFrame& frame) override;
  size_t frames = 0;
  size_t lastMeshes = 0;
  size_t lastSprites = 0;
  size_t lastUi = 0;
  size_t lastPasses = 0;
};

}  // namespace engine
