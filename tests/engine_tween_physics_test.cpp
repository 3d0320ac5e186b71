// Tweens (easing, start values, sequences, kill, target lifetime) and physics queries.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/physics.h"
#include "engine/tween.h"

using namespace engine;

namespace {

// Fixture for the tween tests, and base of the physics fixture below. Each test starts from a
// reset world with one empty scene, so the active tween and collider counts checked below are
// exact numbers. The scene pointer is borrowed from World and must not be used after a reset.
class TweenTest : public testing::Test {
 protected:
  Scene* scene = nullptr;
  // The order matters: the scene has to be registered under its name before it can be loaded, and
  // loaded before activeScene() is read.
  void SetUp() override {
    InitEngine();
    World::Get().Reset();
    World::Get().RegisterScene("T", [](Scene&) {});
    World::Get().LoadSceneNow("T");
    scene = World::Get().activeScene();
  }
  void TearDown() override { World::Get().Reset(); }
  Transform* Make(const char* name) { return scene->CreateGameObject(name)->transform(); }
  // Steps the engine by a fixed time instead of the real clock. At the default 0.05 s, ten frames
  // make 0.5 s, and the durations below are chosen to fit whole frames.
  static void Frames(int n, float dt = 0.05f) {
    for (int i = 0; i < n; ++i) RunFrame(dt);
  }
};

struct EaseCase {
  Ease ease;
  float t;
  float expected;
};

TEST(EaseTest, PennerCurvesAtKnownPoints) {
  // Some rows mirror each other, since an Out curve at t is one minus its In curve at 1 - t:
  // OutBack at 0.25 and InBack at 0.75 add up to 1 (0.817410 + 0.182590). Change such rows
  // together.
  const EaseCase cases[] = {
      {Ease::Linear, 0.25f, 0.25f},
      {Ease::OutQuad, 0.5f, 0.75f},
      {Ease::InQuad, 0.5f, 0.25f},
      {Ease::InOutSine, 0.5f, 0.5f},
      {Ease::InOutSine, 0.25f, 0.1464466f},
      {Ease::OutBack, 1.0f, 1.0f},
      {Ease::InBack, 0.5f, -0.0876975f},  // dips below 0 with overshoot 1.70158
      {Ease::OutElastic, 0.0f, 0.0f},
      {Ease::OutElastic, 1.0f, 1.0f},
      // Inside the curves the game uses, worked out from Penner's definitions with overshoot and
      // amplitude 1.70158 and the elastic period 0.3: a * 2^(-10t) * sin((t - s) * 2pi / 0.3) + 1,
      // s = 0.3 / 2pi * asin(1 / a); (t-1)^2 ((s+1)(t-1) + s) + 1; t^2 ((s+1)t - s).
      {Ease::OutElastic, 0.05f, 1.489516f},
      {Ease::OutElastic, 0.1f, 1.846140f},
      {Ease::OutElastic, 0.25f, 0.700844f},
      {Ease::OutElastic, 0.5f, 0.978366f},
      {Ease::OutElastic, 0.75f, 1.005524f},
      {Ease::OutBack, 0.25f, 0.817410f},
      {Ease::OutBack, 0.75f, 1.064137f},
      {Ease::InBack, 0.25f, -0.064137f},
      {Ease::InBack, 0.75f, 0.182590f},
      {Ease::OutQuad, 0.25f, 0.4375f},
      {Ease::InQuad, 0.75f, 0.5625f},
      {Ease::InOutSine, 0.75f, 0.8535534f},
      {Ease::OutBounce, 1.0f, 1.0f},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(EvaluateEase(c.ease, c.t), c.expected, 1e-4) << static_cast<int>(c.ease) << " at " << c.t;
  // OutBack overshoots above 1 somewhere in the second half.
  float peak = 0;
  // By the formula above the peak is about 1.10 near t = 0.58, so 101 samples easily find a value
  // over 1.05.
  for (int i = 0; i <= 100; ++i) peak = std::max(peak, EvaluateEase(Ease::OutBack, i / 100.0f));
  EXPECT_GT(peak, 1.05f);
}

TEST_F(TweenTest, AMoveReadsItsStartAtTheFirstUpdateAndLandsExactlyOnTheTarget) {
  Transform* t = Make("m");
  t->set_localPosition({0, 0, 0});
  bool done = false;
  Tween tw = tween::LocalMove(t, {10, 0, 0}, 0.5f).SetEase(Ease::Linear).OnComplete([&] { done = true; });
  t->set_localPosition({2, 0, 0});  // before the first update: becomes the start
  Frames(5);
  // Half of the 0.5 s has passed: 2 + 8 * 0.5 = 6. A start read when the tween was created would
  // give 5 instead.
  EXPECT_NEAR(t->localPosition().x, 2 + 8 * 0.5f, 1e-4);
  EXPECT_FALSE(done);
  Frames(5);
  EXPECT_TRUE(done);
  EXPECT_FALSE(tw.IsActive());
  EXPECT_FLOAT_EQ(t->localPosition().x, 10.0f);
}

TEST_F(TweenTest, RotationTakesTheShortestPath) {
  Transform* t = Make("r");
  // From 350 to 10 the short way is 20 degrees up through 360; the long way would stand at 180
  // half way.
  t->set_localEulerAngles({0, 350, 0});
  tween::LocalRotate(t, {0, 10, 0}, 1.0f).SetEase(Ease::Linear);
  Frames(10);  // half way
  const float yaw = t->localEulerAngles().y;
  // At the half way point the yaw is 0, which rounding may also report as just under 360, so both
  // sides are accepted.
  EXPECT_TRUE(yaw < 1.0f || yaw > 359.0f) << yaw << ": the short way crosses 0";
  Frames(10);
  EXPECT_NEAR(t->localEulerAngles().y, 10.0f, 1e-3);
}

TEST_F(TweenTest, AJumpArcsAboveTheLineAndLandsOnTheTarget) {
  Transform* t = Make("j");
  t->set_position({0, 0.3f, 0});
  // 0.2 s is twelve frames of 1/60 s, the exact length of the loop below. Start and target share
  // the height 0.3, so a plain move would never rise above it.
  Tween j = tween::Jump(t, {0, 0.3f, 2}, 1.5f, 1, 0.2f);
  float highest = 0;
  for (int i = 0; i < 12; ++i) {
    RunFrame(1.0f / 60);
    highest = std::max(highest, t->position().y);
  }
  EXPECT_TRUE(j.IsComplete());
  EXPECT_GT(highest, 1.3f);
  EXPECT_NEAR(glm::distance(t->position(), glm::vec3(0, 0.3f, 2)), 0.0f, 1e-5);
}

TEST_F(TweenTest, ATweenOfADestroyedTargetEndsQuietly) {
  Transform* t = Make("gone");
  bool done = false;
  Tween tw = tween::Scale(t, {0, 0, 0}, 0.5f).OnComplete([&] { done = true; });
  Frames(2);
  DestroyImmediate(t->gameObject());
  // A full second, longer than the 0.5 s tween, so one that outlived its target would have
  // completed by now.
  Frames(20);
  EXPECT_FALSE(done);
  EXPECT_FALSE(tw.IsActive());
  // The tween must also have left the engine's list, not just report itself inactive through the
  // handle.
  EXPECT_EQ(tween::ActiveTweenCount(), 0u);
}

TEST_F(TweenTest, KillStopsWithoutCompletingUnlessAsked) {
  Transform* t = Make("k");
  int done = 0;
  Tween a = tween::LocalMoveX(t, 5, 1.0f).OnComplete([&] { ++done; });
  Frames(2);
  a.Kill();
  // Read after the kill, part of the way to 5. The 1.5 s that follow would have been enough to
  // finish the 1 s move.
  const float x = t->localPosition().x;
  Frames(30);
  EXPECT_EQ(done, 0);
  EXPECT_FLOAT_EQ(t->localPosition().x, x);
  Tween b = tween::LocalMoveX(t, 7, 1.0f).OnComplete([&] { ++done; });
  // No frame has run since b was created, so Kill(true) itself has to write the end value and call
  // OnComplete.
  b.Kill(true);
  EXPECT_EQ(done, 1);
  EXPECT_FLOAT_EQ(t->localPosition().x, 7.0f);
}

TEST_F(TweenTest, ASequencePlaysItsPartsInOrderWithIntervalsAndCallbacks) {
  float alpha = 0;
  std::vector<double> calls;
  GameObject* holder = scene->CreateGameObject("holder");
  Sequence s = tween::NewSequence(holder);
  // The tween takes six frames and the interval three, so the callback is due at 0.3 + 0.15 = 0.45
  // s. The lambdas hold references to locals of this test.
  s.Append(tween::Float(holder, [&] { return alpha; }, [&](float v) { alpha = v; }, 1.0f, 0.3f))
      .AppendInterval(0.15f)
      .AppendCallback([&] { calls.push_back(Time::time); });
  Frames(3);  // 0.15 s
  // Half of the 0.3 s has passed. No ease is set, and a linear one would give just 0.5, so this
  // check relies on a default ease that runs ahead of linear.
  EXPECT_GT(alpha, 0.5f);
  EXPECT_LT(alpha, 1.0f);
  EXPECT_TRUE(calls.empty());
  Frames(6);  // 0.45 s
  EXPECT_FLOAT_EQ(alpha, 1.0f);
  // ASSERT rather than EXPECT, because the next line reads calls[0].
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NEAR(calls[0], 0.45, 1e-3);
  EXPECT_TRUE(s.IsComplete());

  Sequence killed = tween::NewSequence(holder);
  killed.AppendInterval(0.1f).AppendCallback([&] { calls.push_back(-1); });
  killed.Kill();
  Frames(5);
  EXPECT_EQ(calls.size(), 1u) << "a killed sequence runs none of its callbacks";
}

TEST_F(TweenTest, ValueTweenReportsEveryUpdateAndEndsAtItsTarget) {
  std::vector<float> seen;
  GameObject* holder = scene->CreateGameObject("v");
  tween::Value(holder, 0.0f, 1.0f, 0.15f, [&](float v) { seen.push_back(v); }).SetEase(Ease::InOutSine);
  Frames(5);
  // 0.15 s is three frames. The start value is not reported on creation, and the two spare frames
  // add nothing after the end. InOutSine gives 0.25, 0.75 and 1.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_LT(seen[0], seen[1]);
  EXPECT_FLOAT_EQ(seen.back(), 1.0f);
}

// ---------------------------------------------------------------- physics

class PhysicsTest : public TweenTest {
 protected:
  // pos is the centre of the box and size its full edge lengths, while OverlapBox takes half
  // extents. The returned collider belongs to its game object, so the pointer dies with it.
  BoxCollider* Box(glm::vec3 pos, glm::vec3 size, const char* name = "box") {
    GameObject* go = scene->CreateGameObject(name);
    go->transform()->set_position(pos);
    auto* c = go->AddComponent<BoxCollider>();
    c->size = size;
    return c;
  }
};

TEST_F(PhysicsTest, RaycastReturnsTheClosestHitWithinItsLength) {
  // The far box is created first, so a query that simply returned the first collider would fail.
  BoxCollider* far = Box({0, 0, 10}, {1, 1, 1}, "far");
  BoxCollider* near = Box({0, 0, 5}, {1, 1, 1}, "near");
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({{0, 0, 0}, {0, 0, 1}}, 100, hit));
  EXPECT_EQ(hit.collider, near);
  // The distance runs to the front face, 5 - 0.5, not to the centre. That is why a ray of length 4
  // misses below.
  EXPECT_NEAR(hit.distance, 4.5f, 1e-4);
  EXPECT_FALSE(Physics::Raycast({{0, 0, 0}, {0, 0, 1}}, 4.0f, hit)) << "too short to reach";
  near->gameObject()->SetActive(false);
  ASSERT_TRUE(Physics::Raycast({{0, 0, 0}, {0, 0, 1}}, 100, hit));
  EXPECT_EQ(hit.collider, far) << "colliders of switched-off objects do not count";
  // Here just the component is switched off and its object stays active; either switch hides a
  // collider from queries.
  far->set_enabled(false);
  EXPECT_FALSE(Physics::Raycast({{0, 0, 0}, {0, 0, 1}}, 100, hit));
}

TEST_F(PhysicsTest, OverlapBoxFindsEveryTouchedColliderInCreationOrder) {
  BoxCollider* a = Box({0, 0, 0}, {1.6f, 0.2f, 1.6f}, "a");
  BoxCollider* b = Box({0, 0, 2}, {1.6f, 0.2f, 1.6f}, "b");
  Box({5, 0, 0}, {1.6f, 0.2f, 1.6f}, "c");
  // The probe reaches 2.5 above and below: a point over a cell finds it.
  auto hits = Physics::OverlapBox({0, 0.3f, 0}, {0.25f, 2.5f, 0.25f});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0], a);
  // Along z, a covers -0.8 to 0.8 and b covers 1.2 to 2.8. This probe spans 0.7 to 1.3 and touches
  // both; the smaller one below spans 0.9 to 1.1 and fits in the gap.
  hits = Physics::OverlapBox({0, 0, 1}, {0.25f, 2.5f, 0.3f});
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0], a);
  EXPECT_EQ(hits[1], b);
  EXPECT_TRUE(Physics::OverlapBox({0, 0, 1}, {0.1f, 0.1f, 0.1f}).empty()) << "between cells";
  // A moved collider is found at its new place.
  b->transform()->set_position({0, 0, 8});
  EXPECT_EQ(Physics::OverlapBox({0, 0, 8}, {0.25f, 2.5f, 0.25f}).size(), 1u);
  DestroyImmediate(a->gameObject());
  EXPECT_TRUE(Physics::OverlapBox({0, 0, 0}, {0.25f, 2.5f, 0.25f}).empty());
}

