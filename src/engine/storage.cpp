// The store's rules, the same on every backend: what a stored value reads as, additions and
// raises, writes kept while the backend cannot take them, batches, and the status the game
// shows. The backends (storage_backend.h) only read, write and commit.
#include "engine/storage.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/log.h"
#include "engine/resources.h"
#include "engine/storage_backend.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

// How long a write may wait on another process's lock before it is kept for later: the
// frame thread must not stall.
constexpr int kBusyTimeoutMs = 4;
// The last save when the store closes is off the frame's clock.
constexpr auto kCloseDeadline = std::chrono::seconds(3);
// How often the frame loop tries kept writes again.
constexpr auto kRetryInterval = std::chrono::milliseconds(250);
// A lock held by another program for less than this is not worth telling the player.
constexpr auto kBusyGrace = std::chrono::seconds(1);

constexpr int64_t kIntMin = std::numeric_limits<int>::min();
constexpr int64_t kIntMax = std::numeric_limits<int>::max();
// Sums of changes are kept within this: past it every result is already clamped to a bound.
constexpr int64_t kChangeLimit = int64_t{1} << 40;
constexpr int64_t kNoFloor = std::numeric_limits<int64_t>::min();

int ClampToInt(int64_t v) { return static_cast<int>(std::clamp(v, kIntMin, kIntMax)); }

