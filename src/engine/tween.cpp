/*
 * Evaluates easing curves and plays tweens from one shared list. The factories build a core,
 * register it in that list and return a handle sharing ownership of it, so settings made through
 * the handle reach the playing tween. The world's tween step calls StepAll, which moves each
 * playing core with Goto and runs its completion callback once Goto reports the end. A sequence is
 * a core too, but passes its time on to the tweens it holds, which then leave the shared list.
 * Nothing moves by itself until InstallTweenScheduler has hooked the step into the world.
 */
#include "engine/tween.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/constants.hpp>

#include "engine/due.h"

namespace engine {

// ---------------------------------------------------------------- easing

namespace {
constexpr float kPi = glm::pi<float>();

// Four parabolas with the same steepness, 7.5625 = 2.75 squared, so the first one reaches exactly
// 1 at t = 1/2.75. The others are centred on the subtracted offset and lifted so that they meet at
// 1: at t = 1/2.75 the second gives 7.5625 * (0.5/2.75)^2 + 0.75 = 0.25 + 0.75.
float OutBounce(float t) {
  if (t < 1 / 2.75f) return 7.5625f * t * t;
  if (t < 2 / 2.75f) {
    t -= 1.5f / 2.75f;
    return 7.5625f * t * t + 0.75f;
  }
  if (t < 2.5f / 2.75f) {
    t -= 2.25f / 2.75f;
    return 7.5625f * t * t + 0.9375f;
  }
  t -= 2.625f / 2.75f;
  return 7.5625f * t * t + 0.984375f;
}
}  // namespace

// The ends are pinned before the switch because some curves miss them: InExpo would give 2^-10 at
// t = 0, not 0. Between the ends the result may leave 0..1 for Back and Elastic, so whatever
// receives it must cope with overshoot. Only those two families read s.
float EvaluateEase(Ease e, float t, float s) {
  if (t <= 0.0f) return 0.0f;
  if (t >= 1.0f) return 1.0f;
  switch (e) {
    case Ease::Linear: return t;
    case Ease::InSine: return 1.0f - std::cos(t * kPi / 2);
    case Ease::OutSine: return std::sin(t * kPi / 2);
    case Ease::InOutSine: return -0.5f * (std::cos(kPi * t) - 1.0f);
    case Ease::InQuad: return t * t;
    case Ease::OutQuad: return -t * (t - 2.0f);
    case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : -1 + (4 - 2 * t) * t;
    case Ease::InCubic: return t * t * t;
    case Ease::OutCubic: { float u = t - 1; return u * u * u + 1; }
    case Ease::InOutCubic: return t < 0.5f ? 4 * t * t * t : (t - 1) * (2 * t - 2) * (2 * t - 2) + 1;
    case Ease::InQuart: return t * t * t * t;
    case Ease::OutQuart: { float u = t - 1; return 1 - u * u * u * u; }
    case Ease::InOutQuart: { if (t < 0.5f) return 8 * t * t * t * t; float u = t - 1; return 1 - 8 * u * u * u * u; }
    case Ease::InQuint: return t * t * t * t * t;
    case Ease::OutQuint: { float u = t - 1; return 1 + u * u * u * u * u; }
    case Ease::InOutQuint: { if (t < 0.5f) return 16 * t * t * t * t * t; float u = t - 1; return 1 + 16 * u * u * u * u * u; }
    case Ease::InExpo: return std::pow(2.0f, 10 * (t - 1));
    case Ease::OutExpo: return 1 - std::pow(2.0f, -10 * t);
    case Ease::InOutExpo: return t < 0.5f ? 0.5f * std::pow(2.0f, 20 * t - 10) : 1 - 0.5f * std::pow(2.0f, -20 * t + 10);
    case Ease::InCirc: return 1 - std::sqrt(1 - t * t);
    case Ease::OutCirc: { float u = t - 1; return std::sqrt(1 - u * u); }
    case Ease::InOutCirc: { if (t < 0.5f) return 0.5f * (1 - std::sqrt(1 - 4 * t * t)); float u = 2 * t - 2; return 0.5f * (std::sqrt(1 - u * u) + 1); }
    case Ease::InElastic:
    case Ease::OutElastic:
    case Ease::InOutElastic: {
      // Period 0.3 of the duration; an amplitude at or below 1 keeps the classic curve.
      const float p = e == Ease::InOutElastic ? 0.45f : 0.3f;
      float a = s;
      float shift;
      // asin(1 / a) has no result for an amplitude below 1, so it is raised to 1, where the
      // general formula gives p / 4 as well. With the default 1.70158 and p = 0.3, asin(0.588) is
      // about 0.628 and the shift about 0.03.
      if (a < 1.0f) {
        a = 1.0f;
        shift = p / 4;
      } else {
        shift = p / (2 * kPi) * std::asin(1.0f / a);
      }
      if (e == Ease::InElastic) {
        float u = t - 1;
        return -(a * std::pow(2.0f, 10 * u) * std::sin((u - shift) * (2 * kPi) / p));
      }
      if (e == Ease::OutElastic) return a * std::pow(2.0f, -10 * t) * std::sin((t - shift) * (2 * kPi) / p) + 1;
      // Each half of the duration gets its own side of zero: u runs from -1 to 0 on the growing
      // swing and from 0 to 1 on the fading one, and both are halved to meet at 0.5.
      float u = 2 * t - 1;
      if (u < 0) return -0.5f * (a * std::pow(2.0f, 10 * u) * std::sin((u - shift) * (2 * kPi) / p));
      return a * std::pow(2.0f, -10 * u) * std::sin((u - shift) * (2 * kPi) / p) * 0.5f + 1;
    }
    case Ease::InBack: return t * t * ((s + 1) * t - s);
    case Ease::OutBack: { float u = t - 1; return u * u * ((s + 1) * u + s) + 1; }
    case Ease::InOutBack: {
      // Halving the output would halve the dip too. With s = 1.70158 InBack dips to about -0.1;
      // here s2 becomes about 2.595, whose dip of about -0.2 is halved to -0.1 again.
      float s2 = s * 1.525f;
      float u = t * 2;
      if (u < 1) return 0.5f * (u * u * ((s2 + 1) * u - s2));
      u -= 2;
      return 0.5f * (u * u * ((s2 + 1) * u + s2) + 2);
    }
    // The in-curve is the out-curve with time and value both reversed. InOutBounce squeezes one of
    // each into half the time and height: at t = 0.25 it gives (1 - OutBounce(0.5)) * 0.5 = (1 -
    // 0.765625) * 0.5, about 0.117.
    case Ease::InBounce: return 1 - OutBounce(1 - t);
    case Ease::OutBounce: return OutBounce(t);
    case Ease::InOutBounce: return t < 0.5f ? (1 - OutBounce(1 - 2 * t)) * 0.5f : OutBounce(2 * t - 1) * 0.5f + 0.5f;
  }
  // Reached only by a value outside the enum, which then plays as linear.
  return t;
}

// ---------------------------------------------------------------- cores

namespace detail {

// State common to all tweens. complete and killed are final: once either is set, Goto does nothing
// and the scheduler drops the core from its list, though handles may keep it alive. Subclasses
// supply Capture and Apply, or replace Goto altogether as SequenceCore does.
struct TweenCore {
  virtual ~TweenCore() = default;
  std::shared_ptr<ObjectHandle> link;  // empty: not linked
  // Tells a tween made without a link, which never counts as dead, from one whose object has gone.
  bool linked = false;
  float duration = 0.0f;
  // Not clamped to the duration: a 0.5 s tween stepped from 0.48 by 0.04 ends with 0.52 here.
  float elapsed = 0.0f;
  Ease ease = Ease::OutQuad;
  float overshoot = 1.70158f;
  bool started = false;
  bool complete = false;
  bool killed = false;
  // Set when a sequence takes the tween over. StepAll then skips and drops it, as being stepped by
  // both would play it at double speed.
  bool in_sequence = false;
  std::function<void()> on_complete;
  std::function<void()> on_update;

