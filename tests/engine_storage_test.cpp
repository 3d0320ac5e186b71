// The key-value store: values, persistence, recovery from broken files, and durability of
// every acknowledged write when the process is killed.
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/fake_store_backend.h"
#include "support/sqlite_quota.h"
#include "support/temp_dir.h"
#include "support/test_seed.h"
#include "engine/log.h"
#include "engine/ports/desktop/storage_salvage.h"
#include "engine/resources.h"
#include "engine/storage.h"
#include "engine/storage_backend.h"

namespace {

namespace fs = std::filesystem;
using engine::KeyValueStore;

// Looks only in the folder itself, not below it, and returns bare file names, so callers join them
// with dir.File() again. The listing order is unspecified: index a result only after checking that
// there is exactly one.
std::vector<std::string> CorruptCopies(const TempDir& dir) {
  std::vector<std::string> found;
  for (auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename().string().find(".corrupt-") != std::string::npos)
      found.push_back(entry.path().filename().string());
  return found;
}

// Replaces the whole file. The stream closes when it goes out of scope, so the bytes are readable
// by the time a caller opens a store on the file.
void WriteBytes(const std::string& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Reads raw bytes, NULs included. A file that cannot be opened comes back as an empty string, not
// as an error.
std::string ReadBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs SQL on the file directly, behind the store's back (a hand edit).
void RawSql(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  // A failed ASSERT leaves only this helper, not the test that called it; the test goes on with
  // whatever file is there.
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
  // sqlite3_exec allocates the message, so it goes back through sqlite3_free, which accepts the
  // null left by a success.
  sqlite3_free(message);
  sqlite3_close(db);
}

// The first row a check pragma returns on the file; `failed` when the file cannot be opened.
std::string CheckFile(const std::string& file, const char* pragma, int flags, const char* failed) {
  sqlite3* db = nullptr;
  // Neither caller passes the create flag, so checking a missing file fails instead of making an
  // empty one that would pass.
  if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when the open fails, and that handle still has to be
    // closed.
    sqlite3_close(db);
    return failed;
  }
  std::string result;
  sqlite3_exec(
      db, pragma,
      [](void* out, int, char** values, char**) {
        auto* text = static_cast<std::string*>(out);
        // Later rows are ignored once text is held. A sound file yields the single row "ok"; a
        // damaged one yields its first complaint.
        if (text->empty()) *text = values[0] ? values[0] : "";
        return 0;
      },
      &result, nullptr);
  sqlite3_close(db);
  return result;
}

std::string IntegrityCheck(const std::string& file) {
  // Opened read-write so that SQLite can first recover a log left behind by a killed process; the
  // check then covers the recovered state.
  return CheckFile(file, "PRAGMA integrity_check", SQLITE_OPEN_READWRITE, "cannot open");
}

TEST(KeyValueStore, SetGetDefaultOverwriteAndDelete) {
  TempDir dir;
  KeyValueStore store;
  ASSERT_TRUE(store.Open(dir.File("prefs.sqlite")));
  EXPECT_FALSE(store.inMemory());

  // Reading an absent key gives 0 or the caller's default, and must not create the key: HasKey is
  // asked after both reads.
  EXPECT_EQ(store.GetInt("total_score"), 0);
  EXPECT_EQ(store.GetInt("total_score", 42), 42);
  EXPECT_FALSE(store.HasKey("total_score"));

  EXPECT_TRUE(store.SetInt("total_score", 120));
  EXPECT_TRUE(store.SetInt("is_vibration", 0));
  EXPECT_EQ(store.GetInt("total_score", 42), 120);
  EXPECT_EQ(store.GetInt("is_vibration", 1), 0) << "a stored 0 is a value, not absence";
  EXPECT_TRUE(store.HasKey("is_vibration"));

  // Both ends of the int range must come back exactly, so no value inside the range can serve as a
  // mark for "absent".
  store.SetInt("total_score", INT_MIN);
  EXPECT_EQ(store.GetInt("total_score"), INT_MIN);
  store.SetInt("total_score", INT_MAX);
  EXPECT_EQ(store.GetInt("total_score"), INT_MAX);

  store.DeleteKey("total_score");
  EXPECT_FALSE(store.HasKey("total_score"));
  EXPECT_EQ(store.GetInt("total_score", 7), 7);
  EXPECT_TRUE(store.HasKey("is_vibration")) << "DeleteKey removes only its key";

  // Two keys are present here, is_vibration from above and high_score, so DeleteAll is seen to
  // remove more than the latest one.
  store.SetInt("high_score", 3);
  store.DeleteAll();
  EXPECT_FALSE(store.HasKey("is_vibration"));
  EXPECT_FALSE(store.HasKey("high_score"));
}

TEST(KeyValueStore, ValuesSurviveCloseAndReopen) {
  TempDir dir;
  std::string file = dir.File("prefs.sqlite");
  {
    KeyValueStore store;
    ASSERT_TRUE(store.Open(file));
    store.SetInt("highest_completed_level", 12);
    store.SetInt("SoundOn", 0);
    // Written and deleted within one session: the reopened store must not bring the key back.
    store.SetInt("gone", 1);
    store.DeleteKey("gone");
    store.Close();
    EXPECT_TRUE(store.inMemory());
    EXPECT_FALSE(store.HasKey("SoundOn")) << "after Close the store is a fresh in-memory one";
  }
  // A second object on the same path can only get its values from the file, not from the first
  // one's memory.
  KeyValueStore reopened;
  ASSERT_TRUE(reopened.Open(file));
  EXPECT_EQ(reopened.path(), file);
  EXPECT_EQ(reopened.GetInt("highest_completed_level"), 12);
  // The default of 1 differs from the stored 0, so a lost value would show up here.
  EXPECT_EQ(reopened.GetInt("SoundOn", 1), 0);
  EXPECT_FALSE(reopened.HasKey("gone"));
}

TEST(KeyValueStore, WorksInMemoryBeforeOpen) {
  KeyValueStore store;
  EXPECT_TRUE(store.inMemory());
  EXPECT_EQ(store.path(), "");
  // With no file asked for, memory is the store's proper place, so the write counts as done and
  // returns true.
  EXPECT_TRUE(store.SetInt("MusicOn", 0));
  EXPECT_EQ(store.GetInt("MusicOn", 1), 0);
  // An empty path is refused, and the store stays the in-memory one it was.
  EXPECT_FALSE(store.Open(""));
  EXPECT_TRUE(store.inMemory());
}

TEST(KeyValueStore, OpensPrefsFileInTheDataFolder) {
  TempDir dir;
  // The test does not create "data" itself: opening has to make the folder. The setting is global,
  // which is why it is put back before the checks that follow the open.
  engine::Paths::SetDataDir(dir.File("data"));
  KeyValueStore store;
  EXPECT_TRUE(store.OpenInDataDir());
  engine::Paths::SetDataDir("");
  // The store reports a path with symlinks resolved, so the expected path is built from the
  // canonical form of the temp folder.
  EXPECT_EQ(fs::path(store.path()), fs::canonical(dir.path()) / "data" / "prefs.sqlite");
  store.SetInt("is_auto_save", 1);
  EXPECT_TRUE(fs::exists(store.path()));
}

// A file the store cannot reach is not its content's fault: it stays where it is and the
// game runs on in memory.
TEST(KeyValueStore, UnreachableFileIsLeftAloneAndStoreRunsInMemory) {
  TempDir dir;
  std::string blocker = dir.File("not_a_folder");
  WriteBytes(blocker, "x");
  struct Case {
    std::string name;
    std::string file;
    bool kept;  // a file that may become reachable: writes wait for it, else plain memory
  };
  // A folder at the file's own path can never become the store, so the store settles for memory. A
  // file where the parent folder belongs may go away, so writes are kept for later.
  const Case cases[] = {
      {"file is a folder", dir.path(), false},
      {"folder is a file", blocker + "/prefs.sqlite", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::LogCapture log;
    KeyValueStore store;
    EXPECT_FALSE(store.Open(c.file));
    EXPECT_TRUE(store.inMemory());
    EXPECT_TRUE(log.ContainsPrefix("Cannot open the store file " + c.file));
    // SetInt returns false while a write is only waiting for the file. In the plain in-memory case
    // nothing waits, so it returns true with no pending write.
    EXPECT_EQ(store.SetInt("is_rated", 1), !c.kept);
    EXPECT_EQ(store.pendingWrites(), c.kept ? 1u : 0u);
    EXPECT_EQ(store.GetInt("is_rated"), 1);
    EXPECT_TRUE(CorruptCopies(dir).empty());
  }
  EXPECT_EQ(ReadBytes(blocker), "x");
}

// Builds a real store file of many pages, then cuts it.
void MakeTruncatedDatabase(const std::string& file) {
  // 3000 rows with long padded keys spread over many pages. The DELETE journal mode leaves all of
  // them in the main file, so cutting that file really removes rows.
  RawSql(file,
         "PRAGMA journal_mode=DELETE;"
         "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID;"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
         "INSERT INTO prefs SELECT printf('level_%05d_padding_padding', i), i FROM n;");
  // The first half keeps the header, so SQLite still recognises a database and then finds pages
  // missing. That gives "malformed" and not the "not a database" of the garbage case.
  fs::resize_file(file, fs::file_size(file) / 2);
}

TEST(KeyValueStore, UnusableFilesAreMovedAsideAndReplacedByAnEmptyStore) {
  struct Case {
    std::string name;
    std::function<void(const std::string&)> make;
    std::string reason;  // part of the error line
  };
  // Each case pairs a way to spoil the file with the words its log line must contain. The last
  // four are healthy SQLite files whose prefs table or trigger does not fit the store, so an
  // integrity check alone would pass them.
  const Case cases[] = {
      {"garbage", [](const std::string& f) { WriteBytes(f, std::string(5000, 'G') + "not a database"); },
       "file is not a database"},
      {"truncated database", MakeTruncatedDatabase, "malformed"},
      {"table of the wrong shape",
       [](const std::string& f) { RawSql(f, "CREATE TABLE prefs(name TEXT, amount REAL, extra BLOB);"); },
       "wrong shape"},
      {"value column that keeps text",
       [](const std::string& f) { RawSql(f, "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value TEXT);"); },
       "wrong shape"},
      {"key without a primary key",
       [](const std::string& f) { RawSql(f, "CREATE TABLE prefs(key TEXT, value INTEGER);"); }, "wrong shape"},
      {"trigger on the table",
       [](const std::string& f) {
         RawSql(f,
                "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID;"
                "CREATE TRIGGER t AFTER INSERT ON prefs BEGIN DELETE FROM prefs; END;");
       },
       "wrong shape"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string file = dir.File("prefs.sqlite");
    c.make(file);
    // Taken before Open touches the file, to compare with the copy that is moved aside.
    std::string original = ReadBytes(file);

    engine::LogCapture log;
    KeyValueStore store;
    EXPECT_TRUE(store.Open(file));
    EXPECT_EQ(store.path(), file);
    // Exactly one line per repair. It is checked for level, file name and reason, so the log tells
    // which file was replaced and why.
    ASSERT_EQ(log.lines().size(), 1u);
    const engine::LogLine& line = log.lines()[0];
    EXPECT_EQ(line.level, engine::LogLevel::Error);
    EXPECT_NE(line.text.find(file), std::string::npos) << line.text;
    EXPECT_NE(line.text.find(c.reason), std::string::npos) << line.text;

    std::vector<std::string> copies = CorruptCopies(dir);
    ASSERT_EQ(copies.size(), 1u);
    // rfind with position 0 matches only at the start, so this tests for a prefix.
    EXPECT_EQ(copies[0].rfind("prefs.sqlite.corrupt-", 0), 0u) << copies[0];
    // Compared with == inside EXPECT_TRUE so that a mismatch does not print the binary content of
    // both files.
    EXPECT_TRUE(ReadBytes(dir.File(copies[0])) == original) << "the broken file is kept as it was";

    EXPECT_FALSE(store.HasKey("level_00001_padding_padding"));
    EXPECT_TRUE(store.SetInt("total_score", 50));
    // Closing and reopening puts the replacement through the same checks as any other file: a
    // second copy appearing would mean the store had rejected its own work.
    store.Close();
    KeyValueStore again;
    EXPECT_TRUE(again.Open(file));
    EXPECT_EQ(again.GetInt("total_score"), 50);
    EXPECT_EQ(CorruptCopies(dir).size(), 1u) << "the replacement is healthy";
  }
}

TEST(KeyValueStore, KeysWithQuotesAndSqlAreStoredVerbatim) {
  // The last two keys are built with an explicit length, 10 and 9 bytes, because a plain literal
  // would end at the NUL. Both start with "nul", so a store that cut keys there would make them
  // one key.
  const std::vector<std::string> keys = {
      "it's",
      "\"double\"",
      "x'); DROP TABLE prefs; --",
      "' OR '1'='1",
      "%_*",
      "",
      "naïve ✓",
      std::string("nul\0inside", 10),
      std::string("nul\0other", 9),
  };
  TempDir dir;
  std::string file = dir.File("prefs.sqlite");
  {
    KeyValueStore store;
    ASSERT_TRUE(store.Open(file));
    // Every key gets its own value, from 100 up, so two keys falling together would show as a
    // wrong number, and the -1 default can never be mistaken for a stored one.
    for (size_t i = 0; i < keys.size(); ++i) store.SetInt(keys[i], static_cast<int>(i) + 100);
  }
  KeyValueStore store;
  ASSERT_TRUE(store.Open(file));
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(store.GetInt(keys[i], -1), static_cast<int>(i) + 100) << i;
  EXPECT_FALSE(store.HasKey("nul")) << "a key is not cut at a NUL";
  store.Close();

  // The rows hold exactly these keys, byte for byte.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT key FROM prefs", -1, &stmt, nullptr), SQLITE_OK);
  std::vector<std::string> stored;
  // The length comes from sqlite3_column_bytes; a string built from the pointer alone would end at
  // the first NUL and hide a cut key.
  while (sqlite3_step(stmt) == SQLITE_ROW)
    stored.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                        static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  std::vector<std::string> expected = keys;
  // A SELECT without ORDER BY promises no order, so both sides are sorted before comparing.
  std::sort(expected.begin(), expected.end());
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, expected);
}

TEST(KeyValueStore, ForeignValuesReadAsDefaultOrClamped) {
  TempDir dir;
  std::string file = dir.File("prefs.sqlite");
  { KeyValueStore().Open(file); }
  // The temporary store above has created the table and is already destroyed, so these rows go
  // into a table of the store's own making.
  RawSql(file,
         "INSERT INTO prefs VALUES('text', 'abc'), ('blob', x'00ff'), ('huge', 1000000000000),"
         "('tiny', -1000000000000), ('real', 3.75), ('negreal', -2.5), ('bigreal', 1e300),"
         "('numeric_text', '41');");
  struct Case {
    std::string key;
    int expected;
  };
  // Reals lose their fraction toward zero (3.75 gives 3, -2.5 gives -2), numbers beyond int stop
  // at INT_MIN or INT_MAX, and text or bytes that are no number give the caller's default, here
  // -1.
  const Case cases[] = {
      {"text", -1},       {"blob", -1},           {"huge", INT_MAX},        {"tiny", INT_MIN},
      {"real", 3},        {"negreal", -2},        {"bigreal", INT_MAX},     {"numeric_text", 41},
  };
  KeyValueStore store;
  ASSERT_TRUE(store.Open(file));
  for (const Case& c : cases) EXPECT_EQ(store.GetInt(c.key, -1), c.expected) << c.key;
  EXPECT_TRUE(store.HasKey("text"));
  EXPECT_TRUE(store.SetInt("text", 5)) << "a foreign value can be overwritten";
  EXPECT_EQ(store.GetInt("text", -1), 5);
}

// ---- durability: every committed set is synced to the disk ----

// A VFS over the default one that counts xSync calls on files whose name contains a given
// part. A killed process loses nothing the kernel already holds, so only a count of syncs shows
// that a set would also survive a power cut.
class SyncCounter {
 public:
  // Registers a copy of the default VFS as the new default, so only databases opened after this go
  // through it. The state is static because SQLite calls back through plain function pointers;
  // hence one counter at a time.
  explicit SyncCounter(std::string part) {
    part_ = std::move(part);
    real_ = sqlite3_vfs_find(nullptr);
    // Copying the whole struct keeps the size SQLite reserves for each file, which must suit the
    // real VFS, since that one fills the file object in.
    vfs_ = *real_;
    vfs_.zName = "hexodus-sync-counter";
    vfs_.xOpen = &SyncCounter::Open;
    sqlite3_vfs_register(&vfs_, 1);
    count_ = 0;
  }
  // Makes the real VFS the default again. Every database opened through the counter must be closed
  // by then, as its files still point into the tables here.
  ~SyncCounter() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
  }
  static int count() { return count_; }
  static void Reset() { count_ = 0; }

 private:
  // The file is the default VFS's own; only its method table is swapped for a copy whose
  // xSync counts and then syncs as before.
  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    // The real VFS is passed as its own first argument, not the copy, so it works on its own data.
    const int rc = real_->xOpen(real_, name, file, flags, outFlags);
    if (rc != SQLITE_OK || !file->pMethods) return rc;
    // SQLite passes a null name for temporary files. The match is on part of the name, so
    // "prefs.sqlite" also covers "prefs.sqlite-wal", where a commit in log mode is synced.
    const bool watched = name && std::string(name).find(part_) != std::string::npos;
    if (!watched) return rc;
    // Files that share a method table share one copy too, so the list grows by the number of
    // distinct tables and not by the number of opens.
    for (auto& [original, copy] : tables_)
      if (original == file->pMethods) {
        file->pMethods = &copy;
        return rc;
      }
    tables_.push_back({file->pMethods, *file->pMethods});
    // The reference and the pointer stored in the file stay valid only while the vector does not
    // reallocate; the capacity reserved below sees to that.
    Methods& m = tables_.back();
    m.copy.xSync = &SyncCounter::Sync;
    file->pMethods = &m.copy;
    return rc;
  }
  static int Sync(sqlite3_file* file, int flags) {
    ++count_;
    // The file carries the address of its copy, and that address leads back to the original table
    // whose xSync does the real work.
    for (auto& [original, copy] : tables_)
      if (&copy == file->pMethods) return original->xSync(file, flags);
    // Reached only for a table that is not in the list. Reporting an I/O error keeps a missed sync
    // from looking like a success.
    return SQLITE_IOERR_FSYNC;
  }

