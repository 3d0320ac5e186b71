/*
 * Keeps events in one SQLite file and computes the dashboard's figures from it. Inserts use the
 * writer connection under writeMutex_, queries use the reader under readMutex_, and a background
 * thread copies the write-ahead log into the database through a third connection. The connections
 * are opened without SQLite's own locking, so these mutexes are what keeps two threads off one
 * connection. InstallDays, SessionDays and the methods ending in Locked expect the caller to hold
 * readMutex_, which lets Dashboard run them all inside one transaction.
 */
#include "store/sqlite/sqlite_event_store.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <sqlite3.h>

#include <chrono>

namespace studio {
namespace {

// UNIQUE on event_id is what lets Insert recognise a retried event. IF NOT EXISTS makes reopening
// a file harmless, but it also means that a column added here does not reach a table that already
// exists.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS events("
    " event_id TEXT NOT NULL UNIQUE,"
    " install_id TEXT NOT NULL,"
    " session_id TEXT NOT NULL,"
    " time_ms INTEGER NOT NULL,"
    " day INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " level INTEGER NOT NULL,"
    " result TEXT NOT NULL,"
    " tiles INTEGER NOT NULL,"
    " bumps INTEGER NOT NULL,"
    " taps INTEGER NOT NULL,"
    " seconds REAL NOT NULL,"
    " stars INTEGER NOT NULL,"
    " video INTEGER NOT NULL,"
    " ad_format TEXT NOT NULL,"
    " params TEXT NOT NULL);"
    // One covering index per dashboard query, so none of them reads the table itself.
    "CREATE INDEX IF NOT EXISTS events_by_name ON events(name, level, result, install_id, video, bumps, tiles);"
    "CREATE INDEX IF NOT EXISTS events_by_day ON events(day, install_id);"
    "CREATE INDEX IF NOT EXISTS events_by_day_session ON events(day, session_id);"
    "CREATE INDEX IF NOT EXISTS events_by_install ON events(install_id, day);"
    "CREATE INDEX IF NOT EXISTS events_by_session ON events(session_id);"
    "CREATE INDEX IF NOT EXISTS events_by_time ON events(time_ms);";

// This order is shared by the numbered parameters in Insert and the column indexes in
// SelectLocked; change all three together.
constexpr const char* kColumns =
    "event_id, install_id, session_id, time_ms, day, name, level, result, tiles, bumps, taps, seconds, stars, video,"
    " ad_format, params";

std::string Text(sqlite3_stmt* st, int col) {
  const unsigned char* t = sqlite3_column_text(st, col);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// A prepared statement that finalises itself.
class Statement {
 public:
  // If the prepare fails, st_ stays null and Row returns false, so the caller sees a query without
  // rows. Finalising a null statement does nothing.
  Statement(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &st_, nullptr); }
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool Row() { return st_ && sqlite3_step(st_) == SQLITE_ROW; }
  int64_t Int(int col) { return sqlite3_column_int64(st_, col); }
  double Real(int col) { return sqlite3_column_double(st_, col); }
  std::string Str(int col) { return Text(st_, col); }
  sqlite3_stmt* get() { return st_; }

 private:
  sqlite3_stmt* st_ = nullptr;
};

bool Exec(sqlite3* db, const char* sql, std::string* error) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
  if (error) *error = msg ? msg : "SQLite error";
  // SQLite allocated the message, so SQLite must free it, after the copy into `error`; a null
  // message is allowed.
  sqlite3_free(msg);
  return false;
}

// SQLITE_TRANSIENT makes SQLite take its own copy, so `s` need not outlive the call. An empty
// string is bound as empty text and not as NULL, which the NOT NULL columns need.
void BindText(sqlite3_stmt* st, int i, const std::string& s) {
  sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

}  // namespace

// The writer opens first because it creates the file and the schema, which the read-only
// connection cannot do. On a failure the half-built store is destroyed, and its destructor closes
// what was opened so far.
std::unique_ptr<SqliteEventStore> SqliteEventStore::Open(const std::string& path, std::string* error) {
  std::unique_ptr<SqliteEventStore> store(new SqliteEventStore());
  store->path_ = path;
  auto fail = [&](const std::string& why) -> std::unique_ptr<SqliteEventStore> {
    if (error) *error = "cannot open " + path + ": " + why;
    return nullptr;
  };
  // A failed open normally still yields a handle that carries the message and must be closed. A
  // null handle means that there was no memory for one.
  if (sqlite3_open_v2(path.c_str(), &store->writer_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK)
    return fail(store->writer_ ? sqlite3_errmsg(store->writer_) : "out of memory");
  // Waits up to five seconds for another connection's lock before giving up with a busy error.
  sqlite3_busy_timeout(store->writer_, 5000);
  std::string why;
  // WAL with NORMAL: a committed batch survives the service being killed at any moment; only a
  // power cut can take the last commits back (FULL would fsync every batch, a tenth of the rate).
  if (!Exec(store->writer_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", &why) ||
      !Exec(store->writer_, kSchema, &why))
    return fail(why);
  const std::string insert = std::string("INSERT OR IGNORE INTO events(") + kColumns +
                             ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";
  if (sqlite3_prepare_v2(store->writer_, insert.c_str(), -1, &store->insert_, nullptr) != SQLITE_OK)
    return fail(sqlite3_errmsg(store->writer_));
  if (sqlite3_open_v2(path.c_str(), &store->reader_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    return fail(store->reader_ ? sqlite3_errmsg(store->reader_) : "out of memory");
  sqlite3_busy_timeout(store->reader_, 5000);
  // The third connection is optional. SQLite's automatic checkpoint on the writer is turned off
  // only once this one is open, so without it commits go on doing that work themselves.
  if (sqlite3_open_v2(path.c_str(), &store->checkpointer_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
      SQLITE_OK) {
    Exec(store->writer_, "PRAGMA wal_autocheckpoint=0", nullptr);
    sqlite3* db = store->checkpointer_;
    store->checkpoints_ = std::jthread([db](std::stop_token stop) {
      std::mutex m;
      std::condition_variable_any cv;
      while (!stop.stop_requested()) {
        std::unique_lock lock(m);
        // The predicate is always false, so the wait ends after 500 ms or as soon as a stop is
        // requested. The mutex guards no data; wait_for merely needs a lock.
        cv.wait_for(lock, stop, std::chrono::milliseconds(500), [] { return false; });
        if (stop.stop_requested()) break;
        // PASSIVE copies what it can without waiting for readers or the writer, and a later round
        // picks up the rest.
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      }
    });
  }
  return store;
}

SqliteEventStore::~SqliteEventStore() {
  checkpoints_ = std::jthread();  // stop and join before its connection closes
  if (checkpointer_) sqlite3_close_v2(checkpointer_);
  sqlite3_finalize(insert_);
  if (reader_) sqlite3_close_v2(reader_);
  if (writer_) sqlite3_close_v2(writer_);
}

// Runs the whole batch in one transaction through the single prepared insert, which is why
// writeMutex_ is held from start to end. A failing row rolls back the ones before it.
InsertResult SqliteEventStore::Insert(const std::vector<EventRow>& rows) {
  std::lock_guard lock(writeMutex_);
  InsertResult result;
  // IMMEDIATE takes the write lock up front, so a lock conflict shows here, before any row has
  // been handled.
  if (!Exec(writer_, "BEGIN IMMEDIATE", &result.error)) return result;
  for (const auto& r : rows) {
    sqlite3_stmt* st = insert_;
    BindText(st, 1, r.eventId);
    BindText(st, 2, r.installId);
    BindText(st, 3, r.sessionId);
    sqlite3_bind_int64(st, 4, r.timeMs);
    sqlite3_bind_int64(st, 5, r.day);
    BindText(st, 6, r.name);
    sqlite3_bind_int64(st, 7, r.level);
    BindText(st, 8, r.result);
    sqlite3_bind_int64(st, 9, r.tiles);
    sqlite3_bind_int64(st, 10, r.bumps);
    sqlite3_bind_int64(st, 11, r.taps);
    sqlite3_bind_double(st, 12, r.seconds);
    sqlite3_bind_int64(st, 13, r.stars);
    sqlite3_bind_int64(st, 14, r.video);
    BindText(st, 15, r.adFormat);
    BindText(st, 16, r.params);
    const int rc = sqlite3_step(st);
    // The statement must be reset before it can be bound for the next row; the step's result is
    // already saved in rc.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (rc != SQLITE_DONE) {
      // Read the message before the ROLLBACK, which would replace it with its own outcome.
      result.error = sqlite3_errmsg(writer_);
      Exec(writer_, "ROLLBACK", nullptr);
      return result;
    }
    // OR IGNORE reports success for an id that is already there but changes no row. A batch of
    // three with one id repeated gives stored 2 and duplicates 1.
    if (sqlite3_changes(writer_) > 0)
      ++result.stored;
    else
      ++result.duplicates;
  }
  // A failed COMMIT can leave the transaction open, and the next BEGIN would then fail, hence the
  // ROLLBACK. The counts go back to zero because nothing was kept.
  if (!Exec(writer_, "COMMIT", &result.error)) {
    Exec(writer_, "ROLLBACK", nullptr);
    result.stored = result.duplicates = 0;
    return result;
  }
  result.ok = true;
  return result;
}

int64_t SqliteEventStore::CountEvents() {
  std::lock_guard lock(readMutex_);
  Statement st(reader_, "SELECT COUNT(*) FROM events");
  return st.Row() ? st.Int(0) : 0;
}

// One scan grouped by install and day feeds two results, and either pointer may be null. Each row
// stands for one install on one day, so it adds one player to that day and its COUNT to the day's
// events.
void SqliteEventStore::InstallDays(int64_t today, std::map<int64_t, DayCount>* days, Retention* retention) {
  Statement st(reader_, "SELECT install_id, day, COUNT(*) FROM events GROUP BY install_id, day");
  Retention r;
  std::string current;
  int64_t first = 0;
  bool back1 = false, back7 = false, any = false;
  // Closes the current install. It joins a cohort only once its N-th day has come: first seen on
  // day 100 with today 101, it counts for day 1 (101 <= 101) but not for day 7 (107 > 101).
  auto flush = [&] {
    if (!any) return;
    if (first + 1 <= today) {
      ++r.day1Cohort;
      r.day1Returned += back1;
    }
    if (first + 7 <= today) {
      ++r.day7Cohort;
      r.day7Returned += back7;
    }
  };
  while (st.Row()) {
    const int64_t day = st.Int(1);
    if (days) {
      DayCount& d = (*days)[day];
      ++d.players;
      d.events += st.Int(2);
    }
    if (!retention) continue;
    // Rows come in install order, each install's days ascending: its first day comes first.
    std::string install = st.Str(0);
    if (!any || install != current) {
      flush();
      current = std::move(install);
      first = day;
      back1 = back7 = false;
      any = true;
    }
    // An install seen on days 10, 11 and 17 sets both flags (10 + 1 and 10 + 7); one seen on days
    // 10 and 12 sets neither.
    back1 = back1 || day == first + 1;
    back7 = back7 || day == first + 7;
  }
  // The loop closes an install when the next one begins, so the last one has to be closed here.
  flush();
  if (retention) *retention = r;
}

// A session that runs past midnight counts on both days but once in *sessions, because the set
// drops the repeat. The set is filled only when that total is asked for.
void SqliteEventStore::SessionDays(std::map<int64_t, DayCount>* days, int64_t* sessions) {
  Statement st(reader_, "SELECT day, session_id FROM events GROUP BY day, session_id");
  std::unordered_set<std::string> distinct;
  while (st.Row()) {
    if (days) ++(*days)[st.Int(0)].sessions;
    if (sessions) distinct.insert(st.Str(1));
  }
  if (sessions) *sessions = static_cast<int64_t>(distinct.size());
}

std::vector<DayCount> SqliteEventStore::DailyCounts() {
  std::lock_guard lock(readMutex_);
  std::map<int64_t, DayCount> by;
  // `today` matters only for retention, which is not requested here, so 0 will do.
  InstallDays(0, &by, nullptr);
  SessionDays(&by, nullptr);
  std::vector<DayCount> out;
  // The map yields days in ascending order. Days without events have no entry, and the day number
  // is filled in here because the scans touch only the counters.
  for (auto& [day, d] : by) {
    d.day = day;
    out.push_back(d);
  }
  return out;
}

Retention SqliteEventStore::Return(int64_t today) {
  std::lock_guard lock(readMutex_);
  Retention r;
  InstallDays(today, nullptr, &r);
  return r;
}

// Merges starts and ends by level in one map, so a level that has only one kind still gets a row,
// with zeros for the other.
std::vector<LevelFunnel> SqliteEventStore::FunnelLocked() {
  std::map<int64_t, LevelFunnel> by;
  {
    // Distinct (level, install) pairs of starts, in the index's order: who reached each
    // level, and each install's highest.
    Statement st(reader_,
                 "SELECT level, install_id FROM events WHERE name = 'level_start'"
                 " GROUP BY level, result, install_id");
    std::unordered_map<std::string, int64_t> top;
    while (st.Row()) {
      const int64_t level = st.Int(0);
      ++by[level].reached;
      // Keeps the highest level per install. If A starts levels 1, 2 and 3 and B only level 1,
      // `reached` is 2, 1, 1 and `stopped` is 1 for level 1, 0 for level 2 and 1 for level 3.
      int64_t& t = top[st.Str(1)];
      t = std::max(t, level);
    }
    for (const auto& [install, level] : top) ++by[level].stopped;
  }
  {
    // The inner DISTINCT counts an install once per level and result, however often it replayed.
    // One that lost and later won counts under both.
    Statement st(reader_,
                 "SELECT level, result, COUNT(*) FROM (SELECT DISTINCT level, result, install_id FROM events"
                 " WHERE name = 'level_end' AND result IN ('win', 'lose')) GROUP BY level, result");
    while (st.Row()) {
      auto& f = by[st.Int(0)];
      (st.Str(1) == "win" ? f.won : f.lost) = st.Int(2);
    }
  }
  std::vector<LevelFunnel> out;
  for (auto& [level, f] : by) {
    if (level <= 0) continue;
    f.level = level;
    out.push_back(f);
  }
  return out;
}

std::vector<LevelFunnel> SqliteEventStore::Funnel() {
  std::lock_guard lock(readMutex_);
  return FunnelLocked();
}

std::vector<LevelPlay> SqliteEventStore::LevelsLocked() {
  std::map<int64_t, LevelPlay> by;
  {
    // Wins and their bumps share the video = 0 condition, so the average divides like by like.
    // With 2 wins, 6 bumps and 12 tiles, bumpsPerTile gives 6 / 2 / 12 = 0.25.
    Statement st(reader_,
                 "SELECT level, SUM(CASE WHEN result = 'win' AND video = 0 THEN 1 ELSE 0 END),"
                 " SUM(CASE WHEN result = 'win' AND video = 0 THEN bumps ELSE 0 END), SUM(video)"
                 " FROM events WHERE name = 'level_end' GROUP BY level");
    while (st.Row()) {
      auto& p = by[st.Int(0)];
      p.wins = st.Int(1);
      p.winBumps = st.Int(2);
      p.videos = st.Int(3);
    }
  }
  {
    // Averages over all starts of the level. A level with starts but no ends also gets an entry,
    // with 0 wins, for which bumpsPerTile returns 0.
    Statement st(reader_, "SELECT level, AVG(tiles) FROM events WHERE name = 'level_start' GROUP BY level");
    while (st.Row()) by[st.Int(0)].tiles = st.Real(1);
  }
  std::vector<LevelPlay> out;
  for (auto& [level, p] : by) {
    if (level <= 0) continue;
    p.level = level;
    out.push_back(p);
  }
  return out;
}

std::vector<LevelPlay> SqliteEventStore::Levels() {
  std::lock_guard lock(readMutex_);
  return LevelsLocked();
}

AdCounts SqliteEventStore::Ads() {
  std::lock_guard lock(readMutex_);
  AdCounts a;
  // Counts the sessions of all events, not only those that showed an ad.
  SessionDays(nullptr, &a.sessions);
  Statement st(reader_,
               "SELECT name, COUNT(*) FROM events WHERE name IN ('interstitial_impression', 'rewarded_impression')"
               " GROUP BY name");
  while (st.Row()) (st.Str(0) == "interstitial_impression" ? a.interstitials : a.rewarded) = st.Int(1);
  return a;
}

// Takes readMutex_ once and calls the Locked variants, since Funnel or Levels would try to lock it
// again. A single pass of InstallDays and of SessionDays serves several figures.
DashboardData SqliteEventStore::Dashboard(int64_t today, int recent) {
  std::lock_guard lock(readMutex_);
  // One read transaction: every figure comes from the same state of the store.
  Exec(reader_, "BEGIN", nullptr);
  DashboardData d;
  std::map<int64_t, DayCount> by;
  InstallDays(today, &by, &d.retention);
  SessionDays(&by, &d.ads.sessions);
  for (auto& [day, c] : by) {
    c.day = day;
    d.days.push_back(c);
    // Every event falls in exactly one day, so the sum equals the table's row count without
    // another query.
    d.totalEvents += c.events;
  }
  d.funnel = FunnelLocked();
  d.levels = LevelsLocked();
  {
    Statement st(reader_,
                 "SELECT name, COUNT(*) FROM events WHERE name IN ('interstitial_impression', 'rewarded_impression')"
                 " GROUP BY name");
    while (st.Row()) (st.Str(0) == "interstitial_impression" ? d.ads.interstitials : d.ads.rewarded) = st.Int(1);
  }
  d.recent = SelectLocked("ORDER BY time_ms DESC, event_id LIMIT ?1", std::max(0, recent));
  // Ends the snapshot. While it is open, the checkpoint thread cannot copy log entries newer than
  // it into the database.
  Exec(reader_, "COMMIT", nullptr);
  return d;
}

std::vector<EventRow> SqliteEventStore::Select(const std::string& tail, int limit) {
  std::lock_guard lock(readMutex_);
  return SelectLocked(tail, limit);
}

// `tail` becomes part of the SQL text, so it must be fixed text, as it is at each call here. A
// limit of 0 or more is bound to ?1; a negative one means that the tail has no such parameter.
std::vector<EventRow> SqliteEventStore::SelectLocked(const std::string& tail, int limit) {
  Statement st(reader_, std::string("SELECT ") + kColumns + " FROM events " + tail);
  if (limit >= 0) sqlite3_bind_int(st.get(), 1, limit);
  std::vector<EventRow> out;
  while (st.Row()) {
    EventRow r;
    r.eventId = st.Str(0);
    r.installId = st.Str(1);
    r.sessionId = st.Str(2);
    r.timeMs = st.Int(3);
    r.day = st.Int(4);
    r.name = st.Str(5);
    r.level = st.Int(6);
    r.result = st.Str(7);
    r.tiles = st.Int(8);
    r.bumps = st.Int(9);
    r.taps = st.Int(10);
    r.seconds = st.Real(11);
    r.stars = st.Int(12);
    r.video = st.Int(13);
    r.adFormat = st.Str(14);
    r.params = st.Str(15);
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<EventRow> SqliteEventStore::Recent(int limit) {
  // Clamping matters: a negative limit would leave ?1 unbound. Events with equal times are ordered
  // by event_id, so repeated calls list them alike.
  return Select("ORDER BY time_ms DESC, event_id LIMIT ?1", std::max(0, limit));
}

// -1 tells SelectLocked to bind nothing, as this tail has no LIMIT.
std::vector<EventRow> SqliteEventStore::All() { return Select("ORDER BY time_ms, event_id", -1); }

}  // namespace studio
