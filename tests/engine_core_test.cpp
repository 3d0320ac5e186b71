// The object model (lifecycle order, activation, destruction, scene loads, lookups, Ref) and
// the frame around it.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/temp_dir.h"
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/log.h"
#include "engine/storage.h"

using namespace engine;

namespace {

// Drives the object model through World: tests register scene builders, load a scene, step it with
// RunFrame and compare what happened with what was expected. Lifecycle calls and the frame hooks
// append strings to the one global list below, so order is checked by position and repetition by
// count. The fixture resets the world and the list around each test that uses it, because World,
// the hooks and the key-value store are shared by the whole process. The last test needs no world
// and checks only the text that reaches the log.
std::vector<std::string> g_events;

// Records every lifecycle call as "<name>.<hook>".
class Recorder : public Component {
 public:
  explicit Recorder(std::string t = "") : tag(std::move(t)) {}
  std::string tag;
  void Awake() override { g_events.push_back(tag + ".Awake"); }
  void OnEnable() override { g_events.push_back(tag + ".OnEnable"); }
  void Start() override { g_events.push_back(tag + ".Start"); }
  void Update() override { g_events.push_back(tag + ".Update"); }
  void OnDisable() override { g_events.push_back(tag + ".OnDisable"); }
  void OnDestroy() override { g_events.push_back(tag + ".OnDestroy"); }
  // One hook carries both directions, so the flag picks the suffix: true records ".Pause", false
  // ".Resume".
  void OnApplicationPause(bool p) override { g_events.push_back(tag + (p ? ".Pause" : ".Resume")); }
};

// The tag goes in through the constructor, not by assignment afterwards: on a live object Awake
// runs inside AddComponent and would otherwise be recorded with an empty tag.
Recorder* AddRecorder(GameObject* go, const std::string& tag) { return go->AddComponent<Recorder>(tag); }

class CoreTest : public testing::Test {
 protected:
  void SetUp() override {
    InitEngine();
    World::Get().Reset();
    // Cleared after the reset, so hooks that fire while leftover objects go away do not count in
    // the new test.
    g_events.clear();
  }
  void TearDown() override { World::Get().Reset(); }
  // Matches the whole string, so an event that never happened gives 0.
  static int Count(const std::string& e) {
    int n = 0;
    for (auto& x : g_events) n += (x == e);
    return n;
  }
  // Gives the first occurrence, or -1 if there is none. A missing event therefore sorts before
  // everything, so an order check means something only once its left-hand event is known to exist.
  static int IndexOf(const std::string& e) {
    for (size_t i = 0; i < g_events.size(); ++i)
      if (g_events[i] == e) return static_cast<int>(i);
    return -1;
  }
};

TEST_F(CoreTest, SceneLoadInitialisesActiveObjectsAndDefersSwitchedOffOnes) {
  World::Get().RegisterScene("A", [](Scene& s) {
    AddRecorder(s.CreateGameObject("on"), "on");
    GameObject* off = s.CreateGameObject("off");
    AddRecorder(off, "off");
    // The recorder is added while the object is still on. Its Awake stays unrecorded only because
    // initialisation waits until the builder has returned.
    off->SetActive(false);
  });
  World::Get().LoadSceneNow("A");
  // Start is absent here: it waits for the first frame, while Awake and OnEnable run within the
  // load.
  EXPECT_EQ(g_events, (std::vector<std::string>{"on.Awake", "on.OnEnable"}));

  RunFrame(1.0f / 60);
  EXPECT_EQ(Count("on.Start"), 1);
  EXPECT_EQ(Count("on.Update"), 1);
  EXPECT_LT(IndexOf("on.Start"), IndexOf("on.Update"));
  EXPECT_EQ(Count("off.Awake"), 0);

  GameObject* off = nullptr;
  // The builder's pointer was local to the lambda, so the object is found again by name. The list
  // of roots holds switched-off objects too.
  for (GameObject* g : World::Get().activeScene()->rootObjects())
    if (g->name() == "off") off = g;
  ASSERT_NE(off, nullptr);
  // The first activation runs the postponed Awake and OnEnable inside this call, before any frame.
  off->SetActive(true);
  EXPECT_EQ(Count("off.Awake"), 1);
  EXPECT_EQ(Count("off.OnEnable"), 1);
  RunFrame(1.0f / 60);
  EXPECT_EQ(Count("off.Start"), 1);
  EXPECT_EQ(Count("on.Start"), 1) << "Start runs once";
  EXPECT_EQ(Count("on.Update"), 2);
}

TEST_F(CoreTest, SwitchingOffAParentDisablesChildrenAndStopsTheirUpdates) {
  World::Get().RegisterScene("A", [](Scene& s) {
    GameObject* p = s.CreateGameObject("parent");
    GameObject* c = s.CreateGameObject("child", p->transform());
    AddRecorder(c, "child");
  });
  World::Get().LoadSceneNow("A");
  RunFrame(0.016f);
  // Only the parent is a root, so index 0 is certain to be it; the child hangs below it.
  GameObject* parent = World::Get().activeScene()->rootObjects().at(0);
  parent->SetActive(false);
  EXPECT_EQ(Count("child.OnDisable"), 1);
  // Taken after the switch-off, so the next frame must leave this number unchanged.
  const int updates = Count("child.Update");
  RunFrame(0.016f);
  EXPECT_EQ(Count("child.Update"), updates);
  parent->SetActive(true);
  // One OnEnable came from the load and one from switching the parent back on. Awake belongs to
  // the first activation alone and stays at 1.
  EXPECT_EQ(Count("child.OnEnable"), 2);
  EXPECT_EQ(Count("child.Awake"), 1);
}

TEST_F(CoreTest, DestroyWaitsForTheEndOfTheFrameAndImmediateDoesNot) {
  GameObject* a = nullptr;
  GameObject* b = nullptr;
  // Captures by reference: a and b are null until LoadSceneNow runs the builder and fills them.
  World::Get().RegisterScene("A", [&](Scene& s) {
    a = s.CreateGameObject("a");
    AddRecorder(a, "a");
    b = s.CreateGameObject("b");
    AddRecorder(b, "b");
  });
  World::Get().LoadSceneNow("A");
  // The raw pointers cannot tell whether their objects still exist. The Refs can, so they are
  // taken while both objects are alive.
  Ref<GameObject> ra = a, rb = b;
  Destroy(a);
  EXPECT_TRUE(ra) << "a deferred destroy keeps the object until the frame ends";
  EXPECT_EQ(Count("a.OnDestroy"), 0);
  DestroyImmediate(b);
  EXPECT_FALSE(rb);
  EXPECT_EQ(Count("b.OnDisable"), 1);
  EXPECT_EQ(Count("b.OnDestroy"), 1);
  RunFrame(0.016f);
  EXPECT_FALSE(ra);
  EXPECT_EQ(Count("a.OnDestroy"), 1);
  EXPECT_EQ(World::Get().activeScene()->objectCount(), 0u);
}

TEST_F(CoreTest, LoadSceneDestroysTheOldSceneBeforeBuildingTheNewOneAndKeepsPersistentObjects) {
  // Build indices follow the order of registration: A becomes 0 and B becomes 1, which the index
  // checks below rely on.
  World::Get().RegisterScene("A", [](Scene& s) {
    AddRecorder(s.CreateGameObject("old"), "old");
    GameObject* keep = s.CreateGameObject("keep");
    AddRecorder(keep, "keep");
    DontDestroyOnLoad(keep);
  });
  World::Get().RegisterScene("B", [](Scene& s) { AddRecorder(s.CreateGameObject("new"), "new"); });
  World::Get().LoadSceneNow("A");
  RunFrame(0.016f);
  World::Get().LoadScene("B");
  EXPECT_EQ(World::Get().activeScene()->name(), "A") << "the load happens at the end of the frame";
  RunFrame(0.016f);
  EXPECT_EQ(World::Get().activeScene()->name(), "B");
  EXPECT_EQ(World::Get().activeScene()->buildIndex(), 1);
  // Guards the comparison that follows: with no OnDestroy recorded the index would be -1 and would
  // pass as "before".
  ASSERT_GE(IndexOf("old.OnDestroy"), 0);
  EXPECT_LT(IndexOf("old.OnDestroy"), IndexOf("new.Awake"));
  EXPECT_EQ(Count("keep.OnDestroy"), 0);
  World::Get().LoadScene(0);  // by build index
  RunFrame(0.016f);
  EXPECT_EQ(World::Get().activeScene()->name(), "A");
  EXPECT_EQ(Count("new.OnDestroy"), 1);
  // "keep" survives both loads; the reloaded A made a second one.
  EXPECT_EQ(Count("keep.Awake"), 2);
  // Both "keep" objects live in the persistent scene: one from the first load of A, one from the
  // second.
  EXPECT_EQ(World::Get().persistentScene()->objectCount(), 2u);
}

TEST_F(CoreTest, UnknownSceneIsLoggedAndIgnored) {
  World::Get().RegisterScene("A", [](Scene& s) { s.CreateGameObject("x"); });
  World::Get().LoadSceneNow("A");
  World::Get().LoadScene("Nope");
  // One scene is registered, so 0 is the only valid index and 7 is out of range.
  World::Get().LoadScene(7);
  RunFrame(0.016f);
  EXPECT_EQ(World::Get().activeScene()->name(), "A");
}

TEST_F(CoreTest, TemplatesInstantiateUnderAParentOrAtTheRootAndAwakeAfterTheirFieldsAreSet) {
  struct Tile : Component {
    // The two start values differ so that a failure explains itself: seenInAwake stays -2 if Awake
    // never ran, becomes -1 if it ran before the template set the colour, and 3 if the order is
    // right.
    int color = -1;
    int seenInAwake = -2;
    void Awake() override { seenInAwake = color; }
  };
  Prefab<Tile> tile([](Scene& s, Transform* parent) {
    GameObject* go = s.CreateGameObject("tile", parent);
    auto* t = go->AddComponent<Tile>();
    t->color = 3;  // a template's own value, set before initialisation
    return t;
  });
  World::Get().RegisterScene("A", [](Scene& s) { s.CreateGameObject("board"); });
  World::Get().LoadSceneNow("A");
  GameObject* board = World::Get().activeScene()->rootObjects().at(0);
  Tile* under = Instantiate(tile, board->transform());
  // With no parent given, the tile becomes a root of the active scene.
  Tile* root = Instantiate(tile);
  EXPECT_EQ(under->transform()->parent(), board->transform());
  EXPECT_EQ(root->transform()->parent(), nullptr);
  EXPECT_EQ(under->seenInAwake, 3);
  EXPECT_EQ(root->gameObject()->scene(), World::Get().activeScene());
}

TEST_F(CoreTest, ComponentLookupsIncludeSwitchedOffChildrenInHierarchyOrder) {
  struct Marker : Component {
    int id = 0;
  };
  World::Get().RegisterScene("A", [](Scene& s) {
    GameObject* root = s.CreateGameObject("root");
    GameObject* a = s.CreateGameObject("a", root->transform());
    a->AddComponent<Marker>()->id = 1;
    // The tree is root with a and b below it, and a1 below a. Depth-first order gives ids 1, 2, 3;
    // going level by level would give 1, 3, 2.
    GameObject* a1 = s.CreateGameObject("a1", a->transform());
    a1->AddComponent<Marker>()->id = 2;
    a1->SetActive(false);
    GameObject* b = s.CreateGameObject("b", root->transform());
    b->AddComponent<Marker>()->id = 3;
  });
  World::Get().LoadSceneNow("A");
  GameObject* root = World::Get().activeScene()->rootObjects().at(0);
  std::vector<int> ids;
  for (Marker* m : root->GetComponentsInChildren<Marker>()) ids.push_back(m->id);
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
  std::vector<int> active;
  // Passing false leaves out components on switched-off objects, so a1's id 2 drops out.
  for (Marker* m : root->GetComponentsInChildren<Marker>(false)) active.push_back(m->id);
  EXPECT_EQ(active, (std::vector<int>{1, 3}));
  EXPECT_EQ(root->GetComponentInChildren<Marker>()->id, 1);
  // GetComponent looks at the object itself and not below it, and the root carries no Marker.
  EXPECT_EQ(root->GetComponent<Marker>(), nullptr);
}

TEST_F(CoreTest, AddComponentOnALiveObjectInitialisesItAtOnce) {
  World::Get().RegisterScene("A", [](Scene& s) { s.CreateGameObject("x"); });
  World::Get().LoadSceneNow("A");
  GameObject* x = World::Get().activeScene()->rootObjects().at(0);
  AddRecorder(x, "late");
  // No frame has run since AddComponent, so both hooks must have been called inside it.
  EXPECT_EQ(Count("late.Awake"), 1);
  EXPECT_EQ(Count("late.OnEnable"), 1);
}

TEST_F(CoreTest, RefReadsEmptyOnceItsObjectIsDestroyed) {
  World::Get().RegisterScene("A", [](Scene& s) { AddRecorder(s.CreateGameObject("x"), "x"); });
  World::Get().LoadSceneNow("A");
  Recorder* r = World::Get().activeScene()->rootObjects().at(0)->GetComponent<Recorder>();
  Ref<Recorder> ref = r;
  // A Ref to a derived type converts to one of its base, and both must empty together when the
  // object dies.
  Ref<Component> base = ref;
  EXPECT_EQ(ref.get(), r);
  EXPECT_TRUE(base);
  // The last use of r as a pointer: from here on only the Refs may be asked about the object.
  DestroyImmediate(r->gameObject());
  EXPECT_FALSE(ref);
  EXPECT_FALSE(base);
  // Tells a reference that was set and lost its object from one that was never set; both read as
  // empty.
  EXPECT_TRUE(ref.assigned());
  RunFrame(0.016f);  // memory goes; the reference still reads empty
  EXPECT_EQ(ref.get(), nullptr);
}

TEST_F(CoreTest, ApplicationPauseReachesEveryLiveComponent) {
  World::Get().RegisterScene("A", [](Scene& s) {
    AddRecorder(s.CreateGameObject("a"), "a");
    GameObject* p = s.CreateGameObject("p");
    AddRecorder(p, "p");
    // Moves p out of scene A, so the pause has to reach the persistent scene as well as the active
    // one.
    DontDestroyOnLoad(p);
  });
  World::Get().LoadSceneNow("A");
  World::Get().SendApplicationPause(true);
  World::Get().SendApplicationPause(false);
  EXPECT_EQ(Count("a.Pause"), 1);
  EXPECT_EQ(Count("p.Pause"), 1);
  EXPECT_EQ(Count("a.Resume"), 1);
}

TEST_F(CoreTest, AnAwakeThatDestroysItsOwnObjectStopsTheRestOfItsComponents) {
  struct SelfDestroyer : Component {
    void Awake() override { DestroyImmediate(gameObject()); }
  };
  World::Get().RegisterScene("A", [](Scene& s) {
    GameObject* go = s.CreateGameObject("dup");
    // Added first on purpose: its Awake must run before the recorder's for there to be a rest to
    // stop.
    go->AddComponent<SelfDestroyer>();
    AddRecorder(go, "other");
  });
  World::Get().LoadSceneNow("A");
  RunFrame(0.016f);
  EXPECT_EQ(Count("other.Awake"), 0);
  EXPECT_EQ(Count("other.OnDestroy"), 0) << "a component that never woke gets no OnDestroy";
  EXPECT_EQ(World::Get().activeScene()->objectCount(), 0u);
}

struct EulerCase {
  glm::vec3 euler;
  glm::vec3 forward;
};

TEST_F(CoreTest, TransformsComposeAndYawTurnsForwardAroundUp) {
  // Angles are in degrees. A yaw of y turns forward to (sin y, 0, cos y): 60 gives (0.866, 0, 0.5)
  // and 300 gives (-0.866, 0, 0.5). A pitch of +90 looks straight down.
  const EulerCase cases[] = {
      {{0, 0, 0}, {0, 0, 1}},
      {{0, 60, 0}, {0.8660254f, 0, 0.5f}},
      {{0, 180, 0}, {0, 0, -1}},
      {{0, 300, 0}, {-0.8660254f, 0, 0.5f}},
      {{90, 0, 0}, {0, -1, 0}},
  };
  World::Get().RegisterScene("A", [](Scene& s) { s.CreateGameObject("x"); });
  World::Get().LoadSceneNow("A");
  Transform* t = World::Get().activeScene()->rootObjects().at(0)->transform();
  for (const auto& c : cases) {
    t->set_localEulerAngles(c.euler);
    const glm::vec3 f = t->forward();
    EXPECT_NEAR(f.x, c.forward.x, 1e-5) << c.euler.y;
    EXPECT_NEAR(f.y, c.forward.y, 1e-5) << c.euler.y;
    EXPECT_NEAR(f.z, c.forward.z, 1e-5) << c.euler.y;
    // Angles read back may differ from those set, since several triples describe one rotation,
    // above all at a pitch of 90. The directions they produce are compared instead.
    const glm::vec3 back = t->localEulerAngles();
    EXPECT_NEAR(glm::distance(QuatFromEuler(back) * glm::vec3(0, 0, 1), f), 0.0f, 1e-4);
  }
  Scene* s = World::Get().activeScene();
  GameObject* child = s->CreateGameObject("child", t);
  t->set_localEulerAngles({0, 0, 0});
  t->set_localPosition({1, 2, 3});
  t->set_localScale({2, 2, 2});
  child->transform()->set_localPosition({1, 0, 0});
  // Parent position plus scale times local position: (1 + 2 * 1, 2, 3) = (3, 2, 3).
  EXPECT_NEAR(glm::distance(child->transform()->position(), glm::vec3(3, 2, 3)), 0.0f, 1e-5);
  child->transform()->set_position({0, 0, 0});
  // The inverse path: (0 - 1) / 2, (0 - 2) / 2 and (0 - 3) / 2 give the local position.
  EXPECT_NEAR(glm::distance(child->transform()->localPosition(), glm::vec3(-0.5f, -1.0f, -1.5f)), 0.0f, 1e-5);
}

}  // namespace