  struct Methods {
    const sqlite3_io_methods* original;
    sqlite3_io_methods copy;
  };
  static inline std::string part_;
  static inline sqlite3_vfs* real_ = nullptr;
  static inline sqlite3_vfs vfs_{};
  static inline std::vector<Methods> tables_ = [] {
    std::vector<Methods> v;
    v.reserve(16);  // pointers into it are handed to SQLite: never reallocate
    return v;
  }();
  static inline int count_ = 0;
};

TEST(KeyValueStoreDurability, EveryCommittedSetIsSyncedToTheDisk) {
  TempDir dir;
  const std::string file = dir.File("prefs.sqlite");
  // Must come before the store is opened, or the store's files would bypass the counter.
  SyncCounter counter("prefs.sqlite");
  KeyValueStore store;
  ASSERT_TRUE(store.Open(file));
  for (int i = 1; i <= 5; ++i) {
    // Cleared before each set, so syncs made by the open or by an earlier set cannot stand in for
    // this one. At least one is asked for, as a commit may sync more than one file.
    SyncCounter::Reset();
    ASSERT_TRUE(store.SetInt("highest_completed_level", i));
    EXPECT_GE(SyncCounter::count(), 1) << "set " << i << " returned before it reached the disk";
  }
  SyncCounter::Reset();
  store.DeleteKey("highest_completed_level");
  EXPECT_GE(SyncCounter::count(), 1) << "a delete returned before it reached the disk";
  store.Close();
}

