/*
 * Runs callbacks from frame routines tied to an owner component. Each CoroutineUtils call makes a
 * new action, whose matching method checks the owner, builds a coroutine and passes it to Begin,
 * which keeps the handle. The coroutine waits through the engine and hands its action to DoAction,
 * which drops it when the owner is gone or the handle is empty. Stop ends the routine and empties
 * that same handle.
 */
#include "Scripts/support/CoroutineUtils.h"

#include <utility>

#include "engine/core.h"

CoroutineAction::CoroutineAction(engine::Component* ownerComponent) : owner(ownerComponent) {}

void CoroutineAction::Begin(engine::Routine started) {
  // The handle is stored only after the first step: a fresh action drops what that step
  // delivers.
  routine = engine::StartRoutine(owner.get(), std::move(started));
}

void CoroutineAction::Delay(float seconds, std::function<void()> action) {
  if (!IsOwnerAlive()) return;
  // weak_from_this().lock() yields null for an action that no shared_ptr owns, where
  // shared_from_this() would throw.
  Begin(DelayCoroutine(weak_from_this().lock(), seconds, std::move(action)));
}

void CoroutineAction::Lerp(float seconds, std::function<void(float)> func) {
  if (!IsOwnerAlive()) return;
  Begin(LerpCoroutine(weak_from_this().lock(), seconds, std::move(func)));
}

void CoroutineAction::Repeat(float seconds, std::function<void()> action) {
  if (!IsOwnerAlive()) return;
  Begin(RepeatCoroutine(weak_from_this().lock(), seconds, std::move(action)));
}

void CoroutineAction::WaitUntil(std::function<bool()> condition, std::function<void()> action) {
  if (!IsOwnerAlive()) return;
  Begin(WaitUntilCoroutine(weak_from_this().lock(), std::move(condition), std::move(action)));
}

// A second Stop finds the handle empty and returns.
void CoroutineAction::Stop() {
  if (!IsOwnerAlive() || !routine) return;
  engine::StopRoutine(owner.get(), routine);
  // The empty handle also closes DoAction, so a callback that calls Stop gets no further delivery
  // from the step still running.
  routine = {};
}

void CoroutineAction::DoAction(const std::function<void()>& action) {
  if (!IsOwnerAlive() || !action || !routine) return;
  action();
}

void CoroutineAction::DoAction(const std::function<void(float)>& func, float value) {
  if (!IsOwnerAlive() || !func || !routine) return;
  func(value);
}

engine::Routine CoroutineAction::DelayCoroutine(std::shared_ptr<CoroutineAction> keep, float seconds,
                                                std::function<void()> action) {
  co_await engine::Wait(seconds);
  DoAction(action);
}

engine::Routine CoroutineAction::LerpCoroutine(std::shared_ptr<CoroutineAction> keep, float seconds,
                                               std::function<void(float)> func) {
  float t = 0.0f;
  DoAction(func, t);
  // Guards the division below against zero and keeps the speed positive.
  if (seconds <= 0.0f) co_return;
  const float speed = 1.0f / seconds;
  if (!IsOwnerAlive()) co_return;
  co_await engine::NextFrame();
  for (;;) {
    // Progress follows frame time: with seconds = 0.5 the speed is 2, so a frame of 0.1 s adds
    // 0.2.
    t += speed * engine::Time::deltaTime;
    // An overshoot such as 0.9 + 0.2 = 1.1 is cut to 1, so the last value delivered is exactly 1.
    if (t >= 1.0f) {
      t = 1.0f;
      DoAction(func, t);
      co_return;
    }
    DoAction(func, t);
    // The callback just run may have destroyed the owner, so it is checked again before waiting.
    if (!IsOwnerAlive()) co_return;
    co_await engine::NextFrame();
  }
}

engine::Routine CoroutineAction::RepeatCoroutine(std::shared_ptr<CoroutineAction> keep, float seconds,
                                                 std::function<void()> action) {
  for (;;) {
    // DoAction alone would only skip the callback; this check is what ends the endless loop.
    if (!IsOwnerAlive()) co_return;
    // Runs before the wait, and the first pass delivers nothing, so with seconds = 2 callbacks
    // come after about 2, 4 and 6 s.
    DoAction(action);
    co_await engine::Wait(seconds);
  }
}

engine::Routine CoroutineAction::WaitUntilCoroutine(std::shared_ptr<CoroutineAction> keep,
                                                    std::function<bool()> condition, std::function<void()> action) {
  for (;;) {
    // The predicate is not asked once the owner is gone.
    if (!IsOwnerAlive() || (condition && condition())) {
      // Also reached when the owner is gone, where DoAction drops the call. An empty condition
      // never gets here while the owner lives.
      DoAction(action);
      co_return;
    }
    co_await engine::NextFrame();
  }
}

namespace {
CoroutineActionRef MakeAction(engine::Component* owner) { return std::make_shared<CoroutineAction>(owner); }
}  // namespace

CoroutineActionRef CoroutineUtils::Delay(engine::Component* owner, float seconds, std::function<void()> action) {
  auto a = MakeAction(owner);
  a->Delay(seconds, std::move(action));
  return a;
}

CoroutineActionRef CoroutineUtils::Lerp(engine::Component* owner, float seconds, std::function<void(float)> func) {
  auto a = MakeAction(owner);
  a->Lerp(seconds, std::move(func));
  return a;
}

CoroutineActionRef CoroutineUtils::Repeat(engine::Component* owner, float seconds, std::function<void()> action) {
  auto a = MakeAction(owner);
  a->Repeat(seconds, std::move(action));
  return a;
}

CoroutineActionRef CoroutineUtils::WaitUntil(engine::Component* owner, std::function<bool()> condition,
                                             std::function<void()> action) {
  auto a = MakeAction(owner);
  a->WaitUntil(std::move(condition), std::move(action));
  return a;
}