  bool LinkDead() const { return linked && (!link || !link->object); }
  virtual void Capture() {}
  virtual void Apply(float eased) {}
  virtual void ApplyRaw(float t) { Apply(EvaluateEase(ease, t, overshoot)); }
  // Moves to local time `time`; returns true when this call completed the tween.
  virtual bool Goto(float time) {
    if (complete || killed) return false;
    if (!started) {
      started = true;
      // The start value is read at the first step, not at creation, so a tween in a sequence
      // starts from where the ones before it left the target.
      Capture();
    }
    elapsed = time;
    // A zero duration counts as finished at the first step, which also avoids dividing by zero.
    const float t = duration > 0.0f ? std::min(elapsed / duration, 1.0f) : 1.0f;
    ApplyRaw(t);
    if (on_update) on_update();
    if (t >= 1.0f) {
      complete = true;
      return true;
    }
    return false;
  }
  // Called by whoever drove Goto, after it returned true, so the callback already finds the tween
  // marked complete.
  void Complete() {
    if (on_complete) {
      auto f = on_complete;  // the callback may drop this tween's last reference
      f();
    }
  }
};

// Blends between two values of a type with +, - and scaling by a float. An eased u above 1 goes
// past the end: from 0 to 2 with u = 1.1 sets 2.2.
template <class V>
struct ValueCore : TweenCore {
  std::function<V()> get;
  std::function<void(V)> set;
  V from{}, to{};
  // Set when the caller gave the start value, so Capture must not replace it with the getter's.
  bool fixed_from = false;
  void Capture() override {
    if (!fixed_from && get) from = get();
  }
  void Apply(float u) override {
    if (set) set(from + (to - from) * u);
  }
};

struct RotateCore : TweenCore {
  Transform* target = nullptr;
  bool local = true;
  glm::quat from{}, to{};
  void Capture() override { from = local ? target->localRotation() : target->rotation(); }
  void Apply(float u) override {
    // q and -q are the same rotation. A negative dot product means slerp would take the long way
    // round, so the end is negated to get the shorter arc.
    glm::quat q = glm::slerp(from, glm::dot(from, to) < 0 ? -to : to, u);
    if (local) target->set_localRotation(q);
    else target->set_rotation(q);
  }
};

struct JumpCore : TweenCore {
  Transform* target = nullptr;
  glm::vec3 from{}, to{};
  float power = 0.0f;
  int jumps = 1;
  void Capture() override { from = target->position(); }
  void Apply(float u) override {
    glm::vec3 p = from + (to - from) * u;
    const float n = static_cast<float>(std::max(1, jumps));
    // The fraction of u * n is the position within the current arc, and 4v(1 - v) peaks at 1 in
    // its middle. With two jumps of power 3, u = 0.25 gives v = 0.5 and adds 3 to y; u = 0.5 gives
    // v = 0, back on the straight line.
    float v = u * n;
    v = v - std::floor(v);
    // An overshooting ease gives u above 1, which would otherwise begin a further arc past the
    // landing point.
    if (u >= 1.0f) v = 0.0f;
    p.y += power * 4.0f * v * (1.0f - v);
    target->set_position(p);
  }
};

// Plays items at fixed start times on its own clock. This Goto never calls ApplyRaw, so an ease
// set on the sequence itself has no effect; each child uses its own.
struct SequenceCore : TweenCore {
  struct Item {
    float start = 0.0f;
    std::shared_ptr<TweenCore> tween;  // or a callback
    std::function<void()> callback;
    bool done = false;
  };
  std::vector<Item> items;
  // Start of the latest appended tween, which is where Join places its tween. Intervals and
  // callbacks leave it alone.
  float last_start = 0.0f;