// ---- corruption SQLite can see, carried rows ----

std::string QuickCheck(const std::string& file) {
  // Read-only, so the check cannot alter the file under test; an open that fails gives an empty
  // string, which differs from "ok".
  return CheckFile(file, "PRAGMA quick_check", SQLITE_OPEN_READONLY, "");
}

// Two keys of one length change places in the file's bytes: the rows are out of key order,
// which only the full integrity check sees.
void SwapKeysInFile(const std::string& file, const std::string& a, const std::string& b) {
  std::string bytes = ReadBytes(file);
  // Both places are looked up before anything is replaced: after the first replacement the file
  // holds one of the keys twice. Equal lengths keep the second offset, and the page layout, valid.
  const size_t pa = bytes.find(a), pb = bytes.find(b);
  ASSERT_NE(pa, std::string::npos);
  ASSERT_NE(pb, std::string::npos);
  bytes.replace(pa, a.size(), b);
  bytes.replace(pb, b.size(), a);
  WriteBytes(file, bytes);
}

TEST(KeyValueStore, RowsOutOfKeyOrderAreCaughtAndEveryReadableRowIsCarriedOver) {
  TempDir dir;
  const std::string file = dir.File("prefs.sqlite");
  // The DELETE journal mode puts the rows into the main file, where the byte swap looks for them.
  RawSql(file,
         "PRAGMA journal_mode=DELETE;"
         "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID;"
         "INSERT INTO prefs VALUES('highest_completed_level', 5), ('total_score', 480), ('is_vibration', 0),"
         "('key_aaaa', 1), ('key_zzzz', 2);");
  SwapKeysInFile(file, "key_aaaa", "key_zzzz");
  // Guards the test itself: if the quick check saw this fault, the test would no longer show that
  // opening runs the deeper one.
  ASSERT_EQ(QuickCheck(file), "ok") << "the fault must be one the quick check misses";
  ASSERT_NE(IntegrityCheck(file), "ok");

  engine::LogCapture log;
  KeyValueStore store;
  EXPECT_TRUE(store.Open(file));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].text.find("with the 5 values that could still be read"), std::string::npos)
      << log.lines()[0].text;
  EXPECT_EQ(CorruptCopies(dir).size(), 1u);
  // What was stored is what is read, in the new store as in the old one's rows.
  EXPECT_EQ(store.GetInt("highest_completed_level"), 5);
  EXPECT_EQ(store.GetInt("total_score"), 480);
  EXPECT_EQ(store.GetInt("is_vibration", 1), 0);
  // With rows out of order, a lookup can miss a key that is there and insert it again. The count
  // below stays at 5 only if this set replaced the carried row.
  store.SetInt("key_aaaa", 7);
  store.Close();
  EXPECT_EQ(IntegrityCheck(file), "ok");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  // A duplicate key would raise count(*) above count(DISTINCT key), so both are read.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*), count(DISTINCT key) FROM prefs", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 5) << "no key is written twice";
  EXPECT_EQ(sqlite3_column_int(stmt, 1), 5);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// ---- single-statement updates ----

