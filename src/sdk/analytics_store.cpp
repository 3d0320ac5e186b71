#include "sdk/analytics_store.h"

#include <chrono>
#include <mutex>

#include "engine/core.h"
#include "engine/log.h"
#include "sdk/analytics_backend.h"
#include "sdk/clock.h"
#include "sdk/frame_queue.h"

namespace sdk {
namespace {

namespace backend = analytics_backend;

struct StoreState {
  std::mutex mutex;  // the check's worker and the frame thread both open the store
  bool attempted = false;
  DependencyStatus status = DependencyStatus::UnavailableOther;
  bool collectionEnabled = true;
  bool dropLogged = false;
  uint64_t generation = 1;  // a reset makes continuations of older checks stale
  bool resetHooked = false;
};

StoreState& State() {
  static auto* s = new StoreState();
  return *s;
}

void HookReset() {
  StoreState& s = State();
  if (s.resetHooked) return;
  s.resetHooked = true;
  engine::World::Get().AddResetHook([] { AnalyticsStore::Shutdown(); });
}

// Opens the store once per process (per reset); later calls answer the first outcome.
DependencyStatus EnsureOpenLocked(StoreState& s, const std::string& place) {
  if (s.attempted) return s.status;
  s.attempted = true;
  s.status = backend::Open(place);
  return s.status;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::Now().time_since_epoch()).count();
}

}  // namespace

void AnalyticsStore::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> continuation) {
  HookReset();
  FrameQueue::EnsurePump();
  const uint64_t generation = State().generation;
  backend::RunAside([place = backend::Locate(), generation, continuation = std::move(continuation)]() mutable {
    DependencyStatus status;
    {
      StoreState& st = State();
      std::lock_guard lock(st.mutex);
      status = EnsureOpenLocked(st, place);
    }
    FrameQueue::Post([status, generation, continuation = std::move(continuation)] {
      // A check that outlived a reset belongs to the old world.
      if (generation != State().generation) return;
      if (continuation) continuation(status);
    });
  });
}

void AnalyticsStore::SetAnalyticsCollectionEnabled(bool enabled) {
  HookReset();
  StoreState& s = State();
  std::lock_guard lock(s.mutex);
  s.collectionEnabled = enabled;
}

bool AnalyticsStore::analyticsCollectionEnabled() {
  StoreState& s = State();
  std::lock_guard lock(s.mutex);
  return s.collectionEnabled;
}

void AnalyticsStore::LogEvent(const std::string& name) { LogEvent(name, {}); }

void AnalyticsStore::LogEvent(const std::string& name, const std::vector<AnalyticsParameter>& parameters) {
  HookReset();
  StoreState& s = State();
  std::lock_guard lock(s.mutex);
  if (!s.collectionEnabled) return;
  if ((s.attempted ? s.status : EnsureOpenLocked(s, backend::Locate())) != DependencyStatus::Available) {
    if (!s.dropLogged) engine::Log::Error("Analytics store unavailable; events are dropped");
    s.dropLogged = true;
    return;
  }
  backend::Insert(name, NowMs(), parameters);
}

std::string AnalyticsStore::path() {
  StoreState& s = State();
  std::lock_guard lock(s.mutex);
  return s.status == DependencyStatus::Available ? backend::Path() : std::string();
}

std::optional<std::vector<StoredEvent>> AnalyticsStore::ReadEvents(const std::string& file, std::string* error) {
  return backend::Read(file, error);
}

void AnalyticsStore::Shutdown() {
  StoreState& s = State();
  // Join first: a worker still opening must not race the close.
  backend::JoinAside();
  std::lock_guard lock(s.mutex);
  backend::Close();
  s.attempted = false;
  s.status = DependencyStatus::UnavailableOther;
  s.collectionEnabled = true;
  s.dropLogged = false;
  ++s.generation;
}

}  // namespace sdk
