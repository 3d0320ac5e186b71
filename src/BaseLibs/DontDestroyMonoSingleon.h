// A persistent singleton component: the first instance registers itself as Instance() and
// persists across scene loads; any later instance destroys its whole object at once, before
// its OnAwake runs. Each closed type T has its own slot, never cleared while the game runs.
#pragma once

#include "engine/core.h"

namespace BaseLibs {

template <class T>
class DontDestroyMonoSingleon : public engine::Component {
 public:
  static T* Instance() { return instance_; }

  // Derived classes set themselves up in OnAwake, not in Awake.
  void Awake() final {
    // A plain reference test: a registered instance counts even if its object died since.
    if (instance_ != nullptr) {
      engine::DestroyImmediate(gameObject());
      return;
    }
    instance_ = gameObject()->template GetComponent<T>();
    HookReset();
    OnAwake();
    engine::DontDestroyOnLoad(gameObject());
  }

 protected:
  virtual void OnAwake() {}

 private:
  static void HookReset() {
    // Tests start each case from an empty world; the slot must start empty too.
    static bool hooked = false;
    if (hooked) return;
    hooked = true;
    engine::World::Get().AddResetHook([] { instance_ = nullptr; });
  }
  static inline T* instance_ = nullptr;
};

}  // namespace BaseLibs