TEST(KeyValueStore, AddAndRaiseFollowTheStoredValue) {
  TempDir dir;
  const std::string file = dir.File("prefs.sqlite");
  { KeyValueStore().Open(file); }
  RawSql(file,
         "INSERT INTO prefs VALUES('five', 5), ('neg', -5), ('text', 'abc'), ('text2', 'abc'), ('huge', 1000000000000),"
         "('nearmax', 2147483640), ('real', 2.5);");
  struct Case {
    const char* what;
    std::function<void(KeyValueStore&)> run;
    const char* key;
    int expected;  // worked out by hand from the stored value (cases run in turn on one file)
  };
  // The last two arguments of AddInt bound the result. 2147483640 + 100 would pass the int range
  // and stops at INT_MAX; 15 plus INT_MIN stops at 0; the huge value counts as INT_MAX before 1 is
  // taken off.
  const Case cases[] = {
      {"add to absent", [](KeyValueStore& s) { s.AddInt("absent", 7, 0, INT_MAX); }, "absent", 7},
      {"add to 5", [](KeyValueStore& s) { s.AddInt("five", 10, 0, INT_MAX); }, "five", 15},
      {"loss floored at 0", [](KeyValueStore& s) { s.AddInt("five", INT_MIN, 0, INT_MAX); }, "five", 0},
      {"add to text counts from 0", [](KeyValueStore& s) { s.AddInt("text", 3, 0, INT_MAX); }, "text", 3},
      {"add saturates", [](KeyValueStore& s) { s.AddInt("nearmax", 100, 0, INT_MAX); }, "nearmax", INT_MAX},
      {"add to a clamped huge value", [](KeyValueStore& s) { s.AddInt("huge", -1, 0, INT_MAX); }, "huge",
       INT_MAX - 1},
      {"raise absent", [](KeyValueStore& s) { s.RaiseInt("absent2", 3); }, "absent2", 3},
      {"raise never lowers", [](KeyValueStore& s) { s.RaiseInt("neg", -9); }, "neg", -5},
      {"raise from negative", [](KeyValueStore& s) { s.RaiseInt("neg", 1); }, "neg", 1},
      {"raise over text", [](KeyValueStore& s) { s.RaiseInt("text2", 2); }, "text2", 2},
      {"raise to the truncated real", [](KeyValueStore& s) { s.RaiseInt("real", 2); }, "real", 2},
      {"raise past the real", [](KeyValueStore& s) { s.RaiseInt("real", 3); }, "real", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The first store checks the value it reports itself and closes at the end of the block; the
      // second reads what reached the file.
      KeyValueStore store;
      ASSERT_TRUE(store.Open(file));
      c.run(store);
      EXPECT_EQ(store.GetInt(c.key, -1), c.expected);
    }
    KeyValueStore again;
    ASSERT_TRUE(again.Open(file));
    EXPECT_EQ(again.GetInt(c.key, -1), c.expected) << "as stored";
  }
}

// Writers in several processes at once: each addition lands, none overwrites another.
TEST(KeyValueStore, AdditionsFromSeveralProcessesAreAllKept) {
  TempDir dir;
  const std::string file = dir.File("prefs.sqlite");
  { KeyValueStore().Open(file); }
  // The file and its table exist before the first fork, so the children compete only over writes
  // and not over creating the store.
  constexpr int kWriters = 3, kAdds = 150;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      engine::Log::SetConsole(false);
      // Each child opens its own store after the fork, because an SQLite connection must not be
      // carried across one.
      KeyValueStore store;
      if (!store.Open(file)) _exit(3);
      for (int i = 1; i <= kAdds; ++i) {
        store.AddInt("total_score", 10, 0, INT_MAX);
        store.RaiseInt("highest_completed_level", i);
      }
      store.Close();  // saves whatever a lock kept back
      // _exit skips destructors and exit handlers, so the child does not run the cleanup of
      // objects that belong to the parent, the temp folder among them.
      _exit(0);
    }
    pids.push_back(pid);
  }
  // Every child is waited for before the totals are read. A child that could not open the store
  // ends with 3 and fails here, not as a puzzling sum.
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  KeyValueStore store;
  ASSERT_TRUE(store.Open(file));
  // 3 writers times 150 additions of 10 make 4500. A read followed by a separate write would lose
  // some of them whenever two processes overlapped.
  EXPECT_EQ(store.GetInt("total_score"), kWriters * kAdds * 10);
  EXPECT_EQ(store.GetInt("highest_completed_level"), kAdds);
}

// ---- writes the file cannot take now ----

TEST(KeyValueStore, WritesMeetingALockAreKeptInOrderAndSavedOnceItIsGone) {
  TempDir dir;
  const std::string file = dir.File("prefs.sqlite");
  KeyValueStore store;
  ASSERT_TRUE(store.Open(file));
  store.SetInt("total_score", 100);

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  // Holds the write lock from a second connection until the COMMIT below, as another program using
  // the file would.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  engine::LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  // False means "not in the file yet", not "lost": the reads further down already see these
  // values.
  EXPECT_FALSE(store.SetInt("is_vibration", 1));
  EXPECT_FALSE(store.AddInt("total_score", 10, 0, INT_MAX));
  EXPECT_FALSE(store.SetInt("is_vibration", 0));
  EXPECT_FALSE(store.RaiseInt("highest_completed_level", 4));
  // Deleting a key that was never stored is kept as well, since the file cannot be asked now. It
  // is the fourth key beside is_vibration, total_score and highest_completed_level.
  store.DeleteKey("is_rated");
  store.RetryPending();
  const auto waited = std::chrono::steady_clock::now() - start;
  // The old store waited two seconds per write; a few milliseconds each is the goal.
  EXPECT_LT(waited, std::chrono::milliseconds(1500));
  EXPECT_EQ(store.pendingWrites(), 4u) << "one kept write per key: the two sets of is_vibration fold into one";
  EXPECT_EQ(store.GetInt("is_vibration", -1), 0) << "the last write wins, as it will in the file";
  EXPECT_EQ(store.GetInt("total_score"), 110);
  EXPECT_EQ(store.GetInt("highest_completed_level"), 4);
  int saying = 0;
  // Each comparison adds 1 for a line that starts with the message and 0 otherwise.
  for (const auto& l : log.lines()) saying += l.text.rfind("Cannot save to the store file", 0) == 0;
  EXPECT_EQ(saying, 1) << "the player's progress cannot be saved: said once";

  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_TRUE(store.SetInt("MusicOn", 1)) << "the next save takes the kept ones along";
  EXPECT_EQ(store.pendingWrites(), 0u);
  store.Close();
  // The first store is closed, so these values come from the file: 110 is the stored 100 plus the
  // kept addition of 10, applied once.
  KeyValueStore again;
  ASSERT_TRUE(again.Open(file));
  EXPECT_EQ(again.GetInt("is_vibration", -1), 0);
  EXPECT_EQ(again.GetInt("total_score"), 110);
  EXPECT_EQ(again.GetInt("highest_completed_level"), 4);
  EXPECT_EQ(again.GetInt("MusicOn"), 1);
}

TEST(KeyValueStore, ProgressKeptWhileTheFolderIsUnusableIsWrittenOnceItIsUsable) {
  TempDir dir;
  const std::string blocker = dir.File("data");
  WriteBytes(blocker, "x");  // a file where the folder should be
  const std::string file = blocker + "/prefs.sqlite";
  KeyValueStore store;
  EXPECT_FALSE(store.Open(file));
  // The addition starts from 0, as there is no stored value to read, and waits as a kept write.
  EXPECT_FALSE(store.AddInt("total_score", 50, 0, INT_MAX));
  EXPECT_FALSE(store.RaiseInt("highest_completed_level", 2));
  EXPECT_EQ(store.GetInt("total_score"), 50);

  // With the blocking file gone the path is free, but the folder still does not exist: the next
  // save has to create the folder and the store, then write the kept values and its own.
  fs::remove(blocker);
  EXPECT_TRUE(store.SetInt("is_tutorial_completed", 1)) << "each save tries the file again";
  EXPECT_EQ(store.pendingWrites(), 0u);
  EXPECT_FALSE(store.inMemory());
  store.Close();
  KeyValueStore again;
  ASSERT_TRUE(again.Open(file));
  EXPECT_EQ(again.GetInt("total_score"), 50);
  EXPECT_EQ(again.GetInt("highest_completed_level"), 2);
  EXPECT_EQ(again.GetInt("is_tutorial_completed"), 1);
}

