/*
 * Runs the life of objects and components: creation, activation, frame updates, destruction and
 * scene changes. Scenes own objects and objects own components, while World keeps raw pointers to
 * awoken components in live_ and drives their hooks from Tick. Destroyed items are marked first
 * and parked in graveyard lists, and FlushGraveyard releases them once the frame's callbacks have
 * returned. Transforms cache world matrices behind a dirty flag that spreads down the hierarchy.
 * State flags are set before the hook they guard, so a hook that calls back into the engine does
 * not run twice.
 */
#include "engine/core.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/due.h"
#include "engine/log.h"

namespace engine {

// Tick sets the times before any Start or Update runs but raises frameCount last, so code inside a
// frame reads the number of frames completed before it.
float Time::deltaTime = 0.0f;
float Time::unscaledDeltaTime = 0.0f;
double Time::time = 0.0;
uint64_t Time::frameCount = 0;

// ---------------------------------------------------------------- Object

Object::Object() : handle_(std::make_shared<ObjectHandle>()) { handle_->object = this; }
// The handle is shared with every Ref, so it can outlive the object; clearing it here also covers
// objects freed without going through a destroy call.
Object::~Object() { handle_->object = nullptr; }

// ---------------------------------------------------------------- Component

Component::~Component() {
  // The counter list holds raw pointers, so a component must leave it before its memory goes, or
  // SkipFrames would read freed memory.
  if (counts_frame_time_) set_countsFrameTime(false);
}

Transform* Component::transform() const { return game_object_ ? game_object_->transform() : nullptr; }

bool Component::isActiveAndEnabled() const {
  // The null test comes before the hierarchy walk because a component has no object until it is
  // attached.
  return enabled_ && !destroyed_ && game_object_ && game_object_->activeInHierarchy();
}

void Component::set_enabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  DrawMark::Raise();  // a renderer or a graphic shows or hides
  // Switching a behaviour off does not end its routines; only switching its object off does.
  if (!awoken_ || destroyed_ || !game_object_->activeInHierarchy()) return;
  // Start runs in the next Tick's start pass; the flag makes HasWorkForNextFrame report it.
  if (on && !started_) World::Get().start_pending_ = true;
  if (on && !enable_called_) {
    // Set before the hook, so an OnEnable that switches its own component off gets the matching
    // OnDisable.
    enable_called_ = true;
    OnEnable();
  } else if (!on && enable_called_) {
    enable_called_ = false;
    OnDisable();
  }
}

