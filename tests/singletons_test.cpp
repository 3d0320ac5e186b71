// Scene singletons as the game uses them: a persistent manager that comes back with a later
// scene load is destroyed at once with its whole object; the per-scene controller follows the
// scene.
#include "Scripts/support/AudioManager.h"
#include "Scripts/support/DontDestroyMonoSingleon.h"
#include "Scripts/puzzle/GlobalData.h"
#include "support/game_fixture.h"

namespace {

int g_awakes = 0;
int g_siblingAwakes = 0;

class CountingManager : public DontDestroyMonoSingleon<CountingManager> {
 public:
  int state = 0;

 protected:
  void OnAwake() override {
    DontDestroyMonoSingleon<CountingManager>::OnAwake();
    ++g_awakes;
  }
};

// Another component on the manager's object, added after it.
class Sibling : public engine::Component {
 public:
  void Awake() override { ++g_siblingAwakes; }
};

class SingletonsTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    g_awakes = g_siblingAwakes = 0;
    engine::World::Get().RegisterScene("WithManager", [](engine::Scene& s) {
      engine::GameObject* go = s.CreateGameObject("Manager");
      go->AddComponent<CountingManager>();
      go->AddComponent<Sibling>();
      s.CreateGameObject("Child", go->transform());
    });
  }
};

TEST_F(SingletonsTest, ADuplicateIsDestroyedAtOnceWithItsWholeObject) {
  engine::World& world = engine::World::Get();
  world.LoadSceneNow("WithManager");
  CountingManager* first = CountingManager::Instance();
  ASSERT_NE(first, nullptr);
  first->state = 42;
  EXPECT_EQ(first->gameObject()->scene(), world.persistentScene());
  for (int load = 0; load < 3; ++load) {
    world.LoadSceneNow("WithManager");
    // The newcomer went in its own Awake, before its sibling component woke up.
    EXPECT_EQ(world.activeScene()->rootObjects().size(), 0u);
    EXPECT_EQ(CountingManager::Instance(), first);
  }
  EXPECT_EQ(first->state, 42);
  EXPECT_EQ(g_awakes, 1);
  EXPECT_EQ(g_siblingAwakes, 1);
}

TEST_F(SingletonsTest, TheGamesManagersSurviveReloadsAndSetUpOnce) {
  GameManager* gm = StartGame();
  AudioManager* audio = AudioManager::Instance();
  GlobalData* data = GlobalData::Instance();
  ASSERT_TRUE(audio && data);
  data->randomLevelIndex = 3;  // the pool's position must survive too
  const std::vector<int> pool = data->randomLevels;
  engine::Ref<GameManager> old(gm);

  gm->ReloadCurrentScene();
  Frame();
  ASSERT_FALSE(old);
  GameManager* next = GameManager::Instance();
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next, gm);
  EXPECT_EQ(next->gameObject()->scene(), engine::World::Get().activeScene());

  // A second copy of the managers arrives with the boot scene; each goes at once.
  engine::World::Get().LoadSceneNow(kTestBootScene);
  EXPECT_EQ(AudioManager::Instance(), audio);
  EXPECT_EQ(GlobalData::Instance(), data);
  EXPECT_EQ(data->randomLevelIndex, 3);
  EXPECT_EQ(data->randomLevels, pool);
  EXPECT_EQ(engine::World::Get().activeScene()->rootObjects().size(), 0u);
  Frame();  // the boot scene's load of "Game"
  EXPECT_NE(GameManager::Instance(), nullptr);
}

TEST_F(SingletonsTest, TheControllerSlotEmptiesWithItsScene) {
  StartGame();
  ASSERT_NE(GameManager::Instance(), nullptr);
  engine::World::Get().LoadSceneNow("WithManager");
  EXPECT_EQ(GameManager::Instance(), nullptr);
}

}  // namespace
