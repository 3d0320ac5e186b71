// The line over the play and end screens while the player's progress is not being kept: shown while the store
// says so, on every level of the stretch, logged once a stretch, gone once saves land again.
#include <chrono>
#include <set>
#include <thread>
#include <string>

#include "Scripts/screens/PlayScreen.h"
#include "Scripts/screens/StorageNotice.h"
#include "Scripts/support/SettingUtils.h"
#include "Scripts/support/UserData.h"
#include "support/game_fixture.h"
#include "support/sqlite_quota.h"
#include "engine/log.h"

namespace {

class StorageNoticeTest : public GameFixture {
 protected:
  static StorageNotice* Notice() {
    GameManager* gm = GameManager::Instance();
    if (!gm || !gm->playScreen || !gm->playScreen->transform()->parent()) return nullptr;
    return gm->playScreen->transform()->parent()->gameObject()->GetComponentInChildren<StorageNotice>(true);
  }
  static bool Shown() {
    StorageNotice* n = Notice();
    return n && n->line && n->line->activeInHierarchy();
  }
};

TEST_F(StorageNoticeTest, OneLineWhileProgressIsNotKeptLoggedOnceAStretch) {
  SqliteQuota quota(tempDir);
  engine::KeyValueStore& store = engine::KeyValueStore::Get();
  ASSERT_TRUE(store.Open(tempDir + "/prefs.sqlite"));  // reopened: its files on the small disk
  engine::Prefs::SetInt(UserData::TutorialCompletedKey, 1);
  engine::Prefs::SetInt(UserData::HighestCompletedLevelKey, 4);
  StartGame();
  RunSeconds(1.5f);  // the camera swing: the play screen shows
  ASSERT_NE(Notice(), nullptr);
  EXPECT_FALSE(Shown());

  const std::string full = "Progress is not being saved: the storage is full.";
  engine::LogCapture log;
  SqliteQuota::RefuseAll(true);
  SettingUtils::SetIsVibration(false);
  RunSeconds(0.1f);
  EXPECT_TRUE(Shown());
  EXPECT_EQ(Notice()->text->text, full);
  EXPECT_EQ(log.Count(full), 1);

  // A new level in the same stretch: the line again, not logged again.
  engine::World::Get().Reset();
  StartGame();
  RunSeconds(1.5f);
  EXPECT_TRUE(Shown());
  EXPECT_EQ(log.Count(full), 1);

  // Room again: the frame loop's retry (a few times a second, by the wall clock) saves the
  // kept writes and the line goes.
  SqliteQuota::RefuseAll(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  RunSeconds(0.1f);
  EXPECT_FALSE(Shown());
  EXPECT_EQ(store.pendingWrites(), 0u);
  EXPECT_FALSE(SettingUtils::IsVibration());

  SqliteQuota::RefuseAll(true);
  SettingUtils::SetIsVibration(true);
  RunSeconds(0.1f);
  EXPECT_TRUE(Shown());
  EXPECT_EQ(log.Count(full), 2) << "a second stretch is told again";
}

TEST_F(StorageNoticeTest, EveryProblemHasItsOwnShortSentence) {
  using engine::StoreProblem;
  EXPECT_EQ(StorageNotice::LineFor(StoreProblem::None), "");
  std::set<std::string> seen;
  for (StoreProblem p : {StoreProblem::NoStorage, StoreProblem::ReadOnly, StoreProblem::Full, StoreProblem::Busy,
                         StoreProblem::Failing}) {
    const std::string line = StorageNotice::LineFor(p);
    EXPECT_EQ(line.rfind("Progress is not being saved: ", 0), 0u) << line;
    EXPECT_LE(line.size(), 66u) << "one line on the narrowest screen: " << line;
    EXPECT_TRUE(seen.insert(line).second) << line;
  }
}

}  // namespace
