// The headless autoplay through the real launcher: the start scene, consent, ads, the real tap
// path, the end screen's button, and progress that carries over to the next run.
#include <chrono>
#include <map>
#include <regex>
#include <sstream>

#include <sqlite3.h>

#include "launch/LaunchOptions.h"
#include "engine/log.h"
#include "engine/storage.h"
#include "support/sqlite_quota.h"
#include "support/game_fixture.h"

namespace {

struct LevelLine {
  int level = 0;
  bool random = false;
  int tiles = 0, score = 0, total = 0, taps = 0, bumps = 0;
};

std::vector<LevelLine> ParseLines(const std::string& out, std::vector<std::string>* strays) {
  static const std::regex line(
      R"(level (\d+)( \(random\))?: tiles (\d+), score (\d+), total (\d+), taps (\d+), bumps (\d+))");
  std::vector<LevelLine> lines;
  std::istringstream in(out);
  for (std::string s; std::getline(in, s);) {
    std::smatch m;
    if (s.rfind("peak memory: ", 0) == 0) continue;  // the closing memory figure
    if (!std::regex_match(s, m, line)) {
      strays->push_back(s);
      continue;
    }
    lines.push_back({std::stoi(m[1]), m[2].matched, std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]),
                     std::stoi(m[6]), std::stoi(m[7])});
  }
  return lines;
}

class AutoplayTest : public GameFixture {
 protected:
  int Run(int levels, std::string* out, int playLevel = 0) {
    LaunchOptions o;
    o.playLevel = playLevel;
    o.headless = true;
    o.autoplay = levels;
    o.dataDir = tempDir + "/play";
    o.contentDir = HEXODUS_SOURCE_DIR "/content";
    o.seed = 7;
    // The shipped settings but no remote config address: the run never waits on the network.
    o.settingsFile = tempDir + "/settings.json";
    std::ofstream(o.settingsFile) << "{\"configUrl\": \"\"}";
    o.frames = 200000;  // a safety net: 30 levels take about 20000
    testing::internal::CaptureStdout();
    const int status = Launch(o);
    *out = testing::internal::GetCapturedStdout();
    return status;
  }
};

TEST_F(AutoplayTest, PlaysThirtyLevelsWithoutABumpAndTheNextRunGoesOn) {
  std::string out;
  ASSERT_EQ(Run(30, &out), 0) << out;
  std::vector<std::string> strays;
  std::vector<LevelLine> lines = ParseLines(out, &strays);
  EXPECT_TRUE(strays.empty()) << strays.front();
  ASSERT_EQ(lines.size(), 30u) << out;
  int total = 0;
  for (int i = 0; i < 30; ++i) {
    const LevelLine& l = lines[static_cast<size_t>(i)];
    SCOPED_TRACE("level " + std::to_string(l.level));
    EXPECT_EQ(l.level, i + 1);
    EXPECT_FALSE(l.random);
    EXPECT_GT(l.tiles, 0);
    EXPECT_EQ(l.score, 10 * l.tiles);
    total += l.score;
    EXPECT_EQ(l.total, total);
    EXPECT_EQ(l.taps, l.tiles);  // every tap took a tile off the board
    EXPECT_EQ(l.bumps, 0);
  }

  ASSERT_EQ(Run(2, &out), 0) << out;
  lines = ParseLines(out, &strays);
  ASSERT_EQ(lines.size(), 2u) << out;
  EXPECT_EQ(lines[0].level, 31);
  EXPECT_EQ(lines[1].level, 32);
  EXPECT_EQ(lines[0].total, total + lines[0].score);
}

// Every stored key and value of the scratch data folder.
std::map<std::string, long long> StoredKeys(const std::string& dataDir) {
  std::map<std::string, long long> keys;
  sqlite3* db = nullptr;
  const std::string path = dataDir + "/" + engine::KeyValueStore::kFileName;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path;
    sqlite3_close(db);
    return keys;
  }
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT key, value FROM prefs", -1, &st, nullptr), SQLITE_OK);
  while (st && sqlite3_step(st) == SQLITE_ROW)
    keys[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] = sqlite3_column_int64(st, 1);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return keys;
}

