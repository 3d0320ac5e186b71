/*
 * Lists switched-on cameras and directional lights as their enable hooks run, and maps points
 * between world, viewport and screen. Both directions share viewMatrix and projectionMatrix, so
 * picking and projecting agree. The rect holds x, y, width and height as fractions of the screen.
 */
#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/render.h"
#include "engine/screen.h"

namespace engine {
namespace {
// Allocated once and not deleted, so an OnDisable that runs during process exit still finds a
// valid list.
std::vector<Camera*>& Cameras() {
  static auto* v = new std::vector<Camera*>();
  return *v;
}
std::vector<DirectionalLight*>& Lights() {
  static auto* v = new std::vector<DirectionalLight*>();
  return *v;
}
}  // namespace

void Camera::OnEnable() { Cameras().push_back(this); }
void Camera::OnDisable() {
  auto& v = Cameras();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

std::vector<Camera*> Camera::AllCameras() {
  std::vector<Camera*> out;
  for (Camera* c : Cameras())
    if (c->isActiveAndEnabled()) out.push_back(c);
  // The stable sort keeps cameras of equal depth in the order they were enabled.
  std::stable_sort(out.begin(), out.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
  return out;
}

float Camera::aspect() const {
  // On an 800 by 600 screen, a rect half as wide and full height gives 400 / 600, about 0.67.
  const float w = static_cast<float>(std::max(1, Screen::width)) * rect.z;
  const float h = static_cast<float>(std::max(1, Screen::height)) * rect.w;
  return w / std::max(1e-6f, h);
}

glm::mat4 Camera::viewMatrix() const {
  // The camera looks along its +z; the view space of GL looks along -z, so flip z.
  const glm::mat4& m = transform()->localToWorldMatrix();
  glm::mat4 noScale(1.0f);
  noScale = glm::translate(glm::mat4(1.0f), transform()->position()) * glm::mat4_cast(transform()->rotation());
  (void)m;
  // Built from position and rotation alone, so the camera's own scale does not distort the view; a
  // point 5 units ahead ends at z = -5.
  return glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) * glm::inverse(noScale);
}

glm::mat4 Camera::projectionMatrix() const {
  const float a = aspect();
  if (orthographic) {
    const float h = orthographicSize;
    return glm::ortho(-h * a, h * a, -h, h, nearClipPlane, farClipPlane);
  }
  return glm::perspective(glm::radians(fieldOfView), a, nearClipPlane, farClipPlane);
}

Ray Camera::ScreenPointToRay(const glm::vec2& sp) const {
  // With width 800, rect.x 0.5 and rect.z 0.5, pixel 600 gives (0.75 - 0.5) / 0.5 = 0.5, the
  // middle of the viewport.
  const float vx = (sp.x / static_cast<float>(std::max(1, Screen::width)) - rect.x) / rect.z;
  const float vy = (sp.y / static_cast<float>(std::max(1, Screen::height)) - rect.y) / rect.w;
  const glm::vec2 ndc(vx * 2.0f - 1.0f, vy * 2.0f - 1.0f);
  const glm::mat4 inv = glm::inverse(projectionMatrix() * viewMatrix());
  glm::vec4 n = inv * glm::vec4(ndc, -1.0f, 1.0f);
  glm::vec4 f = inv * glm::vec4(ndc, 1.0f, 1.0f);
  n /= n.w;
  f /= f.w;
  Ray r;
  // The ray starts on the near plane, not at the camera's position.
  r.origin = glm::vec3(n);
  r.direction = glm::normalize(glm::vec3(f - n));
  return r;
}

glm::vec3 Camera::WorldToViewportPoint(const glm::vec3& w) const {
  const glm::vec4 view = viewMatrix() * glm::vec4(w, 1.0f);
  glm::vec4 clip = projectionMatrix() * view;
  if (std::fabs(clip.w) < 1e-9f) clip.w = 1e-9f;
  const glm::vec3 ndc = glm::vec3(clip) / clip.w;
  // View space looks along -z, so the negated z is the depth in front of the camera, and negative
  // behind it.
  return {(ndc.x + 1.0f) * 0.5f, (ndc.y + 1.0f) * 0.5f, -view.z};
}

glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& w) const {
  const glm::vec3 v = WorldToViewportPoint(w);
  return {(rect.x + v.x * rect.z) * static_cast<float>(Screen::width),
          (rect.y + v.y * rect.w) * static_cast<float>(Screen::height), v.z};
}

DirectionalLight* DirectionalLight::Current() {
  for (DirectionalLight* l : Lights())
    if (l->isActiveAndEnabled()) return l;
  return nullptr;
}
void DirectionalLight::OnEnable() { Lights().push_back(this); }
void DirectionalLight::OnDisable() {
  auto& v = Lights();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

}  // namespace engine
