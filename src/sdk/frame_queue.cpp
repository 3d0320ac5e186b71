#include "sdk/frame_queue.h"

#include <mutex>
#include <utility>
#include <vector>

#include "engine/core.h"

namespace sdk {
namespace {

struct Timed {
  double due;
  std::function<void()> work;
};

struct QueueState {
  std::mutex mutex;
  std::vector<std::function<void()>> now;  // guarded by mutex (other threads post here)
  std::vector<Timed> timed;                // frame thread only
  engine::Ref<engine::Component> pump;
  bool resetHooked = false;
};

QueueState& State() {
  static QueueState s;
  return s;
}

class FramePump : public engine::Component {
 public:
  void Update() override { FrameQueue::RunDue(); }
};

void HookReset() {
  QueueState& s = State();
  if (s.resetHooked) return;
  s.resetHooked = true;
  // A fresh world (a test, the end of a run) drops what the old one still had queued.
  engine::World::Get().AddResetHook([] {
    QueueState& q = State();
    std::vector<std::function<void()>> dropped;
    {
      std::lock_guard lock(q.mutex);
      dropped.swap(q.now);
    }
    q.timed.clear();
    q.pump.reset();
  });
}

}  // namespace

void FrameQueue::Post(std::function<void()> work) {
  if (!work) return;
  QueueState& s = State();
  std::lock_guard lock(s.mutex);
  s.now.push_back(std::move(work));
}

void FrameQueue::PostFromFrame(std::function<void()> work) {
  EnsurePump();
  Post(std::move(work));
}

void FrameQueue::PostAfter(float seconds, std::function<void()> work) {
  if (!work) return;
  EnsurePump();
  State().timed.push_back({engine::Time::time + static_cast<double>(seconds), std::move(work)});
}

void FrameQueue::EnsurePump() {
  HookReset();
  QueueState& s = State();
  if (s.pump) return;
  engine::GameObject* go = engine::World::Get().persistentScene()->CreateGameObject("PlatformFramePump");
  s.pump = go->AddComponent<FramePump>();
}

std::size_t FrameQueue::Pending() {
  QueueState& s = State();
  std::lock_guard lock(s.mutex);
  return s.now.size() + s.timed.size();
}

void FrameQueue::RunDue() {
  QueueState& s = State();
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(s.mutex);
    batch.swap(s.now);
  }
  // Timed work that is due joins the batch in the order it was posted.
  const double now = engine::Time::time + 1e-6;
  std::vector<Timed> later;
  std::vector<Timed> timed;
  timed.swap(s.timed);
  for (auto& t : timed) {
    if (t.due <= now)
      batch.push_back(std::move(t.work));
    else
      later.push_back(std::move(t));
  }
  // Work run below may post timed work of its own; keep both.
  s.timed = std::move(later);
  for (auto& work : batch) work();
}

}  // namespace sdk
