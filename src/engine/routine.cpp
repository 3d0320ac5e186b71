#include "engine/routine.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core.h"
#include "engine/due.h"
#include "engine/log.h"

namespace engine {
namespace {

// One started routine: the stack of nested coroutine frames (the innermost on top), what it
// waits for, and whether it is being resumed right now (then its frames must not be
// destroyed until the resume returns).
struct Entry {
  uint64_t id = 0;
  Component* owner = nullptr;
  std::vector<std::coroutine_handle<>> stack;
  detail::WaitKind wait = detail::WaitKind::None;
  double until = 0.0;
  uint64_t frame = 0;
  std::function<bool()> pred;
  uint64_t other = 0;
  bool running = false;
  bool ended = false;
};

struct Scheduler {
  std::vector<std::unique_ptr<Entry>> entries;
  std::unordered_map<uint64_t, Entry*> by_id;
  std::unordered_map<Component*, int> per_owner;
  uint64_t next_id = 1;
  Entry* current = nullptr;  // the entry being resumed
  bool installed = false;
};

Scheduler& S() {
  static Scheduler* s = new Scheduler();
  return *s;
}

void DestroyFrames(Entry& e) {
  while (!e.stack.empty()) {
    e.stack.back().destroy();
    e.stack.pop_back();
  }
}

void End(Entry& e) {
  if (e.ended) return;
  e.ended = true;
  Scheduler& s = S();
  s.by_id.erase(e.id);
  auto it = s.per_owner.find(e.owner);
  if (it != s.per_owner.end() && --it->second <= 0) s.per_owner.erase(it);
  if (!e.running) DestroyFrames(e);
}

// Resumes the innermost frame and unwinds finished nested frames into their callers.
void Step(Entry& e) {
  Scheduler& s = S();
  Entry* saved = s.current;
  s.current = &e;
  e.running = true;
  e.wait = detail::WaitKind::None;
  e.pred = nullptr;
  e.stack.back().resume();
  while (!e.ended) {
    auto top = e.stack.back();
    if (!top.done()) break;
    top.destroy();
    e.stack.pop_back();
    if (e.stack.empty()) {
      End(e);
      break;
    }
    e.wait = detail::WaitKind::None;
    e.stack.back().resume();
  }
  e.running = false;
  s.current = saved;
  if (e.ended) DestroyFrames(e);  // stopped (or owner died) during the step
}

bool Due(const Entry& e) {
  switch (e.wait) {
    case detail::WaitKind::None: return true;
    case detail::WaitKind::Seconds: return Time::time + 1e-6 >= e.until;
    case detail::WaitKind::Frame: return Time::frameCount > e.frame;
    case detail::WaitKind::Predicate: return !e.pred || e.pred();
    case detail::WaitKind::Routine: return !IsRoutineRunning(RoutineHandle{e.other});
  }
  return true;
}

void RunDue() {
  Scheduler& s = S();
  // Routines started during this pass already ran their first step.
  const size_t n = s.entries.size();
  for (size_t i = 0; i < n; ++i) {
    Entry* e = s.entries[i].get();
    if (e->ended || e->running) continue;
    if (!e->owner->alive()) {
      End(*e);
      continue;
    }
    if (Due(*e)) Step(*e);
  }
  s.entries.erase(std::remove_if(s.entries.begin(), s.entries.end(),
                                 [](const std::unique_ptr<Entry>& e) { return e->ended && !e->running; }),
                  s.entries.end());
}

Entry* Current() {
  Entry* e = S().current;
  if (!e) Log::Error("A routine wait was used outside a running routine");
  return e;
}

}  // namespace

void Routine::promise_type::unhandled_exception() {
  // Nothing may throw through the frame loop: the routine ends here, the game goes on.
  Log::Error("A frame routine ended with an exception");
}

std::coroutine_handle<> Routine::await_suspend(std::coroutine_handle<> caller) {
  Entry* e = S().current;
  auto child = Release();
  if (!e) {
    child.destroy();
    return caller;
  }
  e->stack.push_back(child);
  return child;  // the child's first step runs now; Step unwinds it into the caller
}

RoutineHandle StartRoutine(Component* owner, Routine routine) {
  if (!routine) return {};
  if (!owner || !owner->alive() || !owner->gameObject()->activeInHierarchy()) {
    Log::Error("A routine could not be started because its object is inactive or destroyed");
    return {};
  }
  Scheduler& s = S();
  auto e = std::make_unique<Entry>();
  e->id = s.next_id++;
  e->owner = owner;
  e->stack.push_back(routine.Release());
  Entry* raw = e.get();
  s.entries.push_back(std::move(e));
  s.by_id[raw->id] = raw;
  ++s.per_owner[owner];
  const RoutineHandle h{raw->id};
  Step(*raw);
  return h;
}

void StopRoutine(Component* owner, RoutineHandle handle) {
  if (!handle) return;
  auto it = S().by_id.find(handle.id);
  if (it == S().by_id.end()) return;
  if (owner && it->second->owner != owner) return;
  End(*it->second);
}

void StopAllRoutines(Component* owner) {
  Scheduler& s = S();
  if (!s.per_owner.count(owner)) return;
  for (auto& e : s.entries)
    if (e->owner == owner && !e->ended) End(*e);
}

bool IsRoutineRunning(RoutineHandle handle) { return handle && S().by_id.count(handle.id) > 0; }

size_t ActiveRoutineCount() { return S().by_id.size(); }

namespace detail {
void SetWaitSeconds(float seconds) {
  if (Entry* e = Current()) {
    e->wait = WaitKind::Seconds;
    e->until = Time::time + static_cast<double>(seconds);
  }
}
void SetWaitFrame() {
  if (Entry* e = Current()) {
    e->wait = WaitKind::Frame;
    e->frame = Time::frameCount;
  }
}
void SetWaitPredicate(std::function<bool()> pred) {
  if (Entry* e = Current()) {
    e->wait = WaitKind::Predicate;
    e->pred = std::move(pred);
  }
}
void SetWaitRoutine(RoutineHandle h) {
  if (Entry* e = Current()) {
    e->wait = WaitKind::Routine;
    e->other = h.id;
  }
}
}  // namespace detail

void InstallRoutineScheduler() {
  Scheduler& s = S();
  if (s.installed) return;
  s.installed = true;
  World& w = World::Get();
  w.SetRoutineStep([] { RunDue(); });
  w.AddComponentEndListener([](Component* c) { StopAllRoutines(c); });
  // What the routines hold for a sleeping loop: a routine waiting for a frame or polling a
  // condition needs the next frame; one waiting for seconds is due at its time.
  Due::AddSource({"routines",
                  [] {
                    for (auto& e : S().entries) {
                      if (e->ended || e->running) continue;
                      switch (e->wait) {
                        case detail::WaitKind::Seconds: break;
                        case detail::WaitKind::Routine:
                          if (!IsRoutineRunning(RoutineHandle{e->other})) return true;
                          break;
                        default: return true;
                      }
                    }
                    return false;
                  },
                  [] {
                    double next = Due::Never;
                    for (auto& e : S().entries)
                      if (!e->ended && e->wait == detail::WaitKind::Seconds) next = std::min(next, e->until);
                    return next;
                  }});
  w.AddResetHook([] {
    Scheduler& sc = S();
    for (auto& e : sc.entries) End(*e);
    sc.entries.erase(std::remove_if(sc.entries.begin(), sc.entries.end(),
                                    [](const std::unique_ptr<Entry>& e) { return !e->running; }),
                     sc.entries.end());
  });
}

}  // namespace engine