// Bytes from a damaged file reach the log as U+FFFD, never as they are.
// ---- the frame loop ----

TEST_F(CoreTest, AFrameRunsInputThenTheTickThenTheServicesThenDrawing) {
  World::Get().RegisterScene("A", [](Scene& s) { AddRecorder(s.CreateGameObject("a"), "a"); });
  World::Get().LoadSceneNow("A");
  // The first frame gets Start out of the way, so the list cleared next receives only what a
  // settled frame does.
  RunFrame(0.016f);
  g_events.clear();
  SetFrameHooks({[] { g_events.push_back("input"); }, [] { g_events.push_back("render"); }});
  SetAfterTickHook([] { g_events.push_back("services"); });
  RunFrame(0.016f);
  // The hooks are global; left in place they would go on adding events to later tests.
  SetFrameHooks({});
  InitEngine();  // the engine's own after-tick hook again
  EXPECT_EQ(g_events, (std::vector<std::string>{"input", "a.Update", "services", "render"}));
}

// The loop knows no store: InitEngine gives the store its turn after each tick.
TEST_F(CoreTest, TheStoreSavesWritesALockKeptBackOnALaterFrame) {
  TempDir dir;
  const std::string file = dir.File("prefs.sqlite");
  KeyValueStore& store = KeyValueStore::Get();
  ASSERT_TRUE(store.Open(file));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  // A second connection holds the file exclusively, so the store's write fails and has to be kept
  // for later.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    LogCapture quiet;
    EXPECT_FALSE(store.SetInt("total_score", 10));
  }
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_EQ(store.pendingWrites(), 1u);
  // Retries come a few times a second, not every frame: give it a second of frames.
  for (int i = 0; i < 120 && store.pendingWrites() > 0; ++i) {
    RunFrame(1.0f / 60);
    // Lets real time pass too: 120 rounds amount to 2 s of frame time and at least 1.2 s on the
    // clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(store.pendingWrites(), 0u);
  // The store outlives the test, so it must let go of the file before TempDir goes out of scope.
  store.Close();
}

TEST(LogText, InvalidUtf8IsReplacedAndValidTextKept) {
  struct Case {
    std::string in, out;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // Each offending byte gets its own replacement: the cut two-byte sequence becomes two marks, the
  // three-byte surrogate three. Well-formed multi-byte text passes unchanged.
  const Case cases[] = {
      {"plain text", "plain text"},
      {"caf\xC3\xA9 \xE2\x9C\x93", "caf\xC3\xA9 \xE2\x9C\x93"},
      {"bad \xFF byte", "bad " + fffd + " byte"},
      {"cut \xE2\x9C", "cut " + fffd + fffd},
      {"overlong \xC0\xAF", "overlong " + fffd + fffd},
      {"surrogate \xED\xA0\x80", "surrogate " + fffd + fffd + fffd},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case, so exactly one line is expected every time.
    engine::LogCapture log;
    engine::Log::Info(c.in);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, c.out) << c.in;
  }
}