TEST_F(PhysicsTest, QueriesSeeOnlyTheLayersOfTheirMask) {
  // Created in the order plain, tap, other, but met by the ray as tap, other, plain. The two
  // orders differ so that ray results and overlap results cannot be confused.
  BoxCollider* plain = Box({0, 0, 5}, {1, 1, 1}, "plain");
  BoxCollider* tap = Box({0, 0, 3}, {1, 1, 1}, "tap");
  tap->set_layer(8);
  BoxCollider* other = Box({0, 0, 4}, {1, 1, 1}, "other");
  other->set_layer(3);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({{0, 0, 0}, {0, 0, 1}}, 100, hit));
  EXPECT_EQ(hit.collider, plain) << "the default layer only, though two boxes stand nearer";
  ASSERT_TRUE(Physics::Raycast({{0, 0, 0}, {0, 0, 1}}, 100, hit, Physics::LayerBit(8)));
  EXPECT_EQ(hit.collider, tap);
  // The front face of tap is nearer at 2.5, but layer 8 is not in this mask, so other at 3.5 wins
  // over plain at 4.5.
  ASSERT_TRUE(Physics::Raycast({{0, 0, 0}, {0, 0, 1}}, 100, hit, Physics::LayerBit(3) | Physics::DefaultLayers));
  EXPECT_EQ(hit.collider, other) << "the nearest over both layers";
  // A box along z meeting all three: the default layer alone, or all three in creation order.
  const glm::vec3 c{0, 0, 4}, half{0.2f, 0.2f, 1.2f};
  EXPECT_EQ(Physics::OverlapBox(c, half), std::vector<BoxCollider*>{plain});
  EXPECT_EQ(Physics::OverlapBox(c, half, ~0u), (std::vector<BoxCollider*>{plain, tap, other}));
  // Moving a collider to the default layer makes the default queries see it at once.
  tap->set_layer(0);
  EXPECT_EQ(Physics::OverlapBox(c, half), (std::vector<BoxCollider*>{plain, tap}));
  ASSERT_TRUE(Physics::Raycast({{0, 0, 0}, {0, 0, 1}}, 100, hit));
  EXPECT_EQ(hit.collider, tap);
  // The count takes in colliders of every layer, including other on layer 3, which the default
  // queries skip.
  EXPECT_EQ(Physics::ColliderCount(), 3u);
}

