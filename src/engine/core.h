// The component engine: objects, components, transforms, scenes and the frame clock.
//
// Lifecycle, in the order it happens:
//   1. An object is created inside a scene build or a template instantiation; its
//      components are added and their fields set. Nothing runs yet.
//   2. When the build ends the objects are initialised in hierarchy order: every component
//      of an object that is active in the hierarchy gets Awake(), then OnEnable().
//      Components of objects that start switched off get Awake() at their first activation.
//      A component added to a live, active object outside a build is initialised at once.
//   3. Start() runs before a component's first Update(), at the start of the update phase.
//   4. Update() runs every frame while the component's object is active in the hierarchy.
//   5. SetActive(false) calls OnDisable() and ends the object's frame routines;
//      SetActive(true) calls OnEnable() (and Awake() if it never ran).
//   6. Destroy() marks the object and destroys it at the end of the frame; DestroyImmediate()
//      destroys it now. Destruction calls OnDisable() (if enabled) and OnDestroy(); every
//      Ref<T> to it reads empty from then on. Memory is released at the end of the frame so a
//      routine or callback that destroyed its own object can finish its step safely.
//   7. LoadScene() is carried out at the end of the frame: the old scene's objects are
//      destroyed (OnDestroy runs) before the new scene is built and initialised. Objects
//      marked with DontDestroyOnLoad survive.
//
// One frame: input -> Update of every live component -> routines that are due -> tweens ->
// deferred destroys -> scene load if one was requested -> render (only when the picture can
// have changed: see DrawMark).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine {

class GameObject;
class Component;
class Transform;
class Scene;

// Shared liveness record of one object; a Ref<T> holds it to know whether its object lives.
struct ObjectHandle {
  void* object = nullptr;  // cleared when the object is destroyed
};

// Drawing follows change, not the clock: the engine's setters that change what is drawn (a
// transform, an object switched on or off, created or destroyed, a tween step, input, the
// window's resize or expose) raise this one mark; the loop draws when it is up and clears it
// (engine/frame_loop.h ShouldDraw, which also catches drawn fields written directly). The game never
// raises it itself.
class DrawMark {
 public:
  static void Raise() { raised_ = true; }
  static bool raised() { return raised_; }
  static void Clear() { raised_ = false; }

 private:
  static inline bool raised_ = true;  // nothing is on the screen yet
};

// Base of GameObject and Component: a name and a liveness record.
class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const std::string& name() const { return name_; }
  void set_name(std::string n) { name_ = std::move(n); }
  // False once the object has been destroyed (immediately or at the end of its frame).
  bool alive() const { return handle_->object != nullptr; }
  const std::shared_ptr<ObjectHandle>& handle() const { return handle_; }

 protected:
  void MarkDead() { handle_->object = nullptr; }

 private:
  std::string name_;
  std::shared_ptr<ObjectHandle> handle_;
};

// A weak reference that reads as empty once its object is destroyed.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) {  // NOLINT: implicit on purpose, Ref<T> r = component;
    if (object) {
      handle_ = static_cast<const Object*>(object)->handle();
      ptr_ = object;
    }
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.get())) {}

  T* get() const { return (handle_ && handle_->object) ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  // True when a reference was set, even if its object has died since (a plain reference test).
  bool assigned() const { return handle_ != nullptr; }
  void reset() { handle_.reset(); ptr_ = nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* o) const { return get() == o; }

 private:
  std::shared_ptr<ObjectHandle> handle_;
  T* ptr_ = nullptr;
};

// Base of every behaviour. Override the lifecycle hooks you need.
class Component : public Object {
 public:
  ~Component() override;

  GameObject* gameObject() const { return game_object_; }
  Transform* transform() const;

  // A behaviour's own switch; a disabled component gets no Update.
  bool enabled() const { return enabled_; }
  void set_enabled(bool on);
  // Enabled, its object active in the hierarchy, and not destroyed.
  bool isActiveAndEnabled() const;

  template <class T> T* GetComponent() const;
  template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = true) const;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool paused) {}

 private:
  friend class GameObject;
  friend class World;
  GameObject* game_object_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enable_called_ = false;  // OnEnable ran without a matching OnDisable
  bool destroyed_ = false;
};