  bool Goto(float time) override {
    if (complete || killed) return false;
    started = true;
    elapsed = time;
    // The size is read again on each round because a callback may append items, and killed is
    // checked so that a callback can stop the rest.
    for (size_t i = 0; i < items.size() && !killed; ++i) {
      Item& it = items[i];
      // The small tolerance absorbs rounding in summed durations, so an item due exactly now is
      // not held back a frame.
      if (it.done || time + 1e-6f < it.start) continue;
      if (it.tween) {
        // A killed or orphaned child is skipped, but its time slot stays, so later items keep
        // their start times.
        if (it.tween->killed || it.tween->LinkDead()) {
          it.done = true;
          continue;
        }
        // The child gets time measured from its own start, so a long frame carries over: with two
        // 0.3 s tweens in a row and time = 0.4, the first completes and the second is already at
        // 0.1.
        if (it.tween->Goto(time - it.start)) {
          it.done = true;
          it.tween->Complete();
        }
      } else {
        // Marked before the call, so a callback that completes the sequence through Kill(true)
        // does not run this item again.
        it.done = true;
        if (it.callback) {
          auto f = it.callback;
          f();
        }
      }
    }
    if (on_update) on_update();
    // An empty sequence has duration 0 and completes at its first step, so it has to be filled
    // before then.
    if (!killed && time + 1e-6f >= duration) {
      complete = true;
      return true;
    }
    return false;
  }
};

}  // namespace detail

// ---------------------------------------------------------------- scheduler

namespace {
struct Tweens {
  // Shared ownership keeps a tween playing after its handle has been discarded.
  std::vector<std::shared_ptr<detail::TweenCore>> active;
  bool installed = false;
};
// Allocated once and never freed, so the list stays valid for code that runs during program exit.
Tweens& T() {
  static Tweens* t = new Tweens();
  return *t;
}

void Register(const std::shared_ptr<detail::TweenCore>& c) { T().active.push_back(c); }

void Link(detail::TweenCore& c, const Object* o) {
  if (!o) return;
  c.linked = true;
  c.link = o->handle();
}

void StepAll(float dt) {
  auto& list = T().active;
  // Tweens made during this pass (in completion callbacks) play from the next frame.
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    // A copy of the pointer, because a callback may create tweens and so move the list's storage
    // while this one is still running.
    auto c = list[i];
    if (c->killed || c->complete || c->in_sequence) continue;
    if (c->LinkDead()) {
      c->killed = true;
      continue;
    }
    DrawMark::Raise();  // a tween step moves, fades or tints something (or its callback does)
    if (c->Goto(c->elapsed + dt)) c->Complete();
  }
  // Removal waits until the pass is over so that the indices above stay valid. Tweens taken by a
  // sequence are kept alive by its items.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const std::shared_ptr<detail::TweenCore>& c) {
                              return c->killed || c->complete || c->in_sequence;
                            }),
             list.end());
}