TEST(KeyValueStore, AFifoInPlaceOfTheStoreIsRefusedWithoutBlocking) {
  TempDir dir;
  const std::string file = dir.File("prefs.sqlite");
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a store
  // that opened it without looking at its type would hang the test.
  ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
  engine::LogCapture log;
  KeyValueStore store;
  EXPECT_FALSE(store.Open(file));
  EXPECT_TRUE(log.ContainsPrefix("Cannot open the store file " + file + ": not a regular file"));
  // Nothing is kept for later: a FIFO cannot turn into the store, so this is plain memory and the
  // write succeeds.
  EXPECT_TRUE(store.SetInt("is_rated", 1));
  EXPECT_EQ(store.GetInt("is_rated"), 1);
}

// ---- durability under SIGKILL ----

constexpr const char* kLevelKey = "highest_completed_level";
// The writer keeps the score at 10 times the level and stores the level first. A kill between the
// two writes leaves the score one step behind, never ahead.
constexpr const char* kScoreKey = "total_score";

// The child: continues the progress where the store left it and acknowledges every value
// once both of its writes have returned.
[[noreturn]] void RunWriter(const std::string& file, int ackFd) {
  KeyValueStore store;
  if (!store.Open(file)) _exit(3);
  // Continues one past the stored level, so the level rises across kills and an older value
  // turning up would be noticed.
  int start = store.GetInt(kLevelKey) + 1;
  for (int i = start; i < start + 100000; ++i) {
    // Two separate commits, deliberately not a batch. The distinct exit codes let the parent
    // report whether opening, storing or acknowledging failed.
    if (!store.SetInt(kLevelKey, i) || !store.SetInt(kScoreKey, 10 * i)) _exit(4);
    if (write(ackFd, &i, sizeof i) != static_cast<ssize_t>(sizeof i)) _exit(5);
  }
  _exit(0);
}

// Reads acknowledgements until `count` arrived, the pipe closed or the time ran out.
int ReadAcks(int fd, int count, std::chrono::milliseconds timeout, int* last) {
  int got = 0;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // A negative count means no limit: read until the pipe closes or the time is up.
  while (count < 0 || got < count) {
    // The remaining time is worked out anew each round, so the timeout covers the whole call and
    // not each acknowledgement.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    int value = 0;
    ssize_t n = read(fd, &value, sizeof value);
    if (n != static_cast<ssize_t>(sizeof value)) break;  // closed (a partial int cannot happen below PIPE_BUF)
    *last = value;
    ++got;
  }
  return got;
}

TEST(KeyValueStoreDurability, AcknowledgedValuesSurviveSigkill) {
  TempDir dir;
  std::string file = dir.File("prefs.sqlite");
  std::mt19937 rng(TestSeed());
  std::uniform_int_distribution<int> acksBeforeKill(1, 60);
  std::uniform_int_distribution<int> extraDelayUs(0, 3000);

  int lastAck = 0;
  int kills = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  // Aims for at least 200 acknowledged values and 20 kills, but gives up after 60 kills or 90
  // seconds so that a slow machine ends with a failed check and not an endless run.
  while ((lastAck < 200 || kills < 20) && kills < 60 && std::chrono::steady_clock::now() < deadline) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      RunWriter(file, fds[1]);
    }
    // The parent must drop its own write end; otherwise the pipe never counts as closed and the
    // drain after the kill would sit out its full timeout.
    close(fds[1]);

    int target = acksBeforeKill(rng);
    int got = ReadAcks(fds[0], target, std::chrono::seconds(10), &lastAck);
    usleep(static_cast<useconds_t>(extraDelayUs(rng)));  // land inside a commit, not only between two
    kill(pid, SIGKILL);
    int status = 0;
    // The child is reaped before the pipe is drained, so no further acknowledgement can arrive and
    // lastAck ends up as the final one sent.
    waitpid(pid, &status, 0);
    ReadAcks(fds[0], -1, std::chrono::seconds(2), &lastAck);  // acknowledgements already in the pipe
    close(fds[0]);
    // An exit of its own accord means the writer hit an error, as it is meant to run until it is
    // killed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with status " << WEXITSTATUS(status)
                                     << " after " << got << " values";
    ++kills;

    // Checked before the store opens the file, so a repair made by the store could not hide damage
    // done by the kill.
    ASSERT_EQ(IntegrityCheck(file), "ok") << "after kill " << kills;
    KeyValueStore store;
    engine::LogCapture log;
    ASSERT_TRUE(store.Open(file));
    EXPECT_TRUE(log.lines().empty()) << log.lines()[0].text;
    int level = store.GetInt(kLevelKey);
    int score = store.GetInt(kScoreKey);
    // The level may be one above the last acknowledgement: both writes can be done, or only the
    // first, when the kill comes before the pipe write.
    ASSERT_GE(level, lastAck) << "an acknowledged value was lost at kill " << kills;
    // Killed between the two writes for 37, the store holds level 37 with score 360; after both it
    // holds 370. Any other pair means that a write was lost or reordered.
    ASSERT_TRUE(score == 10 * level || score == 10 * (level - 1))
        << "level " << level << " with score " << score << " at kill " << kills;
  }
  EXPECT_GE(lastAck, 200);
  EXPECT_GE(kills, 20);
  EXPECT_TRUE(CorruptCopies(dir).empty());
}

// ---- the front end's rules, on every backend that runs here ----

