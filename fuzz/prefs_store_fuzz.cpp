// The key-value store's file as the game reads it. Another program, an old version or a
// damaged disk can leave anything in prefs.sqlite, so each input either is the database file
// itself or describes rows of any SQLite type (and table shapes) written with raw sqlite3.
// The store is then opened and every progress and settings key is read through the game's
// own getters; writes through the game must read back, also after reopening.
//
// Input: byte 0 even: rows. Byte 1 picks the table, then records of
//   [key byte][type byte][length byte][payload...]
// key byte < 9 names a game key, otherwise the key is the payload. Byte 0 odd: the rest is
// the file's bytes.
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Scripts/support/AudioManager.h"
#include "Scripts/support/RateUtils.h"
#include "Scripts/support/SettingUtils.h"
#include "Scripts/support/UserData.h"
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/log.h"
#include "engine/storage.h"

namespace {

namespace fs = std::filesystem;

const char* const kGameKeys[] = {
    UserData::TotalScoreKey, UserData::HighScoreKey,     UserData::TutorialCompletedKey,
    UserData::HighestCompletedLevelKey, SettingUtils::VibrationKey, SettingUtils::AutoSaveKey,
    RateUtils::RatedKey,     AudioManager::SoundOnKey,   AudioManager::MusicOnKey,
};

// Shapes a file may come with: the store's own, looser ones that SQLite accepts any value
// in, and ones the store must refuse and move aside.
const char* const kTables[] = {
    "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID",
    "CREATE TABLE prefs(key PRIMARY KEY, value)",
    "CREATE TABLE prefs(key TEXT PRIMARY KEY, value TEXT)",
    "CREATE TABLE prefs(key BLOB PRIMARY KEY, value REAL)",
    "CREATE TABLE prefs(key TEXT, value INTEGER, extra)",
    "CREATE TABLE prefs(value INTEGER, key TEXT PRIMARY KEY)",
    "CREATE TABLE other(key TEXT PRIMARY KEY, value INTEGER)",
    ("CREATE TABLE prefs(key TEXT PRIMARY KEY, value INTEGER);"
     "CREATE TRIGGER t AFTER INSERT ON prefs BEGIN DELETE FROM prefs; END"),
    "CREATE VIEW prefs AS SELECT 1 AS key, 2 AS value",
};

std::string g_dir;
std::string g_file;

[[noreturn]] void Fail(const char* what, const std::string& key = "") {
  std::fprintf(stderr, "prefs_store fuzz: %s %s\n", what, key.c_str());
  std::error_code ec;
  fs::remove_all(g_dir, ec);  // abort skips the atexit clean-up
  std::abort();
}

void ClearDir() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(g_dir, ec)) fs::remove_all(entry.path(), ec);
}

