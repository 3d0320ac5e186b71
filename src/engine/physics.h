// Physics queries over box colliders: a ray cast that returns the closest hit within a
// length, and an axis-aligned box overlap that returns every collider it touches.
// Only enabled colliders of active objects count. Results come in a stable order: the
// order in which the colliders were created. Every collider sits on one layer (0 to 31, 0 by
// default); a query looks only at the layers of its mask, the default layer unless told.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core.h"

namespace engine {

struct Ray {
  glm::vec3 origin{0.0f};
  glm::vec3 direction{0.0f, 0.0f, 1.0f};  // normalised by the caster
};

class BoxCollider;

struct RaycastHit {
  BoxCollider* collider = nullptr;
  glm::vec3 point{0.0f};
  float distance = 0.0f;
};

// A box in the object's local space (center and size before the object's scale and rotation).
// Queries use its world axis-aligned bounds, cached until a transform moves: set center and
// size when you make the collider (a template does), not between queries.
class BoxCollider : public Component {
 public:
  glm::vec3 center{0.0f};
  glm::vec3 size{1.0f};

  int layer() const { return layer_; }
  // Moves the collider to another layer (clamped to 0..31); queries see it there at once.
  void set_layer(int layer);

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  // World-space bounds, cached until the transform moves.
  void WorldBounds(glm::vec3& min, glm::vec3& max) const;
  uint64_t order() const { return order_; }

 private:
  mutable uint64_t cached_version_ = 0;
  mutable glm::vec3 min_{0.0f}, max_{0.0f};
  uint64_t order_ = 0;
  int layer_ = 0;
  bool registered_ = false;
};

class Physics {
 public:
  static constexpr uint32_t DefaultLayers = 1u;  // layer 0 only
  static constexpr uint32_t LayerBit(int layer) { return 1u << (layer & 31); }

  // Closest collider hit by the ray within maxDistance; false when none.
  static bool Raycast(const Ray& ray, float maxDistance, RaycastHit& hit, uint32_t layerMask = DefaultLayers);
  // Every collider whose bounds overlap the box, in creation order.
  static std::vector<BoxCollider*> OverlapBox(const glm::vec3& center, const glm::vec3& halfExtents,
                                              uint32_t layerMask = DefaultLayers);
  // Same, into a caller's buffer (no allocation once it has grown); returns the count.
  static int OverlapBoxNonAlloc(const glm::vec3& center, const glm::vec3& halfExtents,
                                std::vector<BoxCollider*>& out, uint32_t layerMask = DefaultLayers);
  static size_t ColliderCount();  // on every layer
};

}  // namespace engine
