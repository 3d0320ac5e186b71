// Frame routines: C++20 coroutines that a component runs across frames.
//
//   Routine Blink(BlinkMessage* self) { co_await Wait(0.3f); ...; co_await NextFrame(); }
//   RoutineHandle h = StartRoutine(this, Blink(this));
//
// - StartRoutine runs the routine's first step inside the call and returns the handle after
//   that step has waited or finished.
// - Waits: Wait(seconds of game time), NextFrame(), WaitUntil(predicate, checked once per
//   frame), `co_await OtherRoutine(...)` (runs it nested, resumes when it ends) and
//   WaitForRoutine(handle) (a routine started separately).
// - StopRoutine(owner, handle) ends one routine; every routine of a component ends when the
//   component is destroyed or its object is switched off. An ended routine never resumes.
// - A Routine is a move-only handle: its destructor destroys a routine that was never started.
// - Never write a lambda that is itself a coroutine (its captures die before it resumes):
//   pass values as parameters or write the routine as a member function.
// - GCC 12 destroys a temporary written inside a co_await expression twice. A predicate
//   lambda that captures only `this` or plain values is safe; one that captures an object
//   with a destructor (a Tween, a shared_ptr, a string) must be a named local first:
//     auto done = WaitUntil([t = tween] { return !t.IsActive(); });
//     co_await done;
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <utility>

namespace engine {

class Component;

class Routine {
 public:
  struct promise_type {
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };

  Routine() = default;
  explicit Routine(std::coroutine_handle<promise_type> h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() {
    if (handle_) handle_.destroy();
  }

  std::coroutine_handle<promise_type> Release() { return std::exchange(handle_, {}); }
  explicit operator bool() const { return static_cast<bool>(handle_); }

  // `co_await Child()` inside a routine: the child runs now, nested, and the caller resumes
  // when it ends.
  bool await_ready() const noexcept { return !handle_; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller);
  void await_resume() const noexcept {}

 private:
  std::coroutine_handle<promise_type> handle_;
};

// Names one started routine; empty (id 0) when nothing was started.
struct RoutineHandle {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const RoutineHandle&) const = default;
};

RoutineHandle StartRoutine(Component* owner, Routine routine);
void StopRoutine(Component* owner, RoutineHandle handle);
void StopAllRoutines(Component* owner);
// True while the routine has neither ended nor been stopped.
bool IsRoutineRunning(RoutineHandle handle);
// Number of routines alive (for tests and leak checks).
size_t ActiveRoutineCount();

namespace detail {
enum class WaitKind { None, Seconds, Frame, Predicate, Routine };
void SetWaitSeconds(float seconds);
void SetWaitFrame();
void SetWaitPredicate(std::function<bool()> pred);
void SetWaitRoutine(RoutineHandle h);
}  // namespace detail

struct Wait {
  float seconds;
  explicit Wait(float s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<>) const { detail::SetWaitSeconds(seconds); }
  void await_resume() const noexcept {}
};

struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<>) const { detail::SetWaitFrame(); }
  void await_resume() const noexcept {}
};

// Resumes on the first frame at which pred() is true; goes on at once when it already is.
struct WaitUntil {
  std::function<bool()> pred;
  explicit WaitUntil(std::function<bool()> p) : pred(std::move(p)) {}
  bool await_ready() const { return pred(); }
  void await_suspend(std::coroutine_handle<>) { detail::SetWaitPredicate(std::move(pred)); }
  void await_resume() const noexcept {}
};

struct WaitForRoutine {
  RoutineHandle handle;
  explicit WaitForRoutine(RoutineHandle h) : handle(h) {}
  bool await_ready() const { return !IsRoutineRunning(handle); }
  void await_suspend(std::coroutine_handle<>) const { detail::SetWaitRoutine(handle); }
  void await_resume() const noexcept {}
};

// Installs the routine scheduler into the world's frame (done once by the engine).
void InstallRoutineScheduler();

}  // namespace engine