// Registers the core before the factory has filled in its target and end value. That works because
// nothing reads them until the next step. A negative duration becomes 0.
template <class Core>
std::shared_ptr<Core> Make(const Object* link, float duration) {
  auto c = std::make_shared<Core>();
  Link(*c, link);
  c->duration = std::max(0.0f, duration);
  Register(c);
  return c;
}
}  // namespace

// ---------------------------------------------------------------- handles

Tween& Tween::SetEase(Ease ease) {
  if (core_) core_->ease = ease;
  return *this;
}
Tween& Tween::SetEase(Ease ease, float overshoot) {
  if (core_) {
    core_->ease = ease;
    core_->overshoot = overshoot;
  }
  return *this;
}
// Replaces an earlier callback; there is only one slot.
Tween& Tween::OnComplete(std::function<void()> f) {
  if (core_) core_->on_complete = std::move(f);
  return *this;
}
Tween& Tween::OnUpdate(std::function<void()> f) {
  if (core_) core_->on_update = std::move(f);
  return *this;
}
void Tween::Kill(bool complete) {
  if (!core_ || core_->killed || core_->complete) return;
  if (complete && !core_->LinkDead()) {
    // Goto captures the start first if the tween never ran. On a sequence it plays all items not
    // yet done, callbacks included. A dead link skips this step, so the target is not touched.
    if (core_->Goto(core_->duration)) core_->Complete();
  }
  // Set after a completed jump as well, so IsComplete still returns true then.
  core_->killed = true;
}
bool Tween::IsActive() const { return core_ && !core_->killed && !core_->complete; }
bool Tween::IsComplete() const { return core_ && core_->complete; }
float Tween::Duration() const { return core_ ? core_->duration : 0.0f; }
float Tween::Elapsed() const { return core_ ? core_->elapsed : 0.0f; }

Sequence& Sequence::Append(Tween t) {
  // The cast is unchecked: a Sequence must only ever wrap a SequenceCore, as NewSequence makes it.
  auto* s = static_cast<detail::SequenceCore*>(core_.get());
  if (!s || !t.core()) return *this;
  t.core()->in_sequence = true;
  s->last_start = s->duration;
  s->items.push_back({s->duration, t.core(), nullptr, false});
  // The duration doubles as the position where the next item goes. Appending 0.3 s, an interval of
  // 0.15 s and then 0.5 s gives starts 0 and 0.45 and a total of 0.95. The child's length is read
  // now, so a nested sequence must be filled before it is appended.
  s->duration += t.core()->duration;
  return *this;
}
Sequence& Sequence::Join(Tween t) {
  auto* s = static_cast<detail::SequenceCore*>(core_.get());
  if (!s || !t.core()) return *this;
  t.core()->in_sequence = true;
  s->items.push_back({s->last_start, t.core(), nullptr, false});
  // A joined tween extends the sequence only if it outlasts what is already there.
  s->duration = std::max(s->duration, s->last_start + t.core()->duration);
  return *this;
}
// Adds no item, just time, so an interval at the end delays the sequence's completion.
Sequence& Sequence::AppendInterval(float seconds) {
  if (auto* s = static_cast<detail::SequenceCore*>(core_.get())) s->duration += std::max(0.0f, seconds);
  return *this;
}
Sequence& Sequence::AppendCallback(std::function<void()> f) {
  if (auto* s = static_cast<detail::SequenceCore*>(core_.get()))
    s->items.push_back({s->duration, nullptr, std::move(f), false});
  return *this;
}

// ---------------------------------------------------------------- factories

