#include "sdk/analytics_store.h"

#include <chrono>
#include <mutex>

#include "engine/core.h"
#include "engine/log.h"
#include "sdk/analytics_backend.h"
#include "sdk/analytics_upload.h"
#include "sdk/clock.h"
#include "sdk/frame_queue.h"
#include "sdk/settings.h"
#include "telemetry/batch.h"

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
  // The collector's queue: who sends, this launch, and how full the store is.
  std::string installId;
  std::string sessionId;
  bool firstSession = false;
  int64_t queued = 0;
  int64_t queueLimit = 10000;
  bool uploading = false;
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
  if (s.status != DependencyStatus::Available) return s.status;
  s.installId = backend::InstallId(&s.firstSession);
  s.sessionId = upload::RandomId();
  s.queued = backend::Count();
  const AppSettings& settings = AppSettings::Get();
  s.queueLimit = std::max(1, settings.analyticsQueueLimit);
  if (!settings.collectorUrl.empty()) {
    if (settings.telemetryKey.empty()) {
      engine::Log::Error("Analytics collector set but no telemetryKey: events stay on the device");
    } else {
      backend::StartUploads(settings.collectorUrl, settings.telemetryKey, settings.collectorIntervalSeconds);
      s.uploading = true;
    }
  }
  return s.status;
}

// Beyond the bound the oldest go, down to nine tenths of it so a full queue trims (and says
// so) now and then rather than at every event.
void TrimLocked(StoreState& s) {
  if (s.queued <= s.queueLimit) return;
  s.queued = backend::Count();  // a backend may keep a tighter bound of its own
  if (s.queued <= s.queueLimit) return;
  const int64_t keep = std::max<int64_t>(1, s.queueLimit - s.queueLimit / 10);
  const int64_t dropped = backend::DropOldest(s.queued - keep);
  if (dropped <= 0) return;
  s.queued -= dropped;
  engine::Log::ErrorFormat("Analytics queue full: dropped the {0} oldest events", dropped);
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
  if (backend::Insert(upload::RandomId(), s.sessionId, name, NowMs(), parameters)) {
    ++s.queued;
    TrimLocked(s);
  }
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
  // The uploader takes the lock for its last batches, so it stops before the lock is held.
  bool uploading;
  {
    std::lock_guard lock(s.mutex);
    uploading = s.uploading;
    s.uploading = false;
  }
  if (uploading) backend::StopUploads();
  std::lock_guard lock(s.mutex);
  backend::Close();
  s.attempted = false;
  s.status = DependencyStatus::UnavailableOther;
  s.collectionEnabled = true;
  s.dropLogged = false;
  s.installId.clear();
  s.sessionId.clear();
  s.firstSession = false;
  s.queued = 0;
  ++s.generation;
}

void AnalyticsStore::FlushSoon() {
  StoreState& s = State();
  {
    std::lock_guard lock(s.mutex);
    if (!s.uploading) return;
  }
  backend::WakeUploads();
}

std::string AnalyticsStore::installId() {
  StoreState& s = State();
  std::lock_guard lock(s.mutex);
  return s.installId;
}

std::string AnalyticsStore::sessionId() {
  StoreState& s = State();
  std::lock_guard lock(s.mutex);
  return s.sessionId;
}

bool AnalyticsStore::isFirstSession() {
  StoreState& s = State();
  std::lock_guard lock(s.mutex);
  return s.firstSession;
}

namespace upload {

Pending TakeBatch(size_t limit) {
  StoreState& s = State();
  std::lock_guard lock(s.mutex);
  Pending p;
  if (!s.collectionEnabled || s.status != DependencyStatus::Available) return p;
  p.events = backend::Oldest(limit);
  if (!p.events.empty()) p.body = telemetry::EncodeBatch(BatchOf(s.installId, p.events));
  return p;
}

void Acknowledge(const std::vector<StoredEvent>& events) {
  StoreState& s = State();
  std::lock_guard lock(s.mutex);
  if (s.status != DependencyStatus::Available) return;
  s.queued = std::max<int64_t>(0, s.queued - backend::Remove(events));
}

}  // namespace upload

}  // namespace sdk
