// Tweens: values that move over game time with an easing, bound to their target's lifetime.
//
//   tween::Scale(transform(), glm::vec3(0), 0.5f).OnComplete([this] { ... });
//   Sequence s = tween::NewSequence(this);
//   s.Append(tween::Float(group, getAlpha, setAlpha, 1.0f, 0.3f)).AppendInterval(0.15f)
//    .AppendCallback([this] { ... });
//
// - Every tween starts playing at once. Its start value is read at its first update, which
//   happens in the tween phase of the frame it was made in; each update adds the frame's time.
// - The default easing is OutQuad; Back and Elastic use the overshoot / amplitude 1.70158.
// - A tween whose target (its link) has been destroyed ends quietly: no update, no completion.
// - Kill() stops a tween without completing it; Kill(true) jumps to the end and completes it.
// - A tween appended to a sequence is played by the sequence from then on.
#pragma once

#include <functional>
#include <memory>

#include <glm/glm.hpp>

#include "engine/core.h"

namespace engine {

enum class Ease {
  Linear,
  InSine, OutSine, InOutSine,
  InQuad, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart,
  InQuint, OutQuint, InOutQuint,
  InExpo, OutExpo, InOutExpo,
  InCirc, OutCirc, InOutCirc,
  InElastic, OutElastic, InOutElastic,
  InBack, OutBack, InOutBack,
  InBounce, OutBounce, InOutBounce,
};

// Penner easing of t in [0, 1]; overshoot drives Back and is the amplitude of Elastic.
float EvaluateEase(Ease ease, float t, float overshoot = 1.70158f);

namespace detail {
struct TweenCore;
}

class Tween {
 public:
  Tween() = default;
  explicit Tween(std::shared_ptr<detail::TweenCore> core) : core_(std::move(core)) {}

  Tween& SetEase(Ease ease);
  Tween& SetEase(Ease ease, float overshoot);
  Tween& OnComplete(std::function<void()> f);
  Tween& OnUpdate(std::function<void()> f);
  // Stops the tween; with complete, first moves it to its end and runs its completion.
  void Kill(bool complete = false);
  // Playing: neither completed nor killed.
  bool IsActive() const;
  bool IsComplete() const;
  float Duration() const;
  float Elapsed() const;
  explicit operator bool() const { return static_cast<bool>(core_); }
  const std::shared_ptr<detail::TweenCore>& core() const { return core_; }

 protected:
  std::shared_ptr<detail::TweenCore> core_;
};

class Sequence : public Tween {
 public:
  Sequence() = default;
  explicit Sequence(std::shared_ptr<detail::TweenCore> core) : Tween(std::move(core)) {}
  Sequence& Append(Tween t);
  Sequence& Join(Tween t);  // runs beside the last appended tween
  Sequence& AppendInterval(float seconds);
  Sequence& AppendCallback(std::function<void()> f);
};

namespace tween {
// Rotation to the given local Euler angles (degrees) along the shortest path.
Tween LocalRotate(Transform* t, const glm::vec3& euler, float duration);
Tween Rotate(Transform* t, const glm::vec3& euler, float duration);
Tween Scale(Transform* t, const glm::vec3& to, float duration);
Tween Move(Transform* t, const glm::vec3& to, float duration);
Tween LocalMove(Transform* t, const glm::vec3& to, float duration);
Tween LocalMoveX(Transform* t, float x, float duration);
// World-space jump: lands exactly on `to` after numJumps arcs of height power.
Tween Jump(Transform* t, const glm::vec3& to, float power, int numJumps, float duration);
// Any float or colour through a getter and a setter; link ends it with its object.
Tween Float(Object* link, std::function<float()> get, std::function<void(float)> set, float to, float duration);
Tween Color(Object* link, std::function<glm::vec4()> get, std::function<void(glm::vec4)> set,
            const glm::vec4& to, float duration);
// A value from -> to; onUpdate receives the current value every update.
Tween Value(Object* link, float from, float to, float duration, std::function<void(float)> onUpdate);
// A sequence; link (may be null) ends it with its object.
Sequence NewSequence(Object* link = nullptr);
// Kills every tween whose link is this object (no completion).
int KillAll(Object* link);
// Tweens playing on their own (sequences count once).
size_t ActiveTweenCount();
}  // namespace tween

// Installs the tween phase into the world's frame (done once by the engine).
void InstallTweenScheduler();

}  // namespace engine