// Position, rotation and scale in a parent-child hierarchy. Every GameObject has one.
class Transform : public Component {
 public:
  Transform* parent() const { return parent_; }
  // Re-parent; keeps the local values (what a template instantiated under a parent expects).
  void SetParent(Transform* parent);
  const std::vector<Transform*>& children() const { return children_; }
  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int i) const { return children_.at(static_cast<size_t>(i)); }
  int GetSiblingIndex() const;

  glm::vec3 localPosition() const { return local_position_; }
  void set_localPosition(const glm::vec3& p);
  glm::quat localRotation() const { return local_rotation_; }
  void set_localRotation(const glm::quat& q);
  // Euler angles in degrees, applied Z, then X, then Y (yaw last), as a component engine does.
  glm::vec3 localEulerAngles() const;
  void set_localEulerAngles(const glm::vec3& degrees);
  glm::vec3 localScale() const { return local_scale_; }
  void set_localScale(const glm::vec3& s);

  glm::vec3 position() const;
  void set_position(const glm::vec3& p);
  glm::quat rotation() const;
  void set_rotation(const glm::quat& q);
  glm::vec3 eulerAngles() const;
  void set_eulerAngles(const glm::vec3& degrees);

  glm::vec3 forward() const;  // world +Z of the object
  glm::vec3 up() const;
  glm::vec3 right() const;
  // Move along the object's own axes (self space), as a transform's Translate does by default.
  void Translate(const glm::vec3& delta);

  const glm::mat4& localToWorldMatrix() const;
  // Grows whenever this transform's world matrix may have changed; caches compare it.
  uint64_t worldVersion() const { return world_version_; }
  // Grows whenever any transform's world matrix may have changed (physics skips its
  // bounds refresh while it stands still).
  static uint64_t changeEpoch() { return change_epoch_; }

 private:
  friend class GameObject;
  friend class World;
  void MarkDirty();
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  glm::vec3 local_position_{0.0f};
  glm::quat local_rotation_{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 local_scale_{1.0f};
  mutable glm::mat4 world_{1.0f};
  mutable bool dirty_ = true;
  uint64_t world_version_ = 1;
  static inline uint64_t change_epoch_ = 1;
};

// Euler helpers shared by transforms and tweens (degrees, Z-X-Y order).
glm::quat QuatFromEuler(const glm::vec3& degrees);
glm::vec3 EulerFromQuat(const glm::quat& q);

// A node of a scene: a name, an active switch, a transform and components.
class GameObject : public Object {
 public:
  ~GameObject() override;

  Transform* transform() const { return transform_; }
  Scene* scene() const { return scene_; }

  bool activeSelf() const { return active_self_; }
  bool activeInHierarchy() const;
  void SetActive(bool active);

