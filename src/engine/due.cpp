#include "engine/due.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <queue>
#include <vector>

#include "engine/core.h"

namespace engine {
namespace {

// The same tolerance as the routines' and the posted work's own test of "due".
constexpr double kDueTolerance = 1e-6;

struct DueState {
  bool requested = false;            // NextFrame() since the frame began
  std::atomic<bool> woken{false};    // Wake() since the frame began
  std::priority_queue<double, std::vector<double>, std::greater<double>> deadlines;
  std::vector<Due::Source> sources;
  std::mutex wakerMutex;             // Wake() comes from any thread
  std::function<void()> waker;
};

DueState& S() {
  static DueState* s = new DueState();  // worker threads may wake it while statics go
  return *s;
}

// A deadline told with At() stands until game time has reached it exactly: whoever set it may
// compare without the tolerance, and then its frame is the one after.
bool Passed(double deadline) { return Time::time >= deadline; }

}  // namespace

void Due::NextFrame() { S().requested = true; }

void Due::At(double gameTime) {
  if (Passed(gameTime)) return;  // its frame has run
  S().deadlines.push(gameTime);
}

void Due::AddSource(Source source) {
  auto& list = S().sources;
  for (Source& s : list)
    if (s.name == source.name) {
      s = std::move(source);
      return;
    }
  list.push_back(std::move(source));
}

void Due::Wake() {
  DueState& s = S();
  s.woken = true;
  std::lock_guard lock(s.wakerMutex);
  if (s.waker) s.waker();
}

void Due::SetWaker(std::function<void()> waker) {
  DueState& s = S();
  std::lock_guard lock(s.wakerMutex);
  s.waker = std::move(waker);
}

bool Due::NextFrameDue() {
  DueState& s = S();
  if (s.requested || s.woken || DrawMark::raised()) return true;
  for (const Source& src : s.sources)
    if (src.nextFrame && src.nextFrame()) return true;
  return false;
}

double Due::NextDeadline() {
  DueState& s = S();
  while (!s.deadlines.empty() && Passed(s.deadlines.top())) s.deadlines.pop();
  double next = s.deadlines.empty() ? Never : s.deadlines.top();
  for (const Source& src : s.sources)
    if (src.deadline) next = std::min(next, src.deadline());
  return next;
}

std::string Due::Reason() {
  DueState& s = S();
  if (s.requested) return "a behaviour's Update";
  if (s.woken) return "a wake from outside the frame";
  if (DrawMark::raised()) return "the draw mark";
  for (const Source& src : s.sources)
    if (src.nextFrame && src.nextFrame()) return src.name;
  std::string name;
  double next = Never;
  while (!s.deadlines.empty() && Passed(s.deadlines.top())) s.deadlines.pop();
  if (!s.deadlines.empty()) {
    next = s.deadlines.top();
    name = "a deadline";
  }
  for (const Source& src : s.sources)
    if (src.deadline) {
      const double d = src.deadline();
      if (d < next) {
        next = d;
        name = src.name + " (timed)";
      }
    }
  return name;
}

void Due::BeginFrame() {
  DueState& s = S();
  s.requested = false;
  s.woken = false;
  // Passed deadlines go also where nothing asks (a headless run), so the heap holds only those
  // ahead.
  while (!s.deadlines.empty() && Passed(s.deadlines.top())) s.deadlines.pop();
}

void Due::Clear() {
  DueState& s = S();
  s.requested = false;
  s.woken = false;
  while (!s.deadlines.empty()) s.deadlines.pop();
}

uint64_t FramesUntil(double deadline, float step, uint64_t limit) {
  if (!(step > 0.0f)) return limit;
  // The loop adds the step to game time once per frame; adding it the same way here finds the
  // very frame a frame-by-frame run would reach the deadline in, rounding included.
  double t = Time::time;
  for (uint64_t k = 1; k <= limit; ++k) {
    t += step;
    if (t + kDueTolerance >= deadline) return k;
  }
  return limit;
}

}  // namespace engine
