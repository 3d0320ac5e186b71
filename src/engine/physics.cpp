#include "engine/physics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {
namespace {

struct Registry {
  std::vector<BoxCollider*> colliders;  // kept sorted by creation order
  uint64_t next_order = 1;
};
Registry& R() {
  static Registry* r = new Registry();
  return *r;
}

}  // namespace

void BoxCollider::OnEnable() {
  if (registered_) return;
  if (order_ == 0) order_ = R().next_order++;
  auto& v = R().colliders;
  auto it = std::lower_bound(v.begin(), v.end(), order_,
                             [](const BoxCollider* c, uint64_t o) { return c->order() < o; });
  v.insert(it, this);
  registered_ = true;
}

void BoxCollider::OnDisable() {
  if (!registered_) return;
  auto& v = R().colliders;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  registered_ = false;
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

bool Physics::Raycast(const Ray& ray, float maxDistance, RaycastHit& hit) {
  float best = std::numeric_limits<float>::infinity();
  BoxCollider* found = nullptr;
  const glm::vec3 d = ray.direction;
  for (BoxCollider* c : R().colliders) {
    glm::vec3 mn, mx;
    c->WorldBounds(mn, mx);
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
  if (!found) return false;
  hit.collider = found;
  hit.distance = best;
  hit.point = ray.origin + d * best;
  return true;
}

int Physics::OverlapBoxNonAlloc(const glm::vec3& center, const glm::vec3& half, std::vector<BoxCollider*>& out) {
  out.clear();
  const glm::vec3 qmn = center - half, qmx = center + half;
  // The registry holds exactly the enabled colliders of active objects (OnEnable/OnDisable).
  for (BoxCollider* c : R().colliders) {
    glm::vec3 mn, mx;
    c->WorldBounds(mn, mx);
    if (mn.x <= qmx.x && mx.x >= qmn.x && mn.y <= qmx.y && mx.y >= qmn.y && mn.z <= qmx.z && mx.z >= qmn.z)
      out.push_back(c);
  }
  return static_cast<int>(out.size());
}

std::vector<BoxCollider*> Physics::OverlapBox(const glm::vec3& center, const glm::vec3& half) {
  std::vector<BoxCollider*> out;
  OverlapBoxNonAlloc(center, half, out);
  return out;
}

size_t Physics::ColliderCount() { return R().colliders.size(); }

}  // namespace engine