// A decimal number written as text ("250", " -7 ", "3.75"): its whole part, clamped.
std::optional<int> NumberInText(const std::string& text) {
  size_t i = 0, end = text.size();
  while (i < end && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  while (end > i && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t magnitude = 0;
  size_t digits = 0;
  for (; i < end && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits)
    magnitude = std::min<int64_t>(magnitude * 10 + (text[i] - '0'), kIntMax + 1);
  if (digits == 0) return std::nullopt;
  if (i < end && text[i] == '.') {
    ++i;
    while (i < end && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  }
  if (i != end) return std::nullopt;
  return ClampToInt(negative ? -magnitude : magnitude);
}

}  // namespace

std::optional<int> StoredNumber(const StoredValue& v) {
  switch (v.kind) {
    case StoredValue::Kind::Integer:
      return ClampToInt(v.integer);
    case StoredValue::Kind::Real:
      if (std::isnan(v.real)) return std::nullopt;
      if (v.real >= static_cast<double>(kIntMax)) return static_cast<int>(kIntMax);
      if (v.real <= static_cast<double>(kIntMin)) return static_cast<int>(kIntMin);
      return static_cast<int>(v.real);
    case StoredValue::Kind::Text:
      return NumberInText(v.text);
    case StoredValue::Kind::Other:
      break;
  }
  return std::nullopt;
}

namespace {

std::optional<int> NumberOf(const StoredValue& v) { return StoredNumber(v); }

// One key's pending change. An update maps the value v read before it to
//   clamp(max(v, floor) + change, low, high), or clamp(nonNumber + change, low, high) when v
// is absent or not a number;
// an addition and a raise are both of this form, and so is any chain of them, so the writes
// kept for one key fold into one whatever their number.
struct Op {
  enum class Kind { Set, Delete, Update };
  Kind kind = Kind::Set;
  int value = 0;  // Set
  int64_t floor = kNoFloor, nonNumber = 0, change = 0, low = kIntMin, high = kIntMax;

  static Op Set(int v) { return {Kind::Set, v}; }
  static Op Delete() { return {Kind::Delete}; }
  static Op Add(int change, int minValue, int maxValue) {
    Op op{Kind::Update};
    op.change = change;
    op.low = std::min(minValue, maxValue);
    op.high = std::max(minValue, maxValue);
    return op;
  }
  static Op Raise(int v) {
    Op op{Kind::Update};
    op.floor = op.nonNumber = v;
    return op;
  }

  int Apply(std::optional<int> before) const {
    const int64_t base = before ? std::max<int64_t>(*before, floor) : nonNumber;
    return ClampToInt(std::clamp(base + change, low, high));
  }

  // This op followed by `later`, as one.
  Op Then(const Op& later) const {
    if (later.kind != Kind::Update) return later;
    if (kind == Kind::Set) return Set(later.Apply(value));
    if (kind == Kind::Delete) return Set(later.Apply(std::nullopt));
    // max(clamp(x, low, high), f) is clamp(x, max(low, f), max(high, f)), and a shifted clamp
    // clamped again is one clamp of the shifted value.
    Op both = *this;
    both.change = std::clamp(change + later.change, -kChangeLimit, kChangeLimit);
    both.low = std::clamp(std::max(low, later.floor) + later.change, later.low, later.high);
    both.high = std::clamp(std::max(high, later.floor) + later.change, later.low, later.high);
    return both;
  }
};

// Writes not yet committed: one op per key, and whether everything before them is erased.
struct Writes {
  bool clearAll = false;
  std::map<std::string, Op> ops;

  bool empty() const { return !clearAll && ops.empty(); }
  size_t size() const { return ops.size() + (clearAll ? 1 : 0); }
  void Add(const std::string& key, const Op& op) {
    auto [it, fresh] = ops.emplace(key, op);
    if (!fresh) it->second = it->second.Then(op);
  }
  void EraseAll() {
    clearAll = true;
    ops.clear();
  }
  void AddAll(Writes later) {
    if (later.clearAll) {
      *this = std::move(later);
      return;
    }
    for (auto& [key, op] : later.ops) Add(key, op);
  }
};

// What a key reads as at some point: absent, a number, or present but not a number.
struct Reading {
  bool present = false;
  std::optional<int> number;

  void Through(const Writes& w, const std::string& key) {
    if (w.clearAll) *this = {};
    auto it = w.ops.find(key);
    if (it == w.ops.end()) return;
    const Op& op = it->second;
    switch (op.kind) {
      case Op::Kind::Set: *this = {true, op.value}; break;
      case Op::Kind::Delete: *this = {}; break;
      case Op::Kind::Update: *this = {true, op.Apply(number)}; break;
    }
  }
};

}  // namespace

struct KeyValueStore::State {
  // Memory: no backend in use. File: writes go to the backend. Detached: a target that
  // cannot be written now; the backend may be reading it.
  enum class Mode { Memory, File, Detached };

  explicit State(std::unique_ptr<StoreBackend> b) : backend(std::move(b)) {}

  mutable std::mutex mutex;
  std::unique_ptr<StoreBackend> backend;
  Mode mode = Mode::Memory;
  std::string target;             // the place asked for by Open
  std::map<std::string, int> memory;  // the values while in memory
  Writes pending;                 // kept: the backend did not take them yet
  Clock::time_point pendingSince{};
  Clock::time_point nextRetry{};
  StoreResult lastFailure = StoreResult::Ok;
  bool warnedUnsaved = false;
  std::set<std::string> warnedKeys;

  int batchDepth = 0;
  std::thread::id batchThread;
  Writes batch;

  size_t commits = 0;
  mutable bool wasKeeping = true;
  mutable int episode = 0;

  bool InBatch() const { return batchDepth > 0 && batchThread == std::this_thread::get_id(); }

  std::string Place() const { return target.empty() ? backend->Where() : target; }

  void NoteUnsaved(const std::string& reason) {
    if (warnedUnsaved) return;
    warnedUnsaved = true;
    Log::ErrorFormat("Cannot save to the store file {0} now ({1}); keeping this run's progress in memory and "
                     "trying again at each save.",
                     Place(), reason);
  }

  // Commits `w` in one backend transaction.
  StoreResult Commit(const Writes& w, int waitMs) {
    StoreResult r = backend->Begin(waitMs);
    if (r != StoreResult::Ok) return r;
    if (w.clearAll) r = backend->EraseAll();
    for (auto it = w.ops.begin(); r == StoreResult::Ok && it != w.ops.end(); ++it) {
      const auto& [key, op] = *it;
      switch (op.kind) {
        case Op::Kind::Set: r = backend->Put(key, op.value); break;
        case Op::Kind::Delete: r = backend->Erase(key); break;
        case Op::Kind::Update: {
          // Read inside the transaction: no other writer comes between the read and the write.
          StoredValue stored;
          const bool present = !w.clearAll && backend->Read(key, &stored);
          const std::optional<int> before = present ? NumberOf(stored) : std::nullopt;
          const int after = op.Apply(before);
          // An unchanged value stays as it was stored (a raise below it writes nothing).
          if (!(present && stored.kind == StoredValue::Kind::Integer && stored.integer == after))
            r = backend->Put(key, after);
          break;
        }
      }
    }
    if (r == StoreResult::Ok) r = backend->Commit();
    if (r != StoreResult::Ok)
      backend->Rollback();
    else
      ++commits;
    return r;
  }

  // A Detached store tries to become a writable one again.
  bool Reattach() {
    if (mode == Mode::File) return true;
    if (mode != Mode::Detached || target.empty()) return false;
    std::error_code ec;
    const auto parent = std::filesystem::path(target).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    std::string detail;
    const StoreResult r = backend->Open(target, &detail);
    if (r != StoreResult::Ok) {
      lastFailure = r;
      return false;
    }
    mode = Mode::File;
    return true;
  }

  // Commits every kept write in one transaction; all or nothing.
  bool FlushPending(int waitMs) {
    if (pending.empty()) return true;
    if (!Reattach()) return false;
    StoreResult r = Commit(pending, waitMs);
    // A full disk: the backend made what room it could (a truncated log); one more try.
    if (r == StoreResult::Full) r = Commit(pending, 0);
    if (r != StoreResult::Ok) {
      lastFailure = r;
      NoteUnsaved(backend->LastError());
      nextRetry = Clock::now() + kRetryInterval;
      return false;
    }
    if (warnedUnsaved) Log::InfoFormat("Saved the {0} kept writes to the store file {1}.", pending.size(), Place());
    pending = {};
    lastFailure = StoreResult::Ok;
    warnedUnsaved = false;
    return true;
  }

  void Keep(Writes w, StoreResult why) {
    if (pending.empty()) {
      // Only the first kept write sets the retry's time: the game's later writes must not
      // keep pushing it away.
      pendingSince = Clock::now();
      nextRetry = pendingSince + kRetryInterval;
    }
    pending.AddAll(std::move(w));
    lastFailure = why;
  }

  // Writes from the game: straight to the backend when nothing is kept, else folded into the
  // kept ones, which are then tried (unless the disk was full: the timed retry does that).
  bool Submit(Writes w) {
    if (w.empty()) return true;
    if (mode == Mode::Memory) {
      if (w.clearAll) memory.clear();
      for (const auto& [key, op] : w.ops) {
        auto it = memory.find(key);
        const std::optional<int> before = it == memory.end() ? std::nullopt : std::optional<int>(it->second);
        switch (op.kind) {
          case Op::Kind::Set: memory[key] = op.value; break;
          case Op::Kind::Delete: memory.erase(key); break;
          case Op::Kind::Update: memory[key] = op.Apply(before); break;
        }
      }
      return true;
    }
    if (pending.empty() && mode == Mode::File) {
      StoreResult r = Commit(w, kBusyTimeoutMs);
      if (r == StoreResult::Full) r = Commit(w, 0);
      if (r == StoreResult::Ok) return true;
      if (r == StoreResult::Failed) {
        Log::ErrorFormat("Cannot save {0} in the store: {1}",
                         w.ops.size() == 1 ? "the key \"" + w.ops.begin()->first + "\"" : std::string("the writes"),
                         backend->LastError());
        return false;
      }
      Keep(std::move(w), r);
      NoteUnsaved(backend->LastError());
      return false;
    }
    const bool full = lastFailure == StoreResult::Full;
    const bool justTurnedAway = Clock::now() < nextRetry;
    const StoreResult before = lastFailure;
    Keep(std::move(w), before == StoreResult::Ok ? StoreResult::Unwritable : before);
    if (full) return false;
    // One frame's several saves wait on a lock once at most.
    return FlushPending(justTurnedAway ? 0 : kBusyTimeoutMs);
  }

  bool Write(const std::string& key, const Op& op) {
    if (InBatch()) {
      batch.Add(key, op);
      return true;
    }
    Writes w;
    w.Add(key, op);
    return Submit(std::move(w));
  }

  Reading Read(const std::string& key) {
    Reading reading;
    if (mode == Mode::Memory) {
      if (auto it = memory.find(key); it != memory.end()) reading = {true, it->second};
    } else if (!backend->Where().empty()) {
      StoredValue stored;
      if (backend->Read(key, &stored)) reading = {true, NumberOf(stored)};
    }
    reading.Through(pending, key);
    if (InBatch()) reading.Through(batch, key);
    return reading;
  }

  std::pair<bool, StoreProblem> Evaluate() const {
    if (target.empty()) return {true, StoreProblem::None};  // nothing asked of the store yet
    if (mode == Mode::Memory) return {false, StoreProblem::NoStorage};
    if (mode == Mode::File && pending.empty()) return {true, StoreProblem::None};
    switch (lastFailure) {
      case StoreResult::Busy:
        if (mode == Mode::File && Clock::now() - pendingSince < kBusyGrace) return {true, StoreProblem::None};
        return {false, StoreProblem::Busy};
      case StoreResult::Full: return {false, StoreProblem::Full};
      case StoreResult::Refused: return {false, StoreProblem::NoStorage};
      case StoreResult::Failed: return {false, StoreProblem::Failing};
      default:
        return {false, backend->Where().empty() ? StoreProblem::NoStorage : StoreProblem::ReadOnly};
    }
  }

  StoreStatus Status() const {
    const auto [keeping, problem] = Evaluate();
    if (!keeping && wasKeeping) ++episode;
    wasKeeping = keeping;
    return {keeping, problem, episode};
  }

  void Reset() {
    mode = Mode::Memory;
    target.clear();
    memory.clear();
    pending = {};
    lastFailure = StoreResult::Ok;
    warnedUnsaved = false;
  }
};

KeyValueStore& KeyValueStore::Get() {
  static KeyValueStore* store = new KeyValueStore();  // never destroyed: values may be set during exit
  return *store;
}

KeyValueStore::KeyValueStore() : KeyValueStore(MakePlatformStoreBackend()) {}

KeyValueStore::KeyValueStore(std::unique_ptr<StoreBackend> backend)
    : state_(std::make_unique<State>(std::move(backend))) {}

KeyValueStore::~KeyValueStore() {
  if (state_) state_->backend->Close();
}

bool KeyValueStore::Open(const std::string& where) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  s.backend->Close();
  s.Reset();
  if (where.empty()) {
    Log::Error("No store file given; keeping progress in memory only.");
    return false;
  }
  s.target = where;
  std::error_code ec;
  const auto parent = std::filesystem::path(where).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);

  std::string detail;
  const StoreResult r = s.backend->Open(where, &detail);
  if (r == StoreResult::Ok) {
    s.mode = State::Mode::File;
    return true;
  }
  if (r == StoreResult::Refused || r == StoreResult::Failed) {
    Log::ErrorFormat("Cannot open the store file {0}: {1}; keeping progress in memory only.", where, detail);
    s.mode = State::Mode::Memory;
    s.lastFailure = r;
    return false;
  }
  // The progress stored there is still the player's: read it, keep this run's writes.
  s.mode = State::Mode::Detached;
  s.lastFailure = r;
  s.warnedUnsaved = true;  // the line below is the one that says so
  std::string readDetail;
  if (s.backend->OpenReadOnly(where, &readDetail)) {
    Log::ErrorFormat("Cannot open the store file {0} for writing: {1}; reading the stored progress, keeping this "
                     "run's progress in memory and trying again at each save.",
                     where, detail);
  } else {
    Log::ErrorFormat("Cannot open the store file {0}: {1}; keeping progress in memory only, trying again at each "
                     "save.",
                     where, detail);
  }
  return false;
}