// Removal leaves holes that are closed lazily: switching colliders off and on again in any
// order, and destroying a board with its parent, keeps the creation order and the count.
TEST_F(PhysicsTest, SwitchingCollidersOffAndOnKeepsTheirCreationOrder) {
  std::vector<BoxCollider*> row;
  for (int i = 0; i < 6; ++i) row.push_back(Box({0, 0, 0}, {1, 1, 1}));  // all at one place
  // Runs a fresh query at the shared place on each call, so the result lists the enabled colliders
  // of the row in the order the engine keeps them.
  auto all = [] { return Physics::OverlapBox({0, 0, 0}, {0.1f, 0.1f, 0.1f}); };
  row[1]->set_enabled(false);
  row[4]->set_enabled(false);
  EXPECT_EQ(all(), (std::vector<BoxCollider*>{row[0], row[2], row[3], row[5]}));
  row[2]->set_enabled(false);  // a hole next to a closed one
  row[4]->set_enabled(true);   // back in its place, not at the end
  // Six less row[1] and row[2]: switched-off colliders are not counted.
  EXPECT_EQ(Physics::ColliderCount(), 4u);
  EXPECT_EQ(all(), (std::vector<BoxCollider*>{row[0], row[3], row[4], row[5]}));
  row[1]->set_enabled(true);
  row[2]->set_enabled(true);
  EXPECT_EQ(all(), row);

  // A board parent with many cells goes in one destroy.
  GameObject* board = scene->CreateGameObject("board");
  for (int i = 0; i < 50; ++i) scene->CreateGameObject("cell", board->transform())->AddComponent<BoxCollider>();
  // The six of the row plus fifty cells. Destroying the board must take its children's colliders
  // out and leave the row in order.
  EXPECT_EQ(Physics::ColliderCount(), 56u);
  DestroyImmediate(board);
  EXPECT_EQ(Physics::ColliderCount(), 6u);
  EXPECT_EQ(all(), row);
}

TEST_F(PhysicsTest, CollidersFollowTheirParentsAndScale) {
  GameObject* parent = scene->CreateGameObject("board");
  GameObject* cell = scene->CreateGameObject("cell", parent->transform());
  auto* c = cell->AddComponent<BoxCollider>();
  c->size = {1, 1, 1};
  cell->transform()->set_localPosition({3.48f, 0, 2});
  parent->transform()->set_position({-1, 0, -1});
  // The cell's world centre is the sum of both positions: -1 + 3.48 = 2.48 in x and -1 + 2 = 1 in
  // z. Only the parent was moved last, so its change has to reach the child's collider.
  EXPECT_EQ(Physics::OverlapBox({2.48f, 0, 1}, {0.1f, 0.1f, 0.1f}).size(), 1u);
  parent->transform()->set_localScale({2, 2, 2});
  // Centre moves to -1 + 2 * 3.48, and the box doubles.
  EXPECT_EQ(Physics::OverlapBox({5.96f + 0.9f, 0, 3}, {0.05f, 0.05f, 0.05f}).size(), 1u);
}

}  // namespace