TEST_F(AutoplayTest, AChosenLevelIsPlayedOnceAndTheStoredProgressStaysAsItWas) {
  std::string out;
  ASSERT_EQ(Run(3, &out), 0) << out;
  const auto before = StoredKeys(tempDir + "/play");
  ASSERT_EQ(before.at("highest_completed_level"), 3);

  // A later level, then an earlier one (whose win would not raise the progress but would
  // still add to the score).
  for (int level : {40, 2}) {
    SCOPED_TRACE("level " + std::to_string(level));
    ASSERT_EQ(Run(1, &out, level), 0) << out;
    std::vector<std::string> strays;
    const std::vector<LevelLine> lines = ParseLines(out, &strays);
    ASSERT_EQ(lines.size(), 1u) << out;
    EXPECT_EQ(lines[0].level, level);
    EXPECT_FALSE(lines[0].random);
    EXPECT_EQ(StoredKeys(tempDir + "/play"), before);
  }

  ASSERT_EQ(Run(1, &out), 0) << out;  // the player's own next level
  std::vector<std::string> strays;
  const std::vector<LevelLine> lines = ParseLines(out, &strays);
  ASSERT_EQ(lines.size(), 1u) << out;
  EXPECT_EQ(lines[0].level, 4);
}

TEST_F(AutoplayTest, ALevelBeyondTheCatalogueIsRefusedWithOneLine) {
  LaunchOptions o;
  o.headless = true;
  o.playLevel = 100000;
  o.contentDir = HEXODUS_SOURCE_DIR "/content";
  o.dataDir = tempDir + "/play";
  testing::internal::CaptureStderr();
  const int status = Launch(o);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("there is no level 100000"), std::string::npos) << err;
}

TEST_F(AutoplayTest, AMissingContentFolderEndsTheRunWithOneLine) {
  LaunchOptions o;
  o.headless = true;
  o.autoplay = 1;
  o.contentDir = tempDir + "/no-such-folder";
  o.dataDir = tempDir + "/play";
  testing::internal::CaptureStderr();
  const int status = Launch(o);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("no-such-folder"), std::string::npos) << err;
}

// A small, full disk (the store's folder with no room left): the run goes on, the player is
// told once, and once room returns every level is stored; the store's log never grows past
// its limit on the way.
TEST_F(AutoplayTest, TwoHundredLevelsOnAFullDiskAreAllStoredOnceThereIsRoom) {
  std::string out;
  ASSERT_EQ(Run(1, &out), 0) << out;  // a store with its pages in place
  SqliteQuota quota(tempDir + "/play");
  // Full for the first writes of the run (a few levels), then a megabyte of room.
  SqliteQuota::RefuseThenRoom(40, 1024 * 1024);
  engine::LogCapture log;
  const size_t commitsBefore = engine::KeyValueStore::Get().commits();
  const int status = Run(200, &out);
  ASSERT_EQ(status, 0) << out;
  // Levels are stored as they are won, not all at the end; while the disk is full the
  // retries gather the levels won meanwhile into one commit, and how many that is depends on
  // the machine's speed (137 of 200 on two busy cores), so only half are asked for.
  EXPECT_GE(engine::KeyValueStore::Get().commits() - commitsBefore, 100u) << "levels stored as they were won";
  std::vector<std::string> strays;
  const std::vector<LevelLine> lines = ParseLines(out, &strays);
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_GT(SqliteQuota::fullWrites(), 0) << "the disk was full for a while";
  EXPECT_EQ(log.Count("Progress is not being saved: the storage is full."), 1) << "told once";
  for (const engine::LogLine& l : log.lines())
    EXPECT_EQ(l.text.find("lost with this run"), std::string::npos) << l.text;
  EXPECT_LE(SqliteQuota::largestLog(), 160 * 1024) << SqliteQuota::largestLogName();
  SqliteQuota::SetBudget(SqliteQuota::kUnlimited);

  ASSERT_EQ(Run(1, &out), 0) << out;
  const std::vector<LevelLine> next = ParseLines(out, &strays);
  ASSERT_EQ(next.size(), 1u) << out;
  EXPECT_EQ(next[0].level, lines.back().level + 1) << "every level was stored";
  EXPECT_EQ(next[0].total, lines.back().total + next[0].score) << "and every score";
}

}  // namespace