void Component::set_countsFrameTime(bool on) {
  if (counts_frame_time_ == on) return;
  counts_frame_time_ = on;
  auto& list = World::Get().frame_time_counters_;
  if (on)
    list.push_back(this);
  else
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// ---------------------------------------------------------------- Euler helpers

glm::quat QuatFromEuler(const glm::vec3& d) {
  const glm::vec3 r = glm::radians(d);
  const glm::quat qx = glm::angleAxis(r.x, glm::vec3(1, 0, 0));
  const glm::quat qy = glm::angleAxis(r.y, glm::vec3(0, 1, 0));
  const glm::quat qz = glm::angleAxis(r.z, glm::vec3(0, 0, 1));
  // The rightmost factor acts first. EulerFromQuat takes apart this same product, so the two must
  // change together.
  return qy * qx * qz;
}

// Brings an angle into 0 to just under 360. fmod keeps the sign, so -450 becomes -90 and then 270;
// values within 0.0005 of a full turn snap to 0, which hides rounding noise such as a tiny
// negative angle.
static float Wrap360(float a) {
  a = std::fmod(a, 360.0f);
  if (a < 0) a += 360.0f;
  if (a >= 359.9995f) a = 0.0f;
  return a;
}

glm::vec3 EulerFromQuat(const glm::quat& q) {
  // Rotation matrix of Ry * Rx * Rz; glm is column-major, so m[c][r].
  const glm::mat3 m = glm::mat3_cast(glm::normalize(q));
  // In this product the element equals -sin(x), so x comes straight from it, while y and z come
  // from ratios in which cos(x) cancels.
  const float m12 = m[2][1];
  float x, y, z;
  if (std::fabs(m12) < 0.99999f) {
    x = std::asin(-m12);
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {
    // Near 90 degrees of pitch cos(x) vanishes, and y and z turn about the same axis. Only their
    // combination can be recovered, so z is fixed at 0 and y carries the whole turn. A pitch of
    // -90 is returned as 270.
    x = m12 < 0 ? glm::half_pi<float>() : -glm::half_pi<float>();
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0.0f;
  }
  return {Wrap360(glm::degrees(x)), Wrap360(glm::degrees(y)), Wrap360(glm::degrees(z))};
}

// ---------------------------------------------------------------- Transform

void Transform::MarkDirty() {
  DrawMark::Raise();
  // A dirty node has only dirty descendants, so the walk stops there.
  if (dirty_) return;
  dirty_ = true;
  // Both counters grow once per clean-to-dirty change; further marks before the matrix is read add
  // nothing, unless a setter clears the flag first.
  ++world_version_;
  ++change_epoch_;
  for (Transform* c : children_) c->MarkDirty();
}

void Transform::SetParent(Transform* parent) {
  if (parent == parent_ || parent == this) return;
  GameObject* go = gameObject();
  // Taken before relinking: the new parent chain may differ in activity, and only a real change
  // between the two readings runs the enable or disable hooks.
  const bool was_active = go->activeInHierarchy();
  if (parent_) {
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  }
  parent_ = parent;
  // The transform becomes the last sibling under its new parent.
  if (parent_) parent_->children_.push_back(this);
  dirty_ = false;  // force the walk
  MarkDirty();
  const bool now_active = go->activeInHierarchy();
  if (go->initialised_ && was_active != now_active) {
    if (now_active) World::Get().Activate(go);
    else World::Get().Deactivate(go);
  }
}

// A root reports 0, whatever its place among the scene's other roots.
int Transform::GetSiblingIndex() const {
  if (!parent_) return 0;
  auto& sib = parent_->children_;
  return static_cast<int>(std::find(sib.begin(), sib.end(), this) - sib.begin());
}

void Transform::set_localPosition(const glm::vec3& p) {
  if (p == local_position_ && !dirty_) return;  // the same place: nothing to redraw or recompute
  local_position_ = p;
  // Clearing the flag gets past MarkDirty's early return, so this node's version grows even if it
  // was already dirty. Descendants that are still dirty stop the walk as usual.
  dirty_ = false;
  MarkDirty();
}
void Transform::set_localRotation(const glm::quat& q) {
  // Normalised before the comparison, so a scaled copy of the current rotation can count as
  // unchanged.
  const glm::quat n = glm::normalize(q);
  if (n == local_rotation_ && !dirty_) return;
  local_rotation_ = n;
  dirty_ = false;
  MarkDirty();
}
glm::vec3 Transform::localEulerAngles() const { return EulerFromQuat(local_rotation_); }
void Transform::set_localEulerAngles(const glm::vec3& d) { set_localRotation(QuatFromEuler(d)); }
void Transform::set_localScale(const glm::vec3& s) {
  if (s == local_scale_ && !dirty_) return;
  local_scale_ = s;
  dirty_ = false;
  MarkDirty();
}

// Rebuilds the matrix on demand. The call to the parent cleans every ancestor first, which keeps
// the rule that a clean node has no dirty ancestor; MarkDirty's early stop depends on it.
const glm::mat4& Transform::localToWorldMatrix() const {
  if (dirty_) {
    // Scale acts first, then rotation, then translation.
    glm::mat4 local = glm::translate(glm::mat4(1.0f), local_position_) * glm::mat4_cast(local_rotation_) *
                      glm::scale(glm::mat4(1.0f), local_scale_);
    world_ = parent_ ? parent_->localToWorldMatrix() * local : local;
    dirty_ = false;
  }
  return world_;
}

glm::vec3 Transform::position() const { return glm::vec3(localToWorldMatrix()[3]); }
void Transform::set_position(const glm::vec3& p) {
  if (!parent_) {
    set_localPosition(p);
    return;
  }
  // Takes the world point into the parent's space: under an unrotated parent at x = 10 with scale
  // 2, world x = 14 becomes local x = 2.
  set_localPosition(glm::vec3(glm::inverse(parent_->localToWorldMatrix()) * glm::vec4(p, 1.0f)));
}
glm::quat Transform::rotation() const {
  // Multiplies the rotations up the chain instead of reading them from the matrix, so scale does
  // not enter the result.
  return parent_ ? parent_->rotation() * local_rotation_ : local_rotation_;
}
void Transform::set_rotation(const glm::quat& q) {
  // Removes the parent's turn: a world yaw of 120 under a parent yawed by 90 is stored as a local
  // yaw of 30.
  set_localRotation(parent_ ? glm::inverse(parent_->rotation()) * q : q);
}
glm::vec3 Transform::eulerAngles() const { return EulerFromQuat(rotation()); }
void Transform::set_eulerAngles(const glm::vec3& d) { set_rotation(QuatFromEuler(d)); }
glm::vec3 Transform::forward() const { return glm::normalize(rotation() * glm::vec3(0, 0, 1)); }
glm::vec3 Transform::up() const { return glm::normalize(rotation() * glm::vec3(0, 1, 0)); }
glm::vec3 Transform::right() const { return glm::normalize(rotation() * glm::vec3(1, 0, 0)); }
void Transform::Translate(const glm::vec3& delta) {
  // The step is turned by the local rotation into the parent's space; with a local yaw of 90, a
  // delta of (0, 0, 1) moves the object along the parent's +x.
  set_localPosition(local_position_ + local_rotation_ * delta);
}

// ---------------------------------------------------------------- GameObject

GameObject::GameObject(Scene* scene, std::string name) : scene_(scene) {
  set_name(std::move(name));
  auto t = std::make_unique<Transform>();
  transform_ = t.get();
  t->game_object_ = this;
  components_.push_back(std::move(t));
}

GameObject::~GameObject() = default;

bool GameObject::activeInHierarchy() const {
  // Ancestors are tested for their switch only, not for destruction. DestroyObjectNow marks a
  // parent before its children, and the children must still read as active there to receive
  // OnDisable.
  if (!active_self_ || destroyed_) return false;
  for (Transform* p = transform_->parent(); p; p = p->parent())
    if (!p->gameObject()->active_self_) return false;
  return true;
}

void GameObject::SetActive(bool active) {
  if (active_self_ == active || destroyed_) return;
  const bool was = activeInHierarchy();
  active_self_ = active;
  DrawMark::Raise();
  const bool now = activeInHierarchy();
  // Nothing more happens when an ancestor is off, since the object's effective state did not
  // change, or before initialisation, when InitialiseObject will read the new switch.
  if (!initialised_ || was == now) return;
  if (now) World::Get().Activate(this);
  else World::Get().Deactivate(this);
}

// Takes ownership. The component is stored before it is initialised, so its Awake can already find
// it through GetComponent; on an inactive or uninitialised object it waits for InitialiseObject or
// Activate.
void GameObject::Attach(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  raw->game_object_ = this;
  raw->set_name(name());
  components_.push_back(std::move(c));
  if (initialised_ && !destroyed_ && activeInHierarchy()) World::Get().InitComponent(raw);
}

// ---------------------------------------------------------------- Scene

Scene::Scene(std::string name, int buildIndex) : name_(std::move(name)), build_index_(buildIndex) {}
Scene::~Scene() = default;

GameObject* Scene::CreateGameObject(const std::string& name, Transform* parent) {
  // A parent's scene wins over the scene this was called on, so a hierarchy stays within one
  // owner.
  Scene* home = parent ? parent->gameObject()->scene() : this;
  auto go = std::unique_ptr<GameObject>(new GameObject(home, name));
  GameObject* raw = go.get();
  home->objects_.push_back(std::move(go));
  // Linked before initialisation, so the activity test that decides on Awake sees the real
  // ancestors.
  if (parent) raw->transform()->SetParent(parent);
  World& w = World::Get();
  if (w.build_depth_ > 0) w.pending_init_.push_back(raw);
  else w.InitialiseObject(raw);
  return raw;
}

std::vector<GameObject*> Scene::rootObjects() const {
  std::vector<GameObject*> out;
  for (auto& o : objects_)
    if (!o->destroyed_ && !o->transform()->parent()) out.push_back(o.get());
  return out;
}

// ---------------------------------------------------------------- World

World& World::Get() {
  static World* w = new World();  // lives for the process; components may outlive statics
  return *w;
}

World::World() : persistent_(std::make_unique<Scene>("DontDestroyOnLoad", -1)) {}

// Registering a known name replaces its builder in place, so its build index and those of the
// others stay the same.
void World::RegisterScene(const std::string& name, SceneBuilder builder) {
  for (auto& e : registry_)
    if (e.name == name) {
      e.builder = std::move(builder);
      return;
    }
  registry_.push_back({name, std::move(builder)});
}

int World::SceneIndexOf(const std::string& name) const {
  for (size_t i = 0; i < registry_.size(); ++i)
    if (registry_[i].name == name) return static_cast<int>(i);
  return -1;
}

void World::LoadScene(const std::string& name) {
  const int i = SceneIndexOf(name);
  if (i < 0) {
    Log::Error("Scene not found: " + name);
    return;
  }
  // Only the index is kept, so the last valid request of a frame wins.
  requested_scene_ = i;
}

void World::LoadScene(int buildIndex) {
  if (buildIndex < 0 || buildIndex >= SceneCount()) {
    Log::ErrorFormat("Scene build index out of range: {0}", buildIndex);
    return;
  }
  requested_scene_ = buildIndex;
}

void World::LoadSceneNow(const std::string& name) {
  const int i = SceneIndexOf(name);
  if (i < 0) {
    Log::Error("Scene not found: " + name);
    return;
  }
  DoSceneLoad(i);
}

// Swaps the active scene at once. The index must be valid; the callers here check it beforehand.
void World::DoSceneLoad(int index) {
  DrawMark::Raise();
  // The old scene goes first: its OnDestroy calls run before the new scene's Awake calls.
  if (active_) {
    // Destroying a root takes its descendants along. Passing false leaves objects_ untouched
    // during this loop, because the scene moves to the graveyard as a whole.
    for (auto& o : active_->objects_)
      if (!o->destroyed_ && !o->transform()->parent()) DestroyObjectNow(o.get(), false);
    graveyard_scenes_.push_back(std::move(active_));
  }
  // The new scene is active before its builder runs, so a template instantiated at the root lands
  // in it.
  active_ = std::make_unique<Scene>(registry_[static_cast<size_t>(index)].name, index);
  BeginBuild();
  registry_[static_cast<size_t>(index)].builder(*active_);
  EndBuild();
}

void World::EndBuild() {
  // Only the outermost build initialises: an Instantiate inside a scene builder takes the depth
  // from 1 to 2 and back, and its objects wait for the scene's own EndBuild.
  if (--build_depth_ > 0) return;
  build_depth_ = 0;
  // Objects are initialised in creation order; an Awake that creates objects initialises
  // them at once, as outside a build.
  std::vector<GameObject*> pending;
  // Swapped out before any Awake runs, so a build started by an Awake fills and handles its own
  // list.
  pending.swap(pending_init_);
  for (GameObject* go : pending)
    if (!go->destroyed_ && !go->initialised_) InitialiseObject(go);
}

void World::InitialiseObject(GameObject* go) {
  // Set before the hooks, so a component added by an Awake goes through Attach's immediate path;
  // this loop then meets it again, and the flags in InitComponent make that second visit harmless.
  go->initialised_ = true;
  if (!go->activeInHierarchy()) return;  // Awake waits for the first activation
  // Index loop: Awake may add components to this object.
  for (size_t i = 0; i < go->components_.size(); ++i) {
    if (go->destroyed_) return;
    Component* c = go->components_[i].get();
    if (!c->destroyed_) InitComponent(c);
  }
}

// Brings a component up to date and can be called repeatedly: Awake runs once in its life,
// OnEnable once per switch-on.
void World::InitComponent(Component* c) {
  DrawMark::Raise();  // something new may show
  if (!c->started_) start_pending_ = true;
  if (!c->awoken_) {
    c->awoken_ = true;
    // Joins the list before Awake, so a component comes ahead of those its Awake creates; Start
    // and Update follow this order.
    live_.push_back(c);
    c->Awake();
  }
  // Awake may have destroyed the component or switched its object off, in which case OnEnable must
  // not run.
  if (c->destroyed_ || !c->game_object_->activeInHierarchy()) return;
  if (c->enabled_ && !c->enable_called_) {
    c->enable_called_ = true;
    c->OnEnable();
  }
}

void World::Activate(GameObject* go) {
  if (go->destroyed_ || !go->activeInHierarchy()) return;
  for (size_t i = 0; i < go->components_.size(); ++i) {
    // Tested again for each component, because the previous hook may have switched the object off.
    if (go->destroyed_ || !go->activeInHierarchy()) return;
    Component* c = go->components_[i].get();
    if (!c->destroyed_) InitComponent(c);
  }
  // Copied because hooks may re-parent or destroy children during the walk. Children not yet
  // initialised are skipped; the pending build reaches them later.
  std::vector<Transform*> kids = go->transform_->children();
  for (Transform* k : kids)
    if (k->gameObject()->initialised_ && k->gameObject()->active_self_) Activate(k->gameObject());
}

void World::Deactivate(GameObject* go) {
  for (size_t i = 0; i < go->components_.size(); ++i) {
    Component* c = go->components_[i].get();
    // A component that has not had Awake has nothing to undo.
    if (c->destroyed_ || !c->awoken_) continue;
    if (c->enable_called_) {
      c->enable_called_ = false;
      c->OnDisable();
    }
    NotifyEnd(c);  // routines end with a switched-off object
  }
  std::vector<Transform*> kids = go->transform_->children();
  // Children with their own switch off were already inactive, so their subtrees need no second
  // notice.
  for (Transform* k : kids)
    if (k->gameObject()->active_self_) Deactivate(k->gameObject());
}

void World::NotifyEnd(Component* c) {
  for (auto& f : end_listeners_) f(c);
}

void World::DestroyComponentNow(Component* c) {
  if (c->destroyed_) return;
  DrawMark::Raise();
  if (dynamic_cast<Transform*>(c)) {
    Log::Error("A transform cannot be destroyed on its own; destroy its object instead");
    return;
  }
  // Marked before the hooks, so a hook that destroys the same component again returns at the top.
  c->destroyed_ = true;
  if (c->awoken_) {
    if (c->enable_called_) {
      c->enable_called_ = false;
      c->OnDisable();
    }
    NotifyEnd(c);
    c->OnDestroy();
    live_dirty_ = true;
    // Replaced by null rather than erased, since Tick may be walking live_ by index;
    // FlushGraveyard closes the gaps.
    std::replace(live_.begin(), live_.end(), c, static_cast<Component*>(nullptr));
  }
  // Comes after the hooks, so a Ref to this component still resolves inside OnDisable and
  // OnDestroy.
  c->MarkDead();
  GameObject* go = c->game_object_;
  auto& comps = go->components_;
  for (size_t i = 0; i < comps.size(); ++i)
    if (comps[i].get() == c) {
      graveyard_components_.push_back(std::move(comps[i]));
      comps.erase(comps.begin() + static_cast<long>(i));
      break;
    }
}

void World::DestroyObjectNow(GameObject* go, bool removeFromScene) {
  if (go->destroyed_) return;
  DrawMark::Raise();
  // Read before the mark below, after which the object reports inactive and its components would
  // miss OnDisable.
  const bool was_active = go->activeInHierarchy();
  go->destroyed_ = true;
  // Children go first, so their OnDestroy runs before the parent's. The copy keeps the walk valid
  // if hooks change the child list.
  std::vector<Transform*> kids = go->transform_->children();
  for (Transform* k : kids) DestroyObjectNow(k->gameObject(), removeFromScene);
  // The children saw this object dying and left the list alone (erasing one by one from a
  // board of thousands of cells is quadratic); drop it whole.
  go->transform_->children_.clear();
  for (auto& cp : go->components_) {
    Component* c = cp.get();
    if (c->destroyed_) continue;
    c->destroyed_ = true;
    if (c->awoken_) {
      if (c->enable_called_ && was_active) {
        c->enable_called_ = false;
        c->OnDisable();
      }
      NotifyEnd(c);
      c->OnDestroy();
      // The pointer stays in live_ for now; loops skip it by its destroyed flag until
      // FlushGraveyard drops it.
      live_dirty_ = true;
    }
    c->MarkDead();
  }
  go->MarkDead();
  Transform* p = go->transform_->parent();
  // Unlinks only from a parent that survives; a dying parent clears its whole list itself.
  if (p && !p->gameObject()->destroyed_) {
    auto& sib = p->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), go->transform_), sib.end());
  }
  if (removeFromScene) {
    auto& objs = go->scene_->objects_;
    // Searched from the back, which finds recently created objects soonest.
    for (size_t i = objs.size(); i-- > 0;)
      if (objs[i].get() == go) {
        graveyard_objects_.push_back(std::move(objs[i]));
        objs.erase(objs.begin() + static_cast<long>(i));
        break;
      }
  }
}

