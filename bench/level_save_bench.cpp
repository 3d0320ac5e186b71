// What AUTO SAVE costs on the disk for one level of a 10,000-cell board: the save begun at the
// first tap, one more tile leaving, and the win (score, level, the save's end), in the order
// the game makes them, on a real store file (WAL, synchronous=FULL). Each change is one
// synced commit, so a level costs a handful of fsyncs whatever the board's size.
// The file lives under $TMPDIR (or /tmp).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "Scripts/puzzle/LevelSave.h"
#include "Scripts/support/UserData.h"
#include "engine/log.h"
#include "engine/storage.h"

namespace {

namespace fs = std::filesystem;

struct SyncTable {
  const sqlite3_io_methods* original = nullptr;
  sqlite3_io_methods copy{};
};

// Counts xSync calls of every file opened after it was put in front of the default VFS: the
// file stays the default VFS's, only its method table is swapped for a counting copy.
struct SyncCount {
  using Table = SyncTable;
  static inline sqlite3_vfs* real = nullptr;
  static inline sqlite3_vfs vfs{};
  static inline Table tables[8];
  static inline long syncs = 0;

  static int Sync(sqlite3_file* file, int flags) {
    ++syncs;
    for (const Table& t : tables)
      if (&t.copy == file->pMethods) return t.original->xSync(file, flags);
    return SQLITE_IOERR_FSYNC;
  }
  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
    const int rc = real->xOpen(real, name, f, flags, out);
    if (rc != SQLITE_OK || !f->pMethods) return rc;
    for (Table& t : tables) {
      if (!t.original) {
        t.original = f->pMethods;
        t.copy = *f->pMethods;
        t.copy.xSync = &Sync;
      }
      if (t.original == f->pMethods) {
        f->pMethods = &t.copy;
        break;
      }
    }
    return rc;
  }
  static void Install() {
    real = sqlite3_vfs_find(nullptr);
    vfs = *real;
    vfs.zName = "hexodus-bench-syncs";
    vfs.xOpen = &Open;
    sqlite3_vfs_register(&vfs, 1);
  }
  static void Remove() {
    sqlite3_vfs_unregister(&vfs);
    sqlite3_vfs_register(real, 1);
  }
};

void BM_AutoSaveLevelOnATenThousandCellBoard(benchmark::State& state) {
  engine::Log::SetConsole(false);
  std::string dir = (fs::temp_directory_path() / "hexodus-level-save-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) {
    state.SkipWithError("cannot create a temporary folder");
    return;
  }
  constexpr int kCells = 10000;
  std::vector<int> positions;
  for (int c = 0; c < kCells; ++c) positions.insert(positions.end(), {c / 100, 2 * (c % 100) + (c / 100) % 2, c % 5, 0});
  SyncCount::Install();
  engine::KeyValueStore& store = engine::KeyValueStore::Get();
  if (!store.Open((fs::path(dir) / engine::KeyValueStore::kFileName).string())) state.SkipWithError("no store file");
  long syncs = 0;
  size_t commits = 0;
  std::vector<double> millis;
  int level = 0;
  for (auto _ : state) {
    ++level;
    std::vector<bool> left(kCells, false);
    const long syncsBefore = SyncCount::syncs;
    const size_t commitsBefore = store.commits();
    const auto start = std::chrono::steady_clock::now();
    left[0] = true;
    LevelSave::Begin(level, positions, left);  // the first tile left
    left[kCells - 1] = true;
    LevelSave::StoreLeft(kCells - 1, left);  // another one
    {
      engine::KeyValueStore::Batch win;  // as GameManager::EndGame
      UserData::IncreaseTotalScore(10 * kCells);
      UserData::UpdateHighestCompletedLevelIfNeed(level);
      LevelSave::Clear();
    }
    millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    syncs += SyncCount::syncs - syncsBefore;
    commits += store.commits() - commitsBefore;
  }
  if (store.pendingWrites() != 0 || UserData::GetHighestCompletedLevel() != level)
    state.SkipWithError("the saves did not reach the file");
  store.Close();
  SyncCount::Remove();
  const double levels = static_cast<double>(level);
  state.counters["fsyncs_per_level"] = static_cast<double>(syncs) / levels;
  state.counters["commits_per_level"] = static_cast<double>(commits) / levels;
  std::sort(millis.begin(), millis.end());
  state.counters["median_ms_per_level"] = millis.empty() ? 0 : millis[millis.size() / 2];
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_AutoSaveLevelOnATenThousandCellBoard)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