bool KeyValueStore::OpenInDataDir() { return Open(Paths::Join(Paths::DataDir(), kFileName)); }

void KeyValueStore::Close() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  // Another writer may take the lock again and again; keep trying for a while.
  const auto deadline = Clock::now() + kCloseDeadline;
  while (!s.pending.empty() && !s.FlushPending(50) && s.mode == State::Mode::File &&
         (s.lastFailure == StoreResult::Busy) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!s.pending.empty())
    Log::ErrorFormat("Cannot save {0} writes to the store file {1}; they are lost with this run.", s.pending.size(),
                     s.Place());
  s.backend->Close();
  s.Reset();
}

int KeyValueStore::GetInt(const std::string& key, int defaultValue) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  const Reading r = s.Read(key);
  if (r.number) return *r.number;
  if (r.present && s.warnedKeys.insert(key).second)  // one line per key, not one per frame
    Log::ErrorFormat("The stored value of \"{0}\" is not a number; reading the default.", key);
  return defaultValue;
}

bool KeyValueStore::SetInt(const std::string& key, int value) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->Write(key, Op::Set(value));
}

bool KeyValueStore::AddInt(const std::string& key, int change, int minValue, int maxValue) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->Write(key, Op::Add(change, minValue, maxValue));
}

bool KeyValueStore::RaiseInt(const std::string& key, int value) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->Write(key, Op::Raise(value));
}