void World::Destroy(Object* obj) {
  if (!obj || !obj->alive()) return;
  if (auto* go = dynamic_cast<GameObject*>(obj)) {
    if (go->destroy_pending_) return;
    go->destroy_pending_ = true;
  }
  // A component may be queued twice; the second entry is ignored because its handle is already
  // empty and its memory lasts until the flush.
  destroy_queue_.push_back(obj);
}

void World::DestroyImmediate(Object* obj) {
  if (!obj || !obj->alive()) return;
  if (auto* go = dynamic_cast<GameObject*>(obj)) DestroyObjectNow(go, true);
  else if (auto* c = dynamic_cast<Component*>(obj)) DestroyComponentNow(c);
}

void World::DontDestroyOnLoad(GameObject* go) {
  if (!go || go->destroyed_) return;
  // Only whole hierarchies persist: move the root and everything below it.
  while (go->transform_->parent()) go = go->transform_->parent()->gameObject();
  Scene* from = go->scene_;
  if (from == persistent_.get()) return;
  std::vector<GameObject*> members;
  std::vector<Transform*> stack{go->transform_};
  // Collects the root and all its descendants with an explicit stack, inactive ones included.
  while (!stack.empty()) {
    Transform* t = stack.back();
    stack.pop_back();
    members.push_back(t->gameObject());
    for (Transform* k : t->children()) stack.push_back(k);
  }
  auto& objs = from->objects_;
  // Walks the old scene's list so moved objects keep their relative order. The index stays put
  // after an erase, because the next object has slid into that place.
  for (size_t i = 0; i < objs.size();) {
    if (std::find(members.begin(), members.end(), objs[i].get()) != members.end()) {
      objs[i]->scene_ = persistent_.get();
      persistent_->objects_.push_back(std::move(objs[i]));
      objs.erase(objs.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

// Advances one frame. Destroys come after updates, routines and tweens, the scene load follows
// them, and memory is released last, when no component hook of this frame is still running.
void World::Tick(float dt) {
  Time::deltaTime = dt;
  Time::unscaledDeltaTime = dt;
  Time::time += dt;

  // Start of every component that has not started yet (also those created by a Start).
  start_pending_ = false;
  // The size is read again on each pass, so components added by a Start are reached in the same
  // pass.
  for (size_t i = 0; i < live_.size(); ++i) {
    Component* c = live_[i];
    // An inactive or disabled component stays unstarted and is tried again in later frames.
    if (!c || c->started_ || !c->isActiveAndEnabled()) continue;
    c->started_ = true;
    c->Start();
  }
  // Update of every started, live component; those created during Update start next frame.
  const size_t n = live_.size();
  // The count is taken before the loop, so components added by an Update wait for the next frame.
  for (size_t i = 0; i < n; ++i) {
    Component* c = live_[i];
    if (!c || !c->started_ || !c->isActiveAndEnabled()) continue;
    c->Update();
  }
  if (routine_step_) routine_step_();
  if (tween_step_) tween_step_();

  // Deferred destroys; an OnDestroy may queue more.
  while (!destroy_queue_.empty()) {
    std::vector<Object*> q;
    // The queue is emptied before the batch runs, so destroys requested by hooks form a new batch
    // for the outer loop.
    q.swap(destroy_queue_);
    for (Object* o : q) DestroyImmediate(o);
  }
  if (requested_scene_ >= 0) {
    const int i = requested_scene_;
    // Cleared before loading, so a request made by the new scene's Awake is kept for the next
    // frame.
    requested_scene_ = -1;
    DoSceneLoad(i);
  }
  FlushGraveyard();
  ++Time::frameCount;
}

// Advances the clock through several frames while updating only the registered counters: 3 frames
// of 0.02 add 0.06 to the time and 3 to frameCount. Starts, routines, tweens, destroys and scene
// loads are not run here.
void World::SkipFrames(uint64_t count, float step) {
  for (uint64_t i = 0; i < count; ++i) {
    Time::deltaTime = step;
    Time::unscaledDeltaTime = step;
    Time::time += step;
    // Index loop: a counter's Update may stop counting.
    for (size_t j = 0; j < frame_time_counters_.size(); ++j) {
      Component* c = frame_time_counters_[j];
      if (c->destroyed_ || !c->started_ || !c->isActiveAndEnabled()) continue;
      c->Update();
    }
    ++Time::frameCount;
  }
}

bool World::HasWorkForNextFrame() const {
  // True while a start, a destroy, a scene load or an initialisation is waiting, which are steps
  // SkipFrames does not carry out.
  return start_pending_ || !destroy_queue_.empty() || requested_scene_ >= 0 || !pending_init_.empty();
}

void World::FlushGraveyard() {
  if (live_dirty_) {
    // live_ is cleaned before the graveyards are emptied, because the second pass reads the
    // destroyed flag of components that are freed below.
    live_.erase(std::remove(live_.begin(), live_.end(), static_cast<Component*>(nullptr)), live_.end());
    // Components of destroyed objects were only marked; drop them from the list too.
    live_.erase(std::remove_if(live_.begin(), live_.end(), [](Component* c) { return c->destroyed_; }),
                live_.end());
    live_dirty_ = false;
  }
  graveyard_components_.clear();
  graveyard_objects_.clear();
  graveyard_scenes_.clear();
}

void World::SendApplicationPause(bool paused) {
  // Components added by a handler are left out of this round; disabled ones are still told.
  const size_t n = live_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = live_[i];
    if (c && !c->destroyed_) c->OnApplicationPause(paused);
  }
}

size_t World::LiveComponentCount() const {
  size_t n = 0;
  for (Component* c : live_) n += (c && !c->destroyed_);
  return n;
}

// Empties the world but keeps registered scenes, listeners, step functions and reset hooks. No
// scene is active afterwards until one is loaded.
void World::Reset() {
  if (active_) {
    for (auto& o : active_->objects_)
      if (!o->destroyed_ && !o->transform()->parent()) DestroyObjectNow(o.get(), false);
    graveyard_scenes_.push_back(std::move(active_));
  }
  for (auto& o : persistent_->objects_)
    if (!o->destroyed_ && !o->transform()->parent()) DestroyObjectNow(o.get(), false);
  graveyard_scenes_.push_back(std::move(persistent_));
  // Replaced at once, so persistentScene() is valid again for the reset hooks.
  persistent_ = std::make_unique<Scene>("DontDestroyOnLoad", -1);
  // Dropped before the flush, as both lists hold raw pointers to objects that are about to be
  // freed.
  destroy_queue_.clear();
  pending_init_.clear();
  build_depth_ = 0;
  requested_scene_ = -1;
  live_dirty_ = true;
  FlushGraveyard();
  live_.clear();
  frame_time_counters_.clear();
  start_pending_ = false;
  // Run once the old objects are gone, so hooks clear their static slots against an empty world.
  for (auto& f : reset_hooks_) f();
  Due::Clear();
  DrawMark::Raise();
  Time::deltaTime = Time::unscaledDeltaTime = 0.0f;
  Time::time = 0.0;
  Time::frameCount = 0;
}

}  // namespace engine