void WriteRawFile(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(g_file.c_str(), "wb");
  if (!f) Fail("cannot write the temporary file");
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void WriteRows(const uint8_t* data, size_t size) {
  sqlite3* db = nullptr;
  if (sqlite3_open(g_file.c_str(), &db) != SQLITE_OK) Fail("cannot create the temporary database");
  size_t pos = 0;
  const uint8_t table = pos < size ? data[pos++] : 0;
  sqlite3_exec(db, kTables[table % std::size(kTables)], nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO prefs(key, value) VALUES(?, ?)", -1, &insert, nullptr);
  if (!insert) sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO other(key, value) VALUES(?, ?)", -1, &insert, nullptr);
  while (insert && pos + 3 <= size) {
    const uint8_t keyByte = data[pos], type = data[pos + 1];
    const size_t len = std::min<size_t>(data[pos + 2], size - pos - 3);
    const uint8_t* payload = data + pos + 3;
    pos += 3 + len;
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
    if (keyByte < std::size(kGameKeys))
      sqlite3_bind_text(insert, 1, kGameKeys[keyByte], -1, SQLITE_STATIC);
    else if (keyByte & 1)
      sqlite3_bind_blob(insert, 1, payload, static_cast<int>(len), SQLITE_TRANSIENT);
    else
      sqlite3_bind_text(insert, 1, reinterpret_cast<const char*>(payload), static_cast<int>(len), SQLITE_TRANSIENT);
    int64_t i = 0;
    double d = 0;
    std::memcpy(&i, payload, std::min<size_t>(len, sizeof i));
    std::memcpy(&d, payload, std::min<size_t>(len, sizeof d));
    switch (type % 6) {
      case 0: sqlite3_bind_int64(insert, 2, i); break;
      case 1: sqlite3_bind_double(insert, 2, d); break;
      case 2: sqlite3_bind_text(insert, 2, reinterpret_cast<const char*>(payload), static_cast<int>(len), SQLITE_TRANSIENT); break;
      case 3: sqlite3_bind_blob(insert, 2, payload, static_cast<int>(len), SQLITE_TRANSIENT); break;
      case 4: sqlite3_bind_null(insert, 2); break;
      case 5: sqlite3_bind_int(insert, 2, static_cast<int>(i % 3) - 1); break;  // the usual 1 / 0 / -1
    }
    sqlite3_step(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

// Every getter the game has over the store, as it reads them at start and during play.
void ReadEverything() {
  AudioManager* audio = AudioManager::Instance();
  const int total = UserData::GetTotalScore();
  (void)total;
  (void)UserData::GetHighScore();
  (void)UserData::IsTutorialCompleted();
  (void)UserData::GetHighestCompletedLevel();
  (void)SettingUtils::IsVibration();
  (void)SettingUtils::IsAutoSave();
  (void)RateUtils::IsRated();
  if (audio) {
    (void)audio->SoundOn();
    (void)audio->MusicOn();
  }
}

// What the game writes during a level and in the settings dialog, and what must hold after.
void WriteAndCheck(uint8_t seed) {
  const int before = UserData::GetTotalScore();
  UserData::IncreaseTotalScore(10);
  const int after = UserData::GetTotalScore();
  if (after < 0) Fail("the total score went below 0");
  if (before >= 0 && before <= 1000000 && after != before + 10) Fail("a won level did not add its score");
  UserData::IncreaseTotalScore(-2147483647 - 1);
  if (UserData::GetTotalScore() != 0) Fail("a huge loss did not floor the total at 0");

  const int highest = UserData::GetHighestCompletedLevel();
  UserData::UpdateHighestCompletedLevelIfNeed(3);
  if (UserData::GetHighestCompletedLevel() != std::max(highest, 3)) Fail("the highest completed level moved wrong");
  UserData::SetTutorialCompleted();
  if (!UserData::IsTutorialCompleted()) Fail("the tutorial flag did not stick");

  const bool on = seed & 1;
  SettingUtils::SetIsVibration(on);
  if (SettingUtils::IsVibration() != on) Fail("the vibration switch did not stick");
  SettingUtils::SetIsAutoSave(!on);
  if (SettingUtils::IsAutoSave() != !on) Fail("the auto-save switch did not stick");
  RateUtils::SetRated();
  if (!RateUtils::IsRated()) Fail("the rated flag did not stick");
  if (AudioManager* audio = AudioManager::Instance()) {
    audio->SetSoundOn(!on);
    audio->SetMusicOn(on);
    if (audio->SoundOn() != !on || audio->MusicOn() != on) Fail("the sound switches did not stick");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::Log::SetConsole(std::getenv("HEXODUS_FUZZ_LOG") != nullptr);
  const char* base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";  // every SetInt syncs
  std::string dir = std::string(base) + "/hexodus-prefs-fuzz-XXXXXX";
  if (!mkdtemp(dir.data())) Fail("cannot create a temporary folder");
  g_dir = dir;
  g_file = g_dir + "/" + engine::KeyValueStore::kFileName;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_dir, ec);
  });

  engine::InitEngine();
  engine::World::Get().RegisterScene("Prefs", [](engine::Scene& s) {
    s.CreateGameObject("AudioManager", nullptr)->AddComponent<AudioManager>();
  });
  engine::World::Get().LoadSceneNow("Prefs");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::KeyValueStore& store = engine::KeyValueStore::Get();
  store.Close();
  ClearDir();
  if (size == 0) return 0;
  if (data[0] & 1)
    WriteRawFile(data + 1, size - 1);
  else
    WriteRows(data + 1, size - 1);

  store.Open(g_file);
  ReadEverything();
  WriteAndCheck(data[0]);

  // What was written must be there after the next launch.
  const bool wasFile = !store.inMemory();
  const int vibration = SettingUtils::IsVibration();
  store.Close();
  if (wasFile) {
    store.Open(g_file);
    if (store.inMemory()) Fail("a store the game wrote cannot be opened again");
    if (SettingUtils::IsVibration() != vibration || UserData::GetTotalScore() != 0 || !UserData::IsTutorialCompleted())
      Fail("values written before closing were lost");
    store.Close();
  }
  return 0;
}