bool KeyValueStore::HasKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->Read(key).present;
}

bool KeyValueStore::DeleteKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->Write(key, Op::Delete());
}

bool KeyValueStore::DeleteAll() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.InBatch()) {
    s.batch.EraseAll();
    return true;
  }
  Writes w;
  w.EraseAll();
  return s.Submit(std::move(w));
}

KeyValueStore::Batch::Batch(KeyValueStore& store) : store_(store) {
  State& s = *store_.state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.batchDepth == 0) s.batchThread = std::this_thread::get_id();
  if (s.batchThread != std::this_thread::get_id()) return;
  ++s.batchDepth;
  joined_ = true;
}

KeyValueStore::Batch::~Batch() {
  if (!done_) Commit();
}

bool KeyValueStore::Batch::Commit() {
  if (done_) return true;
  done_ = true;
  if (!joined_) return true;
  State& s = *store_.state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (--s.batchDepth > 0) return true;
  Writes w = std::move(s.batch);
  s.batch = {};
  return s.Submit(std::move(w));
}

void KeyValueStore::RetryPending() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.pending.empty()) return;
  const auto now = Clock::now();
  if (now < s.nextRetry) return;
  s.nextRetry = now + kRetryInterval;
  s.FlushPending(0);
}

size_t KeyValueStore::pendingWrites() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->pending.size();
}

size_t KeyValueStore::commits() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->commits;
}

StoreStatus KeyValueStore::status() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->Status();
}

std::string KeyValueStore::path() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->mode == State::Mode::Memory ? std::string() : state_->backend->Where();
}

bool KeyValueStore::inMemory() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->mode != State::Mode::File;
}

bool KeyValueStore::readOnly() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->mode == State::Mode::Detached && !state_->backend->Where().empty();
}

}  // namespace engine