  // Adds a component; it is initialised at once when the object is live and active.
  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent<T>: T must derive from engine::Component");
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    Attach(std::move(c));
    return raw;
  }

  template <class T> T* GetComponent() const {
    for (auto& c : components_)
      if (!c->destroyed_)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T> std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (!c->destroyed_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  // Depth first, this object first, children in sibling order.
  template <class T> T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (Transform* child : transform_->children())
      if (auto* t = child->gameObject()->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = true) const {
    std::vector<T*> out;
    CollectInChildren<T>(out, includeInactive);
    return out;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

 private:
  friend class Scene;
  friend class World;
  friend class Transform;
  GameObject(Scene* scene, std::string name);
  void Attach(std::unique_ptr<Component> c);
  template <class T> void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return;
    for (auto& c : components_)
      if (!c->destroyed_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    for (Transform* child : transform_->children())
      child->gameObject()->CollectInChildren<T>(out, includeInactive);
  }

  Scene* scene_;
  Transform* transform_ = nullptr;
  std::vector<std::unique_ptr<Component>> components_;
  bool active_self_ = true;
  bool initialised_ = false;
  bool destroy_pending_ = false;
  bool destroyed_ = false;
};

template <class T> T* Component::GetComponent() const { return game_object_->GetComponent<T>(); }
template <class T> T* Component::GetComponentInChildren(bool inc) const {
  return game_object_->GetComponentInChildren<T>(inc);
}
template <class T> std::vector<T*> Component::GetComponentsInChildren(bool inc) const {
  return game_object_->GetComponentsInChildren<T>(inc);
}

// A loaded scene: it owns its objects. The persistent objects live in a scene of their own.
class Scene {
 public:
  explicit Scene(std::string name, int buildIndex);
  ~Scene();
  const std::string& name() const { return name_; }
  int buildIndex() const { return build_index_; }

  // Creates an object at the root or under a parent. Inside a build it is initialised when
  // the build ends; otherwise at once.
  GameObject* CreateGameObject(const std::string& name, Transform* parent = nullptr);
  std::vector<GameObject*> rootObjects() const;
  size_t objectCount() const { return objects_.size(); }

 private:
  friend class World;
  friend class GameObject;
  std::string name_;
  int build_index_;
  std::vector<std::unique_ptr<GameObject>> objects_;
};

// A template of an object hierarchy: a build function that creates the objects under a
// parent (or at the root when parent is null) and returns the root's component T.
template <class T>
class Prefab {
 public:
  using Builder = std::function<T*(Scene& scene, Transform* parent)>;
  Prefab() = default;
  explicit Prefab(Builder b) : build_(std::move(b)) {}
  explicit operator bool() const { return static_cast<bool>(build_); }
  T* Build(Scene& scene, Transform* parent) const { return build_(scene, parent); }

 private:
  Builder build_;
};

// Builds a scene's objects; registered with the scene manager under a name and build index.
using SceneBuilder = std::function<void(Scene& scene)>;

// The frame clock, in game time.
struct Time {
  static float deltaTime;          // length of the last frame, seconds
  static float unscaledDeltaTime;  // same; kept for readers that ask for it
  static double time;              // game time since start, seconds
  static uint64_t frameCount;      // frames completed
};

// The whole object world: scenes, the persistent objects, the lifecycle calls and the
// deferred destroy queue. One per process; reached through World::Get().
class World {
 public:
  static World& Get();

  // Scene registry and loading.
  void RegisterScene(const std::string& name, SceneBuilder builder);
  int SceneCount() const { return static_cast<int>(registry_.size()); }
  int SceneIndexOf(const std::string& name) const;  // -1 when unknown
  // Requests a load; it happens at the end of the current frame (or at the next frame when
  // called outside one). Unknown scenes are logged and ignored.
  void LoadScene(const std::string& name);
  void LoadScene(int buildIndex);
  // Loads at once, outside the frame loop (start-up and tests).
  void LoadSceneNow(const std::string& name);
  Scene* activeScene() const { return active_.get(); }
  Scene* persistentScene() const { return persistent_.get(); }

  // Object lifetime.
  void Destroy(Object* obj);           // end of frame
  void DestroyImmediate(Object* obj);  // now
  void DontDestroyOnLoad(GameObject* go);
  // Instantiates a template under a parent (or at the root of the active scene).
  template <class T> T* Instantiate(const Prefab<T>& prefab, Transform* parent = nullptr) {
    BeginBuild();
    Scene* s = parent ? parent->gameObject()->scene() : active_.get();
    T* root = prefab.Build(*s, parent);
    EndBuild();
    return root;
  }
  void BeginBuild() { ++build_depth_; }
  void EndBuild();

  // One frame of game logic with the given step: Update, routines, tweens, deferred
  // destroys, scene load. Input before and render after are the loop's business.
  void Tick(float dt);
  // Sends OnApplicationPause to every live component.
  void SendApplicationPause(bool paused);
  // Destroys every scene and persistent object and runs the reset hooks (end of run, or
  // between tests, where static slots such as singletons must start empty again).
  void Reset();
  void AddResetHook(std::function<void()> f) { reset_hooks_.push_back(std::move(f)); }

  // Hooks for the routine and tween schedulers, run in Tick in this order after Update.
  void SetRoutineStep(std::function<void()> f) { routine_step_ = std::move(f); }
  void SetTweenStep(std::function<void()> f) { tween_step_ = std::move(f); }
  // Called for every component that is destroyed or disabled (routines end with it).
  void AddComponentEndListener(std::function<void(Component*)> f) { end_listeners_.push_back(std::move(f)); }

  size_t LiveComponentCount() const;

 private:
  friend class GameObject;
  friend class Scene;
  friend class Transform;
  World();
  void InitialiseObject(GameObject* go);  // Awake/OnEnable of an object that became live
  void Activate(GameObject* go);          // hierarchy became active
  void Deactivate(GameObject* go);        // hierarchy became inactive
  void InitComponent(Component* c);
  void DestroyObjectNow(GameObject* go, bool removeFromScene);
  void DestroyComponentNow(Component* c);
  void NotifyEnd(Component* c);
  void DoSceneLoad(int index);
  void FlushGraveyard();

  struct Entry {
    std::string name;
    SceneBuilder builder;
  };
  std::vector<Entry> registry_;
  std::unique_ptr<Scene> active_;
  std::unique_ptr<Scene> persistent_;
  std::vector<Component*> live_;  // every initialised component, in initialisation order
  std::vector<GameObject*> pending_init_;
  std::vector<Object*> destroy_queue_;
  std::vector<std::unique_ptr<GameObject>> graveyard_objects_;
  std::vector<std::unique_ptr<Component>> graveyard_components_;
  int build_depth_ = 0;
  int requested_scene_ = -1;
  bool live_dirty_ = false;
  std::function<void()> routine_step_;
  std::function<void()> tween_step_;
  std::vector<std::function<void(Component*)>> end_listeners_;
  std::vector<std::function<void()>> reset_hooks_;
  std::vector<std::unique_ptr<Scene>> graveyard_scenes_;
};

// Short forms, as game code reads them.
inline void Destroy(Object* o) { World::Get().Destroy(o); }
inline void DestroyImmediate(Object* o) { World::Get().DestroyImmediate(o); }
inline void DontDestroyOnLoad(GameObject* go) { World::Get().DontDestroyOnLoad(go); }
template <class T> T* Instantiate(const Prefab<T>& p, Transform* parent = nullptr) {
  return World::Get().Instantiate(p, parent);
}

}  // namespace engine