// One store place on one backend, with the troubles a real store meets switched on and off:
// SQLite with another connection's lock and a small disk (SqliteQuota), or the fake backend.
class StoreCases : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (sqlite()) {
      // Set up before any store is opened on the folder, and taken down in TearDown only after the
      // locking connection is closed.
      quota_ = std::make_unique<SqliteQuota>(dir_.path());
      place_ = dir_.File("prefs.sqlite");
    } else {
      disk_ = std::make_shared<FakeDisk>();
      place_ = "fake-place";
    }
  }
  void TearDown() override {
    Busy(false);
    quota_.reset();
  }

  bool sqlite() const { return GetParam() == "sqlite"; }

  std::unique_ptr<KeyValueStore> NewStore() {
    if (sqlite()) return std::make_unique<KeyValueStore>();
    // Every fake backend of a test shares one FakeDisk, so a second store sees what the first one
    // committed, as two connections to one file do.
    return std::make_unique<KeyValueStore>(std::make_unique<FakeStoreBackend>(disk_));
  }
  std::unique_ptr<KeyValueStore> Opened() {
    auto store = NewStore();
    EXPECT_TRUE(store->Open(place_));
    return store;
  }

  // A value put in place behind the store's back, as a hand edit or another program would.
  void Plant(const std::string& key, const engine::StoredValue& v) {
    if (!sqlite()) {
      disk_->places[place_][key] = v;
      return;
    }
    { KeyValueStore().Open(place_); }
    // Key and text go into the statement without escaping, so planted values must not contain a
    // single quote.
    std::string literal;
    switch (v.kind) {
      case engine::StoredValue::Kind::Integer: literal = std::to_string(v.integer); break;
      case engine::StoredValue::Kind::Real: {
        char buf[64];
        // 17 significant digits are enough to give back the same double when the text is parsed.
        std::snprintf(buf, sizeof buf, "%.17g", v.real);
        literal = buf;
        break;
      }
      case engine::StoredValue::Kind::Text: literal = "'" + v.text + "'"; break;
      case engine::StoredValue::Kind::Other: literal = "x'00ff'"; break;
    }
    RawSql(place_, "INSERT OR REPLACE INTO prefs VALUES('" + key + "', " + literal + ")");
  }

  void Busy(bool on) {
    if (!sqlite()) {
      if (disk_) disk_->busy = on;
      return;
    }
    // The handle doubles as the "lock is held" flag, so repeated calls neither open a second
    // connection nor commit twice, and TearDown can always call this with false.
    if (on && !other_) {
      ASSERT_EQ(sqlite3_open(place_.c_str(), &other_), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(other_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    } else if (!on && other_) {
      sqlite3_exec(other_, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close(other_);
      other_ = nullptr;
    }
  }

  void Full(bool on) {
    // The fake is full by a flag. For SQLite, FillUp leaves no room for growth until the unlimited
    // budget is set again.
    if (!sqlite())
      disk_->full = on;
    else if (on)
      SqliteQuota::FillUp();
    else
      SqliteQuota::SetBudget(SqliteQuota::kUnlimited);
  }

  // Attempts the backend made to write while the disk was full.
  int FullWrites() const { return sqlite() ? SqliteQuota::fullWrites() : disk_->commits; }

  TempDir dir_;
  std::string place_;
  std::shared_ptr<FakeDisk> disk_;
  std::unique_ptr<SqliteQuota> quota_;
  sqlite3* other_ = nullptr;
};

engine::StoredValue Integer(int64_t v) {
  engine::StoredValue s;
  s.kind = engine::StoredValue::Kind::Integer;
  s.integer = v;
  return s;
}
engine::StoredValue Real(double v) {
  engine::StoredValue s;
  s.kind = engine::StoredValue::Kind::Real;
  s.real = v;
  return s;
}
engine::StoredValue Text(std::string v) {
  engine::StoredValue s;
  s.kind = engine::StoredValue::Kind::Text;
  s.text = std::move(v);
  return s;
}

TEST_P(StoreCases, StoredValuesReadAsNumbersClampedOrAsTheDefault) {
  struct Case {
    std::string key;
    engine::StoredValue stored;
    int expected;  // -1: the default
  };
  // Text counts only if all of it is a number, blanks around it allowed: " 41 " gives 41 and "7.9"
  // gives 7, but "12abc" gives the default and not 12.
  const Case cases[] = {
      {"huge", Integer(1000000000000), INT_MAX},
      {"tiny", Integer(-1000000000000), INT_MIN},
      {"real", Real(3.75), 3},
      {"negreal", Real(-2.5), -2},
      {"bigreal", Real(1e300), INT_MAX},
      {"digits", Text("250"), 250},
      {"spaced", Text(" 41 "), 41},
      {"fraction_text", Text("7.9"), 7},
      {"long_digits", Text("99999999999"), INT_MAX},
      {"words", Text("abc"), -1},
      {"digits_then_words", Text("12abc"), -1},
      {"sign_only", Text("-"), -1},
      {"blob", engine::StoredValue{}, -1},
  };
  // All values are in place before the store opens, so they are read from the backend and not from
  // anything the store remembers.
  for (const Case& c : cases) Plant(c.key, c.stored);
  auto store = Opened();
  for (const Case& c : cases) {
    EXPECT_EQ(store->GetInt(c.key, -1), c.expected) << c.key;
    EXPECT_TRUE(store->HasKey(c.key)) << c.key;
  }
  EXPECT_TRUE(store->SetInt("words", 5)) << "a foreign value can be overwritten";
  EXPECT_EQ(store->GetInt("words", -1), 5);
}

TEST_P(StoreCases, AddAndRaiseFollowTheStoredValue) {
  Plant("five", Integer(5));
  Plant("neg", Integer(-5));
  Plant("text", Text("abc"));
  Plant("digits", Text("30"));
  Plant("huge", Integer(1000000000000));
  struct Case {
    const char* what;
    std::function<void(KeyValueStore&)> run;
    const char* key;
    int expected;  // worked out by hand from the stored value (cases run in turn on one place)
  };
  // Worked through: 15 + 100 = 115 with bounds given as 20 and 0 is held to 20; an absent key
  // counts as 0, and 0 + 1 is lifted to the lower bound 5. Without bounds, INT_MAX - 1 plus
  // INT_MAX stays at INT_MAX.
  const Case cases[] = {
      {"add to absent", [](KeyValueStore& s) { s.AddInt("absent", 7, 0, INT_MAX); }, "absent", 7},
      {"add to 5", [](KeyValueStore& s) { s.AddInt("five", 10, 0, INT_MAX); }, "five", 15},
      {"bounds in either order", [](KeyValueStore& s) { s.AddInt("five", 100, 20, 0); }, "five", 20},
      {"absent counts as 0, then clamped up", [](KeyValueStore& s) { s.AddInt("absent2", 1, 5, 10); }, "absent2", 5},
      {"add to text counts from 0", [](KeyValueStore& s) { s.AddInt("text", 3, 0, INT_MAX); }, "text", 3},
      {"add to digits stored as text", [](KeyValueStore& s) { s.AddInt("digits", 5); }, "digits", 35},
      {"add to a clamped huge value", [](KeyValueStore& s) { s.AddInt("huge", -1, 0, INT_MAX); }, "huge", INT_MAX - 1},
      {"add saturates", [](KeyValueStore& s) { s.AddInt("huge", INT_MAX); }, "huge", INT_MAX},
      {"raise never lowers", [](KeyValueStore& s) { s.RaiseInt("neg", -9); }, "neg", -5},
      {"raise from negative", [](KeyValueStore& s) { s.RaiseInt("neg", 1); }, "neg", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      auto store = Opened();
      c.run(*store);
      EXPECT_EQ(store->GetInt(c.key, -1), c.expected);
    }
    EXPECT_EQ(Opened()->GetInt(c.key, -1), c.expected) << "as stored";
  }
}

// Every write the game made while the disk was full is stored once it has room again, and
// the waiting writes cost one per key, not one per write made.
TEST_P(StoreCases, WritesKeptOnAFullDiskFoldPerKeyAndAreAllStoredOnceThereIsRoom) {
  auto store = Opened();
  ASSERT_TRUE(store->SetInt("total_score", 100));
  Full(true);
  const int fullBefore = FullWrites();
  // The expected results are kept alongside in plain variables: 2000 additions of 10 on top of 100
  // must end at 20100, whether they waited or not.
  int64_t total = 100;
  int level = 0, sound = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= 2000; ++i) {
    store->AddInt("total_score", 10, 0, INT_MAX);
    total += 10;
    // Every seventh value is halved and so falls below the level already reached (at 14 it raises
    // to 7 after 13), which a kept raise must ignore just as a stored one does.
    store->RaiseInt("highest_completed_level", i % 7 == 0 ? i / 2 : i);
    level = std::max(level, i % 7 == 0 ? i / 2 : i);
    store->SetInt("SoundOn", i % 2);
    sound = i % 2;
    // A set followed by a delete folds into one kept delete. With the score, the level and SoundOn
    // that makes the 4 pending writes checked below.
    store->SetInt("scratch", i);
    store->DeleteKey("scratch");
    store->RetryPending();
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(store->pendingWrites(), 4u) << "one kept write per key";
  // Tries come only from the timed retry (a few a second) while the disk is full.
  const long tries = FullWrites() - fullBefore;
  // Allows two attempts per quarter second plus some slack: a run of 1000 ms permits 2 * (4 + 2) =
  // 12, far below the 10000 writes and deletes the loop makes.
  const long allowed = 2 * (std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 250 + 2);
  EXPECT_LE(tries, allowed) << "writes made against a full disk";
  EXPECT_EQ(store->GetInt("total_score"), total) << "reads see the kept writes";
  EXPECT_FALSE(store->keepingProgress());
  EXPECT_EQ(store->status().problem, engine::StoreProblem::Full);

  // A second store can still open the place and read while the disk is full; only writing is
  // affected.
  EXPECT_EQ(NewStore()->Open(place_) ? 0 : 1, 0);
  EXPECT_EQ(Opened()->GetInt("total_score"), 100) << "nothing of the kept writes reached the store yet";

  Full(false);
  // Longer than the quarter second between timed tries, so the retry that follows is due and not
  // put off.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  store->RetryPending();
  EXPECT_EQ(store->pendingWrites(), 0u);
  EXPECT_TRUE(store->keepingProgress());
  // Destroys the first store, so the values below can come only from what it stored.
  store.reset();
  auto again = Opened();
  EXPECT_EQ(again->GetInt("total_score"), total);
  EXPECT_EQ(again->GetInt("highest_completed_level"), level);
  EXPECT_EQ(again->GetInt("SoundOn", -1), sound);
  EXPECT_FALSE(again->HasKey("scratch"));
}

TEST_P(StoreCases, ABatchIsCommittedWholeOrNotAtAll) {
  auto store = Opened();
  store->SetInt("highest_completed_level", 20);
  store->SetInt("total_score", 240);
  store->SetInt("resume_level", 21);
  // Plays one won level as the game would, with a batch opened inside another, and returns whether
  // the outer commit reached the store.
  auto win = [&](int expectedTotal) {
    KeyValueStore::Batch batch(*store);
    store->AddInt("total_score", 30, 0, INT_MAX);
    store->RaiseInt("highest_completed_level", 21);
    {
      // The inner batch ends with its scope and must not commit by itself: were it stored alone,
      // resume_level would be gone while the score was still the old one.
      KeyValueStore::Batch inner(*store);  // the resume save's own batch, inside the win's
      store->SetInt("resume_level", 0);
      store->DeleteKey("resume_level");
    }
    EXPECT_FALSE(store->HasKey("resume_level")) << "reads inside a batch see its writes";
    EXPECT_EQ(store->GetInt("total_score"), expectedTotal);
    return batch.Commit();
  };
  Full(true);
  EXPECT_FALSE(win(270));
  {
    auto reader = Opened();
    // The failed batch is held in the first store's memory only; this second store must see all
    // three old values, not a mixture.
    EXPECT_EQ(reader->GetInt("total_score"), 240) << "none of the batch is stored";
    EXPECT_EQ(reader->GetInt("highest_completed_level"), 20);
    EXPECT_EQ(reader->GetInt("resume_level"), 21);
  }
  Full(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  store->RetryPending();
  auto reader = Opened();
  // 240 + 30 = 270, so the kept batch was applied exactly once.
  EXPECT_EQ(reader->GetInt("total_score"), 270);
  EXPECT_EQ(reader->GetInt("highest_completed_level"), 21);
  EXPECT_FALSE(reader->HasKey("resume_level"));

  if (!sqlite()) {
    // Only the fake counts its commits, so only there can one commit for the four writes be shown.
    const int commits = disk_->commits;
    EXPECT_TRUE(win(300));
    EXPECT_EQ(disk_->commits, commits + 1) << "one commit for the whole batch";
  }
}

// The game's notice comes from status(): one episode per stretch of lost saves, a short
// lock not counted.
TEST_P(StoreCases, StatusTellsWhenProgressIsNotKeptOnceAStretch) {
  auto before = NewStore();
  EXPECT_TRUE(before->keepingProgress()) << "nothing asked of a store before it is opened";
  auto store = Opened();
  EXPECT_EQ(store->status().episode, 0);
  Full(true);
  store->SetInt("a", 1);
  store->SetInt("b", 2);
  // Two saves have failed by now, yet the episode is 1: it counts stretches of trouble, not
  // writes.
  engine::StoreStatus s = store->status();
  EXPECT_FALSE(s.keepingProgress);
  EXPECT_EQ(s.problem, engine::StoreProblem::Full);
  EXPECT_EQ(s.episode, 1);
  store->SetInt("c", 3);
  EXPECT_EQ(store->status().episode, 1) << "the same stretch";
  Full(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  store->RetryPending();
  EXPECT_TRUE(store->keepingProgress());

  Busy(true);
  store->SetInt("a", 4);
  EXPECT_TRUE(store->keepingProgress()) << "a moment's lock is not worth telling";
  // No further write is made: the status changes only because the lock has lasted over a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  s = store->status();
  EXPECT_FALSE(s.keepingProgress);
  EXPECT_EQ(s.problem, engine::StoreProblem::Busy);
  EXPECT_EQ(s.episode, 2) << "a new stretch";
  Busy(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  store->RetryPending();
  EXPECT_TRUE(store->keepingProgress());
  // The value written during the lock replaces the 1 kept from the full disk and is read through a
  // fresh store.
  EXPECT_EQ(Opened()->GetInt("a"), 4);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreCases, testing::Values("sqlite", "fake"),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

// Places the fake can be that a real file system makes hard to reach as root.
TEST(KeyValueStoreStatus, ReadOnlyAndRefusedPlacesAreNotKeepingProgress) {
  struct Case {
    const char* what;
    bool unwritable, refused, seeded;
    engine::StoreProblem problem;
  };
  // A read-only place that holds progress is still worth reading and is reported as ReadOnly. With
  // nothing to read it is no better than a refused one, and both are reported as NoStorage.
  const Case cases[] = {
      {"read-only with stored progress", true, false, true, engine::StoreProblem::ReadOnly},
      {"read-only, nothing readable", true, false, false, engine::StoreProblem::NoStorage},
      {"refused", false, true, false, engine::StoreProblem::NoStorage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto disk = std::make_shared<FakeDisk>();
    if (c.seeded) disk->places["p"]["highest_completed_level"] = Integer(9);
    disk->unwritable = c.unwritable;
    disk->refused = c.refused;
    KeyValueStore store(std::make_unique<FakeStoreBackend>(disk));
    EXPECT_FALSE(store.Open("p"));
    // Open returned false, yet the stored 9 is readable: failing to open for writing does not hide
    // what is there.
    EXPECT_EQ(store.GetInt("highest_completed_level"), c.seeded ? 9 : 0);
    const engine::StoreStatus s = store.status();
    EXPECT_FALSE(s.keepingProgress);
    EXPECT_EQ(s.problem, c.problem);
    EXPECT_EQ(s.episode, 1);
    store.SetInt("highest_completed_level", 10);
    EXPECT_EQ(store.GetInt("highest_completed_level"), 10);
    // Both troubles end here, but only the places that were unwritable are expected to recover
    // with the next save.
    disk->unwritable = disk->refused = false;
    if (c.unwritable) {
      store.SetInt("SoundOn", 0);  // each save tries the place again
      EXPECT_TRUE(store.keepingProgress());
      // The 10 was set while the place was unwritable and goes in along with SoundOn.
      EXPECT_EQ(disk->places["p"]["highest_completed_level"].integer, 10);
    }
  }
}

// ---- the SQLite file: its log, a full disk, repair, special files ----

int64_t SizeOr0(const std::string& file) {
  // The overload with an error code does not throw, so a log file that does not exist simply
  // counts as 0 bytes.
  std::error_code ec;
  const auto n = fs::file_size(file, ec);
  return ec ? 0 : static_cast<int64_t>(n);
}

TEST(KeyValueStoreFile, TheLogStaysSmallInLongPlay) {
  TempDir dir;
  const std::string file = dir.File("prefs.sqlite");
  KeyValueStore store;
  ASSERT_TRUE(store.Open(file));
  int64_t largest = 0;
  for (int i = 0; i < 1500; ++i) {
    // Five writes and one commit a round, as a game saving after a move might do.
    KeyValueStore::Batch batch(store);
    // The names go round a ring of 40, four neighbours a time (round 39 writes 39, 0, 1 and 2), so
    // the data stays small and only the log could grow.
    for (int k = 0; k < 4; ++k) store.SetInt("resume_left_" + std::to_string((i + k) % 40), i);
    store.AddInt("total_score", 10, 0, INT_MAX);
    batch.Commit();
    // Measured after every commit, because a log that grew and was then cut would look small at
    // the end.
    largest = std::max(largest, SizeOr0(file + "-wal"));
  }
  // Left alone, SQLite folds its log back only at 1000 pages (4 MB).
  EXPECT_LE(largest, 160 * 1024) << "the log grew to " << largest << " bytes";
  EXPECT_EQ(store.GetInt("total_score"), 15000);
}

// A write that fails for space folds the log into the file and cuts it, and the room that
// frees takes the write.
TEST(KeyValueStoreFile, AWriteFailingForSpaceTruncatesTheLogAndIsStored) {
  TempDir dir;
  SqliteQuota quota(dir.path());
  const std::string file = dir.File("prefs.sqlite");
  {
    // Closing the last connection folds the log into the file. The keys already exist there, so
    // the later updates rewrite pages and folding the log needs no new room.
    KeyValueStore first;  // a store of some age: its pages are in the file
    ASSERT_TRUE(first.Open(file));
    for (const char* key : {"total_score", "SoundOn", "highest_completed_level"}) first.SetInt(key, 0);
  }
  KeyValueStore store;
  ASSERT_TRUE(store.Open(file));
  store.SetInt("total_score", 1);
  store.SetInt("SoundOn", 1);
  // Guards the test: with an empty log there would be nothing to cut and no room to gain.
  ASSERT_GT(SizeOr0(file + "-wal"), 0);
  SqliteQuota::FillUp();
  const int fullBefore = SqliteQuota::fullWrites();
  // True from this very call: the failed try, the cut of the log and the second try all happen
  // inside it, with no retry by the caller.
  EXPECT_TRUE(store.SetInt("highest_completed_level", 7));
  EXPECT_GT(SqliteQuota::fullWrites(), fullBefore) << "the disk was full for the first try";
  EXPECT_EQ(store.pendingWrites(), 0u);
  EXPECT_TRUE(store.keepingProgress());
  // Closed while the disk is still full, so closing has to manage without extra room too.
  store.Close();
  SqliteQuota::SetBudget(SqliteQuota::kUnlimited);
  KeyValueStore again;
  ASSERT_TRUE(again.Open(file));
  EXPECT_EQ(again.GetInt("highest_completed_level"), 7);
  EXPECT_EQ(again.GetInt("total_score"), 1);
}

// A value column of text affinity keeps numbers as their digits: the repair reads them.
void MakeTextValuedStore(const std::string& file) {
  // The text column turns even the bare 250 into the text '250'. Four rows read as numbers, ' 1 '
  // with its blanks included; 'hello' does not and is the one row counted as unusable.
  RawSql(file,
         "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value TEXT);"
         "INSERT INTO prefs VALUES('highest_completed_level', 250), ('total_score', '2400'), ('is_vibration', '0'),"
         "('is_tutorial_completed', ' 1 '), ('note', 'hello');");
}

TEST(KeyValueStoreFile, RepairCarriesNumbersStoredAsText) {
  TempDir dir;
  const std::string file = dir.File("prefs.sqlite");
  MakeTextValuedStore(file);
  engine::LogCapture log;
  KeyValueStore store;
  ASSERT_TRUE(store.Open(file));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].text.find("with the 4 values that could still be read; 1 rows held no usable value"),
            std::string::npos)
      << log.lines()[0].text;
  EXPECT_EQ(store.GetInt("highest_completed_level"), 250);
  EXPECT_EQ(store.GetInt("total_score"), 2400);
  EXPECT_EQ(store.GetInt("is_vibration", 1), 0);
  EXPECT_EQ(store.GetInt("is_tutorial_completed"), 1);
  EXPECT_EQ(CorruptCopies(dir).size(), 1u);
}

// A repair stopped dead at any of its points, then a restart: the progress read from the
// damaged file is what the store holds.
TEST(KeyValueStoreFile, ARepairKilledAtAnyPointKeepsTheProgressAfterARestart) {
  using engine::salvage::Step;
  // One round for each step at which the repair reports to the hook, each in a fresh folder with a
  // fresh damaged file.
  for (Step stop : {Step::RowsRead, Step::Built, Step::Decided, Step::MovedAside, Step::Replaced}) {
    SCOPED_TRACE(static_cast<int>(stop));
    TempDir dir;
    const std::string file = dir.File("prefs.sqlite");
    MakeTextValuedStore(file);
    // The hook is a lambda without captures, so it can reach the chosen step only through a
    // static. It is set before the fork, and the child inherits it.
    static Step stopAt;
    stopAt = stop;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      engine::Log::SetConsole(false);
      engine::salvage::SetStepHookForTest([](Step at) {
        // SIGKILL cannot be caught, so no destructor or handler runs: the files stay just as that
        // step left them.
        if (at == stopAt) raise(SIGKILL);
      });
      KeyValueStore store;
      store.Open(file);
      // Reached only if the repair never came to the chosen step; the check for death by SIGKILL
      // then fails the test.
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    engine::LogCapture log;
    KeyValueStore store;
    // This second open finds whatever the dead repair left and has to bring it to an end.
    EXPECT_TRUE(store.Open(file));
    EXPECT_EQ(store.GetInt("highest_completed_level"), 250);
    EXPECT_EQ(store.GetInt("total_score"), 2400);
    EXPECT_TRUE(store.SetInt("SoundOn", 0));
    store.Close();
    EXPECT_EQ(IntegrityCheck(file), "ok");
    // Neither working file may stay behind, or a later start could take it for an unfinished
    // repair.
    EXPECT_FALSE(fs::exists(file + ".salvage")) << "the repair was finished";
    EXPECT_FALSE(fs::exists(file + ".salvage-new"));
    EXPECT_GE(CorruptCopies(dir).size(), 1u) << "the damaged file is kept";
    KeyValueStore again;
    ASSERT_TRUE(again.Open(file));
    EXPECT_EQ(again.GetInt("highest_completed_level"), 250);
    EXPECT_EQ(again.GetInt("SoundOn", 1), 0);
  }
}

// A FIFO or a device named like a journal beside the store: nothing waits on it. The store
// is opened in a child so that a hang fails the test instead of stopping the suite.
TEST(KeyValueStoreFile, SpecialFilesBesideTheStoreNeverBlock) {
  struct Case {
    std::string suffix;
    bool fifo;  // else a symlink to a character device
  };
  // The FIFO stands for something that blocks when opened, the device for something whose content
  // never ends when read.
  const Case cases[] = {{"-journal", true}, {"-wal", true}, {"-shm", true}, {"-journal", false}, {"-wal", false}};
  for (const Case& c : cases) {
    for (bool existing : {true, false}) {
      SCOPED_TRACE(c.suffix + (c.fifo ? " fifo" : " device") + (existing ? ", stored progress" : ", new store"));
      TempDir dir;
      const std::string file = dir.File("prefs.sqlite");
      if (existing) {
        KeyValueStore store;
        ASSERT_TRUE(store.Open(file));
        store.SetInt("highest_completed_level", 20);
        // Closing removes SQLite's own side files, which would otherwise occupy the names the FIFO
        // or link is to take.
        store.Close();
      }
      if (c.fifo) {
        ASSERT_EQ(mkfifo((file + c.suffix).c_str(), 0644), 0);
      } else {
        fs::create_symlink("/dev/zero", file + c.suffix);
      }
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        engine::Log::SetConsole(false);
        // A last resort should the parent die first: at 20 seconds it lies beyond the parent's own
        // 15, so it does not get in the way of the parent's deadline.
        alarm(20);
        KeyValueStore store;
        store.Open(file);
        store.SetInt("total_score", 5);
        // Only the value as read back is required, from file or from memory, since the store may
        // not be able to save beside such a file. Progress stored earlier must still be readable.
        if (store.GetInt("total_score") != 5) _exit(2);
        if (existing && store.GetInt("highest_completed_level") != 20) _exit(3);
        store.Close();
        _exit(0);
      }
      int status = 0;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
      // Polls without blocking, so that the deadline can be checked between looks; a plain wait
      // would hang together with the child.
      while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(pid, SIGKILL);
          // Reaps the killed child. Its status then says "signalled", so the WIFEXITED check below
          // reports the hang.
          waitpid(pid, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(WIFEXITED(status)) << "the store blocked on the special file";
      if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
      }
    }
  }
}

}  // namespace
