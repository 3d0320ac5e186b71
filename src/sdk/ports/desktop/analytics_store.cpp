#include "sdk/analytics_store.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include <curl/curl.h>
#include <sqlite3.h>
#include <zlib.h>

#include "engine/core.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "sdk/analytics_upload.h"
#include "sdk/clock.h"
#include "sdk/settings.h"
#include "sdk/frame_queue.h"

namespace sdk {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS events("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL,"
    " time INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS params("
    " event_id INTEGER NOT NULL REFERENCES events(id),"
    " position INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " kind TEXT NOT NULL,"
    " text TEXT,"
    " \"int\" INTEGER,"
    " \"real\" REAL,"
    " PRIMARY KEY(event_id, position));"
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);";

// Columns a store from before the collector lacks; added on open.
constexpr const char* kAddedColumns[] = {"ALTER TABLE events ADD COLUMN uid TEXT",
                                         "ALTER TABLE events ADD COLUMN session TEXT"};

struct StoreState {
  std::mutex mutex;  // the worker of the check and the frame thread both open the store
  sqlite3* db = nullptr;
  sqlite3_stmt* insertEvent = nullptr;
  sqlite3_stmt* insertParam = nullptr;
  bool attempted = false;
  DependencyStatus status = DependencyStatus::UnavailableOther;
  std::string path;
  bool collectionEnabled = true;
  bool dropLogged = false;
  uint64_t generation = 1;  // a reset makes continuations of older checks stale
  std::vector<std::jthread> workers;
  bool resetHooked = false;
  std::string installId;
  std::string sessionId;
  bool firstSession = false;
  int64_t queued = 0;  // events in the store
  int queueLimit = 10000;
  // The uploader; it takes `mutex` only around reads and deletes, never across the network.
  std::jthread uploader;
  std::mutex wakeMutex;
  std::condition_variable_any wake;
  bool flushRequested = false;
};

StoreState& State() {
  static StoreState s;
  return s;
}

void HookReset() {
  StoreState& s = State();
  if (s.resetHooked) return;
  s.resetHooked = true;
  engine::World::Get().AddResetHook([] { AnalyticsStore::Shutdown(); });
}

void StopUploader(StoreState& s);
void StartUploaderLocked(StoreState& s);

void CloseLocked(StoreState& s) {
  sqlite3_finalize(s.insertEvent);
  sqlite3_finalize(s.insertParam);
  s.insertEvent = s.insertParam = nullptr;
  if (s.db) sqlite3_close_v2(s.db);
  s.db = nullptr;
}

DependencyStatus StatusOf(int code) {
  switch (code & 0xff) {
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH: return DependencyStatus::UnavailablePermission;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_ERROR: return DependencyStatus::UnavailableInvalid;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return DependencyStatus::UnavailableUpdating;
    default: return DependencyStatus::UnavailableOther;
  }
}

// The install id (made once, kept in the store), this launch's session and the queue's size.
int OpenQueueLocked(StoreState& s) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(s.db, "SELECT value FROM meta WHERE key = 'install_id'", -1, &st, nullptr);
  if (rc != SQLITE_OK) return rc;
  if (sqlite3_step(st) == SQLITE_ROW) s.installId = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  s.firstSession = false;
  if (!telemetry::IsValidId(s.installId)) {
    s.installId = upload::RandomId();
    s.firstSession = true;
    rc = sqlite3_prepare_v2(s.db, "INSERT OR REPLACE INTO meta(key, value) VALUES('install_id', ?1)", -1, &st, nullptr);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_text(st, 1, s.installId.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(s.db);
    sqlite3_finalize(st);
    if (rc != SQLITE_OK) return rc;
  }
  s.sessionId = upload::RandomId();
  // Events queued by a build before ids existed get theirs now, so they can be sent once.
  sqlite3_exec(s.db, "UPDATE events SET uid = lower(hex(randomblob(16))) WHERE uid IS NULL;"
               "UPDATE events SET session = 'before-sessions' WHERE session IS NULL;", nullptr, nullptr, nullptr);
  rc = sqlite3_prepare_v2(s.db, "SELECT COUNT(*) FROM events", -1, &st, nullptr);
  if (rc != SQLITE_OK) return rc;
  s.queued = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
  sqlite3_finalize(st);
  s.queueLimit = std::max(1, AppSettings::Get().analyticsQueueLimit);
  return SQLITE_OK;
}

// Opens the store once per process (per reset); later calls answer the first outcome.
DependencyStatus EnsureOpenLocked(StoreState& s, const std::string& path) {
  if (s.attempted) return s.status;
  s.attempted = true;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // SQLite would read a FIFO or a device in the file's place and wait for ever.
  // (A folder fails in SQLite's open at once.)
  const auto kind = std::filesystem::status(path, ec).type();
  if (kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::none &&
      kind != std::filesystem::file_type::regular && kind != std::filesystem::file_type::directory) {
    engine::Log::Error("Analytics store " + path + " cannot open: not a regular file");
    s.status = DependencyStatus::UnavailableInvalid;
    return s.status;
  }
  int rc = sqlite3_open_v2(path.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  std::string what = "open";
  if (rc == SQLITE_OK) {
    // Events are logged on the frame thread: a lock held elsewhere drops one, never stalls a frame.
    sqlite3_busy_timeout(s.db, 4);
    what = "set up";
    rc = sqlite3_exec(s.db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(s.db, kSchema, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
      for (const char* add : kAddedColumns) sqlite3_exec(s.db, add, nullptr, nullptr, nullptr);  // fails once there
      rc = OpenQueueLocked(s);
    }
    if (rc == SQLITE_OK)
      rc = sqlite3_prepare_v2(s.db, "INSERT INTO events(name, time, uid, session) VALUES(?1, ?2, ?3, ?4)", -1,
                              &s.insertEvent, nullptr);
    if (rc == SQLITE_OK)
      rc = sqlite3_prepare_v2(s.db,
                              "INSERT INTO params(event_id, position, name, kind, text, \"int\", \"real\")"
                              " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                              -1, &s.insertParam, nullptr);
  }
  if (rc != SQLITE_OK) {
    const std::string reason = s.db ? sqlite3_errmsg(s.db) : sqlite3_errstr(rc);
    engine::Log::Error("Analytics store " + path + " cannot " + what + ": " + reason);
    CloseLocked(s);
    s.status = StatusOf(rc);
    return s.status;
  }
  s.path = path;
  s.status = DependencyStatus::Available;
  StartUploaderLocked(s);
  return s.status;
}

std::string StorePath() { return engine::Paths::Join(engine::Paths::DataDir(), AnalyticsStore::kFileName); }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::Now().time_since_epoch()).count();
}

bool Step(sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return rc == SQLITE_DONE;
}

// Deletes the oldest events down to nine tenths of the bound, so a full queue trims (and logs)
// now and then rather than at every event.
void TrimLocked(StoreState& s) {
  const int64_t keep = std::max<int64_t>(1, s.queueLimit - s.queueLimit / 10);
  const int64_t drop = s.queued - keep;
  if (drop <= 0) return;
  sqlite3_stmt* st = nullptr;
  sqlite3_exec(s.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  bool ok = sqlite3_prepare_v2(s.db,
                               "DELETE FROM params WHERE event_id IN (SELECT id FROM events ORDER BY id LIMIT ?1)", -1,
                               &st, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_int64(st, 1, drop);
    ok = sqlite3_step(st) == SQLITE_DONE;
  }
  sqlite3_finalize(st);
  st = nullptr;
  if (ok)
    ok = sqlite3_prepare_v2(s.db, "DELETE FROM events WHERE id IN (SELECT id FROM events ORDER BY id LIMIT ?1)", -1,
                            &st, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_int64(st, 1, drop);
    ok = sqlite3_step(st) == SQLITE_DONE;
  }
  const int64_t dropped = ok ? sqlite3_changes(s.db) : 0;
  sqlite3_finalize(st);
  if (ok && sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
    s.queued -= dropped;
    engine::Log::ErrorFormat("Analytics queue full: dropped the {0} oldest events", dropped);
  } else {
    sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void Insert(StoreState& s, const std::string& name, const std::vector<AnalyticsParameter>& parameters) {
  sqlite3_exec(s.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_bind_text(s.insertEvent, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(s.insertEvent, 2, NowMs());
  const std::string uid = upload::RandomId();
  sqlite3_bind_text(s.insertEvent, 3, uid.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s.insertEvent, 4, s.sessionId.c_str(), -1, SQLITE_TRANSIENT);
  bool ok = Step(s.insertEvent);
  const sqlite3_int64 id = sqlite3_last_insert_rowid(s.db);
  int position = 0;
  for (const auto& p : parameters) {
    if (!ok) break;
    sqlite3_stmt* st = s.insertParam;
    sqlite3_bind_int64(st, 1, id);
    sqlite3_bind_int(st, 2, position++);
    sqlite3_bind_text(st, 3, p.name.data(), static_cast<int>(p.name.size()), SQLITE_TRANSIENT);
    if (const auto* text = std::get_if<std::string>(&p.value)) {
      sqlite3_bind_text(st, 4, "string", -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 5, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    } else if (const auto* i = std::get_if<int64_t>(&p.value)) {
      sqlite3_bind_text(st, 4, "int", -1, SQLITE_STATIC);
      sqlite3_bind_int64(st, 6, *i);
    } else {
      sqlite3_bind_text(st, 4, "double", -1, SQLITE_STATIC);
      sqlite3_bind_double(st, 7, std::get<double>(p.value));
    }
    ok = Step(st);
  }
  if (ok) ok = sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) {
    engine::Log::Error("Analytics store cannot write event " + name + ": " + sqlite3_errmsg(s.db));
    sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
    return;
  }
  if (++s.queued > s.queueLimit) TrimLocked(s);
}


// ---------------------------------------------------------------- the collector's uploader

std::vector<StoredEvent> ReadQueuedLocked(StoreState& s, size_t limit) {
  std::vector<StoredEvent> out;
  if (!s.db) return out;
  sqlite3_stmt* ev = nullptr;
  sqlite3_stmt* pa = nullptr;
  if (sqlite3_prepare_v2(s.db, "SELECT id, uid, session, name, time FROM events ORDER BY id LIMIT ?1", -1, &ev,
                         nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(s.db,
                         "SELECT name, kind, text, \"int\", \"real\" FROM params WHERE event_id = ?1 ORDER BY position",
                         -1, &pa, nullptr) != SQLITE_OK) {
    sqlite3_finalize(ev);
    sqlite3_finalize(pa);
    return out;
  }
  auto text = [](sqlite3_stmt* st, int col) {
    const unsigned char* t = sqlite3_column_text(st, col);
    return std::string(t ? reinterpret_cast<const char*>(t) : "");
  };
  sqlite3_bind_int64(ev, 1, static_cast<int64_t>(limit));
  while (sqlite3_step(ev) == SQLITE_ROW) {
    StoredEvent e;
    e.id = sqlite3_column_int64(ev, 0);
    e.uid = text(ev, 1);
    e.session = text(ev, 2);
    e.name = text(ev, 3);
    e.timeMs = sqlite3_column_int64(ev, 4);
    sqlite3_bind_int64(pa, 1, e.id);
    while (sqlite3_step(pa) == SQLITE_ROW) {
      AnalyticsParameter p;
      p.name = text(pa, 0);
      const std::string kind = text(pa, 1);
      if (kind == "int")
        p.value = static_cast<int64_t>(sqlite3_column_int64(pa, 3));
      else if (kind == "double")
        p.value = sqlite3_column_double(pa, 4);
      else
        p.value = text(pa, 2);
      e.parameters.push_back(std::move(p));
    }
    sqlite3_reset(pa);
    out.push_back(std::move(e));
  }
  sqlite3_finalize(ev);
  sqlite3_finalize(pa);
  return out;
}

// Deletes the events the collector acknowledged, by their rows (the queue may have been
// trimmed meanwhile; rows that are gone are no matter).
void DeleteSentLocked(StoreState& s, const std::vector<StoredEvent>& sent) {
  if (!s.db || sent.empty()) return;
  sqlite3_stmt* dp = nullptr;
  sqlite3_stmt* de = nullptr;
  sqlite3_exec(s.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_prepare_v2(s.db, "DELETE FROM params WHERE event_id = ?1", -1, &dp, nullptr);
  sqlite3_prepare_v2(s.db, "DELETE FROM events WHERE id = ?1", -1, &de, nullptr);
  int64_t deleted = 0;
  for (const auto& e : sent) {
    sqlite3_bind_int64(dp, 1, e.id);
    Step(dp);
    sqlite3_bind_int64(de, 1, e.id);
    Step(de);
    deleted += sqlite3_changes(s.db);
  }
  sqlite3_finalize(dp);
  sqlite3_finalize(de);
  if (sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
    s.queued = std::max<int64_t>(0, s.queued - deleted);
  else
    sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::string Gzip(const std::string& text) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string{};
}

size_t DiscardBody(char*, size_t size, size_t n, void*) { return size * n; }

// One POST; the HTTP status, or 0 with `error` when no answer came.
long PostBatch(const std::string& url, const std::string& body, const std::string& signature, long timeoutMs,
               std::string* error) {
  const std::string zipped = Gzip(body);
  CURL* curl = curl_easy_init();
  if (!curl) {
    *error = "no HTTP client";
    return 0;
  }
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json");
  if (!zipped.empty()) headers = curl_slist_append(headers, "Content-Encoding: gzip");
  headers = curl_slist_append(headers, (std::string(telemetry::kSignatureHeader) + ": " + signature).c_str());
  const std::string& sent = zipped.empty() ? body : zipped;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sent.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sent.size()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeoutMs, 5000L));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardBody);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  if (rc == CURLE_OK)
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  else
    *error = curl_easy_strerror(rc);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return status;
}

// Sends one batch of the oldest events; true when the collector took it (or nothing was queued).
bool SendOnce(StoreState& s, const std::string& url, const std::string& key, size_t limit, long timeoutMs,
              long* status, std::string* error, size_t* sentCount) {
  std::vector<StoredEvent> events;
  std::string install;
  {
    std::lock_guard lock(s.mutex);
    if (!s.collectionEnabled) return true;
    events = ReadQueuedLocked(s, limit);
    install = s.installId;
  }
  *sentCount = events.size();
  if (events.empty()) return true;
  const std::string body = telemetry::EncodeBatch(upload::BatchOf(install, events));
  *status = PostBatch(url, body, telemetry::SignBody(key, body), timeoutMs, error);
  if (*status != 200) return false;
  std::lock_guard lock(s.mutex);
  DeleteSentLocked(s, events);
  return true;
}

void UploadLoop(std::stop_token stop, std::string url, std::string key, double interval) {
  StoreState& s = State();
  std::mt19937_64 jitter{std::random_device{}()};
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  using Clock = std::chrono::steady_clock;
  size_t limit = upload::kBatchEvents;
  int failures = 0;
  auto next = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(std::min(interval, 2.0) * 1000));
  Clock::time_point backoffUntil{};
  auto attempt = [&](long timeoutMs) {
    long status = 0;
    std::string error;
    size_t count = 0;
    if (SendOnce(s, url, key, limit, timeoutMs, &status, &error, &count)) {
      if (failures > 0) engine::Log::Info("Analytics upload works again");
      failures = 0;
      return count == limit;  // more may be waiting
    }
    ++failures;
    // A batch the collector finds too big goes again in halves.
    if (status == 413 && limit > 1) limit = std::max<size_t>(1, limit / 2);
    if (failures == 1 || failures % 10 == 0) {
      if (status)
        engine::Log::ErrorFormat("Analytics upload refused: HTTP {0} (attempt {1})", status, failures);
      else
        engine::Log::ErrorFormat("Analytics upload failed: {0} (attempt {1})", error, failures);
    }
    backoffUntil = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(
                                      1000 * upload::BackoffSeconds(failures, unit(jitter))));
    return false;
  };
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(s.wakeMutex);
      s.wake.wait_until(lock, stop, std::max(next, backoffUntil), [&] {
        return s.flushRequested && Clock::now() >= backoffUntil;
      });
      s.flushRequested = false;
    }
    if (stop.stop_requested()) break;
    if (Clock::now() < backoffUntil) continue;
    const bool more = attempt(10000);
    next = Clock::now() + (more ? std::chrono::milliseconds(0)
                                : std::chrono::milliseconds(static_cast<int64_t>(interval * 1000)));
  }
  // Quitting: what is queued goes now, for at most about three seconds, unless the collector
  // is known to be failing.
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() >= backoffUntil && Clock::now() < deadline && attempt(2000)) {
  }
}

void StartUploaderLocked(StoreState& s) {
  const AppSettings& settings = AppSettings::Get();
  if (s.uploader.joinable() || settings.collectorUrl.empty()) return;
  if (settings.telemetryKey.empty()) {
    engine::Log::Error("Analytics collector set but no telemetryKey: events stay on the device");
    return;
  }
  s.uploader = std::jthread(UploadLoop, settings.collectorUrl, settings.telemetryKey,
                            settings.collectorIntervalSeconds);
}

void StopUploader(StoreState& s) {
  if (!s.uploader.joinable()) return;
  s.uploader.request_stop();
  s.wake.notify_all();
  s.uploader.join();
  s.uploader = std::jthread();
}

}  // namespace

void AnalyticsStore::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> continuation) {
  HookReset();
  FrameQueue::EnsurePump();
  StoreState& s = State();
  const uint64_t generation = s.generation;
  const std::string path = StorePath();
  s.workers.emplace_back([path, generation, continuation = std::move(continuation)]() mutable {
    DependencyStatus status;
    {
      StoreState& st = State();
      std::lock_guard lock(st.mutex);
      status = EnsureOpenLocked(st, path);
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
  if (!s.attempted) EnsureOpenLocked(s, StorePath());
  if (!s.db) {
    if (!s.dropLogged) engine::Log::Error("Analytics store unavailable; events are dropped");
    s.dropLogged = true;
    return;
  }
  Insert(s, name, parameters);
}

std::string AnalyticsStore::path() {
  StoreState& s = State();
  std::lock_guard lock(s.mutex);
  return s.path;
}

std::optional<std::vector<StoredEvent>> AnalyticsStore::ReadEvents(const std::string& file, std::string* error) {
  sqlite3* db = nullptr;
  auto fail = [&](const std::string& why) -> std::optional<std::vector<StoredEvent>> {
    if (error) *error = why;
    if (db) sqlite3_close_v2(db);
    return std::nullopt;
  };
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    return fail(db ? sqlite3_errmsg(db) : "cannot open");
  sqlite3_stmt* ev = nullptr;
  sqlite3_stmt* pa = nullptr;
  if ((sqlite3_prepare_v2(db, "SELECT id, name, time, uid, session FROM events ORDER BY id", -1, &ev, nullptr) !=
           SQLITE_OK &&
       sqlite3_prepare_v2(db, "SELECT id, name, time, NULL, NULL FROM events ORDER BY id", -1, &ev, nullptr) !=
           SQLITE_OK) ||
      sqlite3_prepare_v2(db,
                         "SELECT name, kind, text, \"int\", \"real\" FROM params WHERE event_id = ?1 ORDER BY position",
                         -1, &pa, nullptr) != SQLITE_OK) {
    std::string why = sqlite3_errmsg(db);
    sqlite3_finalize(ev);
    sqlite3_finalize(pa);
    return fail(why);
  }
  std::vector<StoredEvent> out;
  while (sqlite3_step(ev) == SQLITE_ROW) {
    StoredEvent e;
    e.id = sqlite3_column_int64(ev, 0);
    const unsigned char* n = sqlite3_column_text(ev, 1);
    e.name = n ? reinterpret_cast<const char*>(n) : "";
    e.timeMs = sqlite3_column_int64(ev, 2);
    const unsigned char* uid = sqlite3_column_text(ev, 3);
    const unsigned char* session = sqlite3_column_text(ev, 4);
    e.uid = uid ? reinterpret_cast<const char*>(uid) : "";
    e.session = session ? reinterpret_cast<const char*>(session) : "";
    sqlite3_bind_int64(pa, 1, e.id);
    while (sqlite3_step(pa) == SQLITE_ROW) {
      auto text = [&](int col) {
        const unsigned char* t = sqlite3_column_text(pa, col);
        return std::string(t ? reinterpret_cast<const char*>(t) : "");
      };
      AnalyticsParameter p;
      p.name = text(0);
      const std::string kind = text(1);
      if (kind == "int")
        p.value = static_cast<int64_t>(sqlite3_column_int64(pa, 3));
      else if (kind == "double")
        p.value = sqlite3_column_double(pa, 4);
      else
        p.value = text(2);
      e.parameters.push_back(std::move(p));
    }
    sqlite3_reset(pa);
    out.push_back(std::move(e));
  }
  sqlite3_finalize(ev);
  sqlite3_finalize(pa);
  sqlite3_close_v2(db);
  return out;
}

void AnalyticsStore::Shutdown() {
  StoreState& s = State();
  // Join first: a worker still opening must not race the close.
  std::vector<std::jthread> workers;
  workers.swap(s.workers);
  workers.clear();
  StopUploader(s);  // it sends a last batch, so before the store closes
  std::lock_guard lock(s.mutex);
  CloseLocked(s);
  s.attempted = false;
  s.status = DependencyStatus::UnavailableOther;
  s.path.clear();
  s.collectionEnabled = true;
  s.dropLogged = false;
  s.installId.clear();
  s.sessionId.clear();
  s.firstSession = false;
  s.queued = 0;
  s.flushRequested = false;
  ++s.generation;
}

}  // namespace sdk

namespace sdk {

void AnalyticsStore::FlushSoon() {
  StoreState& s = State();
  {
    std::lock_guard lock(s.wakeMutex);
    s.flushRequested = true;
  }
  s.wake.notify_all();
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

}  // namespace sdk
