// Timed actions on a component's frame routines: a callback once after a delay, again and
// again at an interval, every frame with a progress from 0 to 1, or once a condition holds.
//
//   blinkAction = CoroutineUtils::Repeat(this, BlinkInterval, [this] { OnBlink(); });
//   ...
//   blinkAction->Stop();
//
// An action dies with its owner: once the owner component is destroyed nothing more is
// delivered. A callback is delivered only while the action holds a routine handle, so the
// first, immediate step of a fresh action delivers nothing (the handle is stored after it).
// The running routine keeps its action alive, so dropping the returned pointer lets the
// routine run on; keep the pointer to be able to Stop it.
#pragma once

#include <functional>
#include <memory>

#include "engine/core.h"
#include "engine/routine.h"

class CoroutineAction : public std::enable_shared_from_this<CoroutineAction> {
 public:
  explicit CoroutineAction(engine::Component* owner);

  void Delay(float seconds, std::function<void()> action);
  void Lerp(float seconds, std::function<void(float)> func);
  void Repeat(float seconds, std::function<void()> action);
  void WaitUntil(std::function<bool()> condition, std::function<void()> action);
  void Stop();

  // The owner is alive while it was set and has not been destroyed.
  bool IsOwnerAlive() const { return static_cast<bool>(owner); }
  engine::RoutineHandle routine;
  engine::Ref<engine::Component> owner;

 private:
  // Each routine holds `keep` so the action outlives a caller that dropped it.
  engine::Routine DelayCoroutine(std::shared_ptr<CoroutineAction> keep, float seconds, std::function<void()> action);
  engine::Routine LerpCoroutine(std::shared_ptr<CoroutineAction> keep, float seconds, std::function<void(float)> func);
  engine::Routine RepeatCoroutine(std::shared_ptr<CoroutineAction> keep, float seconds, std::function<void()> action);
  engine::Routine WaitUntilCoroutine(std::shared_ptr<CoroutineAction> keep, std::function<bool()> condition,
                                     std::function<void()> action);
  void DoAction(const std::function<void()>& action);
  void DoAction(const std::function<void(float)>& func, float value);
  void Begin(engine::Routine routine);
};

using CoroutineActionRef = std::shared_ptr<CoroutineAction>;

class CoroutineUtils {
 public:
  // Each makes a fresh action bound to the owner and starts it; the action comes back also
  // when the owner was not alive and nothing started.
  static CoroutineActionRef Delay(engine::Component* owner, float seconds, std::function<void()> action);
  static CoroutineActionRef Lerp(engine::Component* owner, float seconds, std::function<void(float)> func);
  static CoroutineActionRef Repeat(engine::Component* owner, float seconds, std::function<void()> action);
  static CoroutineActionRef WaitUntil(engine::Component* owner, std::function<bool()> condition,
                                      std::function<void()> action);
};
