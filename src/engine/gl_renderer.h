// The OpenGL ES 3 backend: draws a DrawFrame (engine/render_list.h) into the current context.
// Per camera pass: clear (colour or depth only) in its viewport, then the lit meshes, the
// shadows of the casters on the receivers, the camera-facing sprites and the translucent
// meshes. After every pass the UI: shapes with soft edges, sprites and text, in list order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/render_list.h"

namespace engine {

class GlRenderer : public Renderer {
 public:
  GlRenderer();
  ~GlRenderer() override;
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  // Compiles the shaders and makes the buffers; needs a current OpenGL ES 3 context.
  // False with a one-line reason on failure.
  bool Init(std::string* error);
  // Frees every GL object; call while the context is still current.
  void Shutdown();
  // After the context was lost its objects are gone with it: drops them without a GL call.
  // Init then builds everything again (meshes, sprites and glyphs from their sources).
  void Forget();

  void Draw(const DrawFrame& frame) override;

  // The drawable's pixels as RGBA, top row first, alpha forced opaque.
  bool ReadPixels(int width, int height, std::vector<uint8_t>& rgba) const;

  // Draw calls of the last frame (the benchmarks report it).
  int lastDrawCalls() const;

  // Whether the current context draws on the CPU (Mesa's llvmpipe or softpipe, SwiftShader,
  // ...), where every sample and every pixel is work for the processor.
  static bool SoftwareRasteriser();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
