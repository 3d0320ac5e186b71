// A per-scene singleton component: registers itself as Instance() when initialised and
// empties the slot when destroyed with its scene. No duplicate check: a second instance in
// the same scene takes over the slot.
#pragma once

#include "engine/core.h"

template <class T>
class InSceneSingleton : public engine::Component {
 public:
  static T* Instance() { return instance_; }

  void Awake() final {
    instance_ = gameObject()->template GetComponent<T>();
    HookReset();
    OnAwake();
  }
  void OnDestroy() final {
    OnBeforeDestroy();
    instance_ = nullptr;  // whichever instance the slot held
  }

 protected:
  virtual void OnAwake() {}
  virtual void OnBeforeDestroy() {}

 private:
  static void HookReset() {
    static bool hooked = false;
    if (hooked) return;
    hooked = true;
    engine::World::Get().AddResetHook([] { instance_ = nullptr; });
  }
  static inline T* instance_ = nullptr;
};