namespace tween {

// The core keeps a plain pointer to t. Linking to t as well is what stops the tween before a
// destroyed target is used, so t must not be null.
Tween LocalRotate(Transform* t, const glm::vec3& euler, float duration) {
  auto c = Make<detail::RotateCore>(t, duration);
  c->target = t;
  c->to = QuatFromEuler(euler);
  return Tween(c);
}
Tween Rotate(Transform* t, const glm::vec3& euler, float duration) {
  auto c = Make<detail::RotateCore>(t, duration);
  c->target = t;
  c->local = false;
  c->to = QuatFromEuler(euler);
  return Tween(c);
}

namespace {
// The getter and setter often capture a plain pointer, so link should be the object they use: the
// link is checked before each step calls them.
template <class V>
Tween MakeValue(Object* link, std::function<V()> get, std::function<void(V)> set, V to, float duration) {
  auto c = Make<detail::ValueCore<V>>(link, duration);
  c->get = std::move(get);
  c->set = std::move(set);
  c->to = to;
  return Tween(c);
}
}  // namespace

Tween Scale(Transform* t, const glm::vec3& to, float duration) {
  return MakeValue<glm::vec3>(
      t, [t] { return t->localScale(); }, [t](glm::vec3 v) { t->set_localScale(v); }, to, duration);
}
Tween Move(Transform* t, const glm::vec3& to, float duration) {
  return MakeValue<glm::vec3>(
      t, [t] { return t->position(); }, [t](glm::vec3 v) { t->set_position(v); }, to, duration);
}
Tween LocalMove(Transform* t, const glm::vec3& to, float duration) {
  return MakeValue<glm::vec3>(
      t, [t] { return t->localPosition(); }, [t](glm::vec3 v) { t->set_localPosition(v); }, to, duration);
}
Tween LocalMoveX(Transform* t, float x, float duration) {
  return MakeValue<float>(
      t, [t] { return t->localPosition().x; },
      [t](float v) {
        // The position is read afresh at each update and only x changed, so something else can
        // move y and z meanwhile.
        glm::vec3 p = t->localPosition();
        p.x = v;
        t->set_localPosition(p);
      },
      x, duration);
}
Tween Jump(Transform* t, const glm::vec3& to, float power, int numJumps, float duration) {
  auto c = Make<detail::JumpCore>(t, duration);
  c->target = t;
  c->to = to;
  c->power = power;
  c->jumps = numJumps;
  return Tween(c);
}
Tween Float(Object* link, std::function<float()> get, std::function<void(float)> set, float to, float duration) {
  return MakeValue<float>(link, std::move(get), std::move(set), to, duration);
}
Tween Color(Object* link, std::function<glm::vec4()> get, std::function<void(glm::vec4)> set,
            const glm::vec4& to, float duration) {
  return MakeValue<glm::vec4>(link, std::move(get), std::move(set), to, duration);
}
Tween Value(Object* link, float from, float to, float duration, std::function<void(float)> onUpdate) {
  auto c = Make<detail::ValueCore<float>>(link, duration);
  c->from = from;
  c->to = to;
  // There is no getter here, so the start has to be fixed.
  c->fixed_from = true;
  c->set = std::move(onUpdate);
  return Tween(c);
}
Sequence NewSequence(Object* link) {
  auto c = std::make_shared<detail::SequenceCore>();
  Link(*c, link);
  Register(c);
  return Sequence(c);
}
// Only marks the tweens; StepAll removes them at the end of its next pass. A callback can
// therefore call this while the list is being walked.
int KillAll(Object* link) {
  if (!link) return 0;
  int n = 0;
  for (auto& c : T().active)
    if (c->linked && c->link == link->handle() && !c->killed && !c->complete) {
      c->killed = true;
      ++n;
    }
  return n;
}
size_t ActiveTweenCount() {
  size_t n = 0;
  for (auto& c : T().active) n += (!c->killed && !c->complete && !c->in_sequence);
  return n;
}

}  // namespace tween

void InstallTweenScheduler() {
  Tweens& t = T();
  // A second call would add the reset hook and the source again.
  if (t.installed) return;
  t.installed = true;
  World::Get().SetTweenStep([] { StepAll(Time::deltaTime); });
  // A reset drops the tweens without running their completion callbacks.
  World::Get().AddResetHook([] { T().active.clear(); });
  // A tween playing moves something every frame.
  Due::AddSource({"tweens",
                  [] {
                    for (auto& c : T().active)
                      if (!c->killed && !c->complete && !c->in_sequence) return true;
                    return false;
                  },
                  nullptr});
}

}  // namespace engine
