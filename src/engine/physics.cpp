#include "engine/physics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace engine {
namespace {

struct Bounds {
  glm::vec3 mn, mx;
};

// Colliders in creation order, with their world bounds side by side so a query is one
// linear scan over packed boxes. The bounds are refreshed only when some transform moved.
// One registry per layer: a query on one layer never walks the colliders of another.
// A removed collider leaves a hole that the next query or insertion closes in one pass, so a
// board of thousands of colliders is torn down in linear time.
struct Registry {
  std::vector<BoxCollider*> colliders;
  std::vector<uint64_t> orders;  // colliders[i]'s creation order, kept for holes too
  std::vector<Bounds> bounds;
  size_t holes = 0;
  uint64_t synced_epoch = 0;

  void Compact() {
    if (holes == 0) return;
    size_t out = 0;
    for (size_t i = 0; i < colliders.size(); ++i) {
      if (!colliders[i]) continue;
      colliders[out] = colliders[i];
      orders[out] = orders[i];
      ++out;
    }
    colliders.resize(out);
    orders.resize(out);
    holes = 0;
    synced_epoch = 0;
  }

  void Sync() {
    Compact();
    if (synced_epoch == Transform::changeEpoch() && bounds.size() == colliders.size()) return;
    bounds.resize(colliders.size());
    for (size_t i = 0; i < colliders.size(); ++i) colliders[i]->WorldBounds(bounds[i].mn, bounds[i].mx);
    synced_epoch = Transform::changeEpoch();
  }
};
constexpr int kLayers = 32;
struct Registries {
  std::array<Registry, kLayers> layers;
  uint64_t next_order = 1;
};
Registries& All() {
  static Registries* r = new Registries();
  return *r;
}
Registry& R(int layer) { return All().layers[static_cast<size_t>(layer)]; }

// Calls f(registry) for each layer of the mask, lowest layer first.
template <class F>
void ForLayers(uint32_t mask, F&& f) {
  for (int l = 0; l < kLayers; ++l)
    if (mask & (1u << l)) f(R(l));
}

}  // namespace

void BoxCollider::OnEnable() {
  if (registered_) return;
  if (order_ == 0) order_ = All().next_order++;
  Registry& r = R(layer_);
  r.Compact();
  const auto at = std::lower_bound(r.orders.begin(), r.orders.end(), order_) - r.orders.begin();
  r.colliders.insert(r.colliders.begin() + at, this);
  r.orders.insert(r.orders.begin() + at, order_);
  r.synced_epoch = 0;
  registered_ = true;
}

void BoxCollider::OnDisable() {
  if (!registered_) return;
  Registry& r = R(layer_);
  const auto it = std::lower_bound(r.orders.begin(), r.orders.end(), order_);
  const size_t i = static_cast<size_t>(it - r.orders.begin());
  if (it != r.orders.end() && *it == order_ && r.colliders[i] == this) {
    r.colliders[i] = nullptr;
    ++r.holes;
  }
  r.synced_epoch = 0;
  registered_ = false;
}

void BoxCollider::set_layer(int layer) {
  layer = std::clamp(layer, 0, kLayers - 1);
  if (layer == layer_) return;
  const bool wasRegistered = registered_;
  OnDisable();
  layer_ = layer;
  if (wasRegistered) OnEnable();
}

void BoxCollider::OnDestroy() { OnDisable(); }

void BoxCollider::WorldBounds(glm::vec3& mn, glm::vec3& mx) const {
  const Transform* t = transform();
  if (cached_version_ != t->worldVersion()) {
    const glm::mat4& m = t->localToWorldMatrix();
    // Bounds of the transformed box: centre plus the absolute-axis extents.
    const glm::vec3 c = glm::vec3(m * glm::vec4(center, 1.0f));
    const glm::vec3 h = size * 0.5f;
    glm::vec3 e(0.0f);
    for (int axis = 0; axis < 3; ++axis) {
      const glm::vec3 col = glm::vec3(m[axis]) * h[axis];
      e += glm::abs(col);
    }
    min_ = c - e;
    max_ = c + e;
    cached_version_ = t->worldVersion();
  }
  mn = min_;
  mx = max_;
}

bool Physics::Raycast(const Ray& ray, float maxDistance, RaycastHit& hit, uint32_t layerMask) {
  float best = std::numeric_limits<float>::infinity();
  BoxCollider* found = nullptr;
  const glm::vec3 d = ray.direction;
  ForLayers(layerMask, [&](Registry& r) {
    r.Sync();
    for (size_t i = 0; i < r.colliders.size(); ++i) {
      BoxCollider* c = r.colliders[i];
      const glm::vec3 mn = r.bounds[i].mn, mx = r.bounds[i].mx;
      // Slab test.
      float t0 = 0.0f, t1 = maxDistance;
      bool miss = false;
      for (int a = 0; a < 3 && !miss; ++a) {
        if (std::fabs(d[a]) < 1e-9f) {
          if (ray.origin[a] < mn[a] || ray.origin[a] > mx[a]) miss = true;
          continue;
        }
        float inv = 1.0f / d[a];
        float ta = (mn[a] - ray.origin[a]) * inv;
        float tb = (mx[a] - ray.origin[a]) * inv;
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) miss = true;
      }
      if (!miss && t0 < best) {
        best = t0;
        found = c;
      }
    }
  });
  if (!found) return false;
  hit.collider = found;
  hit.distance = best;
  hit.point = ray.origin + d * best;
  return true;
}

int Physics::OverlapBoxNonAlloc(const glm::vec3& center, const glm::vec3& half, std::vector<BoxCollider*>& out,
                                uint32_t layerMask) {
  out.clear();
  const glm::vec3 qmn = center - half, qmx = center + half;
  // A registry holds exactly the enabled colliders of active objects (OnEnable/OnDisable).
  int layers = 0;
  ForLayers(layerMask, [&](Registry& r) {
    ++layers;
    r.Sync();
    const Bounds* b = r.bounds.data();
    for (size_t i = 0, n = r.bounds.size(); i < n; ++i) {
      if (b[i].mn.x <= qmx.x && b[i].mx.x >= qmn.x && b[i].mn.z <= qmx.z && b[i].mx.z >= qmn.z &&
          b[i].mn.y <= qmx.y && b[i].mx.y >= qmn.y)
        out.push_back(r.colliders[i]);
    }
  });
  // Several layers: back into creation order.
  if (layers > 1)
    std::sort(out.begin(), out.end(), [](const BoxCollider* a, const BoxCollider* b) { return a->order() < b->order(); });
  return static_cast<int>(out.size());
}

std::vector<BoxCollider*> Physics::OverlapBox(const glm::vec3& center, const glm::vec3& half, uint32_t layerMask) {
  std::vector<BoxCollider*> out;
  OverlapBoxNonAlloc(center, half, out, layerMask);
  return out;
}

size_t Physics::ColliderCount() {
  size_t n = 0;
  ForLayers(~0u, [&n](Registry& r) { n += r.colliders.size() - r.holes; });
  return n;
}

}  // namespace engine
