// What a tap shows beyond the hop itself, read from the frame's draw list: a bump marks the
// cells it crosses and the blocker's cell for as long as it lasts, and the blocker flashes and
// is knocked aside; the tapped tile squashes in the frame of the tap without delaying its hop;
// a tile that leaves goes in a puff; a board cleared without a bump is praised; the first bump
// of an install shows the rule in words, once.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Scripts/screens/BlinkMessage.h"
#include "Scripts/screens/PlayScreen.h"
#include "Scripts/support/UserData.h"
#include "engine/render_list.h"
#include "support/game_fixture.h"

namespace {

// Cells of column 0 at the given indices; `tiles` holds (color, rotation) per cell, or
// {-1, -1} for an empty cell.
std::vector<int> Column(const std::vector<std::pair<int, int>>& tiles) {
  std::vector<int> p;
  for (size_t i = 0; i < tiles.size(); ++i) p.insert(p.end(), {0, static_cast<int>(2 * i), tiles[i].first, tiles[i].second});
  return p;
}
const std::pair<int, int> kEmpty{-1, -1};
// Facing up the column (towards higher indices), down it, and out of it sideways.
const std::pair<int, int> kUp{0, 0}, kDown{1, 3}, kOut{2, 1};

class FeedbackTest : public GameFixture {
 protected:
  // Meshes drawn with the named material, as the board positions (x, z) they stand at.
  static std::vector<glm::vec2> DrawnWith(const std::string& material) {
    engine::DrawFrame frame;
    engine::BuildDrawFrame(1080, 1920, frame);
    std::vector<glm::vec2> at;
    for (const engine::MeshDraw& m : frame.meshes)
      if (m.material && m.material->name == material) at.push_back({m.model[3].x, m.model[3].z});
    return at;
  }
  // Column positions (cells of the level file) of the meshes drawn with the material.
  static std::set<int> CellsDrawnWith(const std::string& material) {
    std::set<int> cells;
    GameManager* gm = GameManager::Instance();
    for (glm::vec2 p : DrawnWith(material))
      for (size_t i = 0; i < gm->gridCells.size(); ++i) {
        const glm::vec3 c = gm->gridCells[i]->transform()->position();
        if (std::hypot(c.x - p.x, c.z - p.y) < 0.05f) cells.insert(static_cast<int>(i));
      }
    return cells;
  }
};

// The blocker next to the tile, two cells along behind a tile that has left, beyond an empty
// cell, and beyond two: the blocker's cell and exactly the cells between are marked from the
// tap until the tile is home, and the blocker flashes and moves as the tile lands on it.
TEST_F(FeedbackTest, ABumpMarksItsPathAndTheBlockerReacts) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> column;
    int leavesFirst;  // a cell whose tile is tapped away first, or -1
    int blocker;
    std::set<int> between;
  } cases[] = {
      {"next to it", {kUp, kDown}, -1, 1, {}},
      {"two cells along, behind a tile that left", {kUp, kOut, kDown}, 1, 2, {1}},
      {"beyond an empty cell", {kUp, kEmpty, kDown}, -1, 2, {1}},
      {"beyond two empty cells", {kUp, kEmpty, kEmpty, kDown}, -1, 3, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::World::Get().Reset();
    GameManager* gm = PlayBoard(Column(c.column));
    ASSERT_NE(gm, nullptr);
    if (c.leavesFirst >= 0) {
      TouchCell(c.leavesFirst);
      ASSERT_TRUE(TileAt(c.leavesFirst)->isCompleted);
    }
    EXPECT_TRUE(CellsDrawnWith("CellBlocker").empty());
    Hexagon* tile = TileAt(0);
    Hexagon* blocker = TileAt(c.blocker);
    TouchCell(0);
    ASSERT_TRUE(tile->isInvalidMoving);
    bool flashed = false, knocked = false;
    int frames = 0;
    while (tile->isInvalidMoving && frames < 120) {
      EXPECT_EQ(CellsDrawnWith("CellBlocker"), std::set<int>{c.blocker}) << "frame " << frames;
      EXPECT_EQ(CellsDrawnWith("CellPath"), c.between) << "frame " << frames;
      for (glm::vec2 p : DrawnWith("TileFlash")) {
        const glm::vec3 b = blocker->transform()->position();
        EXPECT_LT(std::hypot(p.x - b.x, p.y - b.z), 0.4f) << "only the blocker flashes";
        flashed = true;
      }
      knocked = knocked || glm::length(blocker->body->localPosition()) > 0.1f;
      Frame();
      ++frames;
    }
    EXPECT_FALSE(tile->isInvalidMoving) << "the bump ended";
    EXPECT_TRUE(flashed) << "the blocker flashed while the bump lasted";
    EXPECT_TRUE(knocked) << "the blocker was knocked along the bump";
    EXPECT_TRUE(CellsDrawnWith("CellBlocker").empty()) << "the marks end with the bump";
    EXPECT_TRUE(CellsDrawnWith("CellPath").empty());
    RunSeconds(0.5f);
    EXPECT_TRUE(DrawnWith("TileFlash").empty());
    EXPECT_EQ(blocker->body->localPosition(), glm::vec3(0.0f)) << "the blocker is back at rest";
    EXPECT_EQ(blocker->meshRenderer->material->name, "TileAmber") << "and in its own colour";
  }
}

// Two bumps into one blocker at once: the marks stay until the later one is home.
TEST_F(FeedbackTest, OverlappingBumpsKeepTheMarksUntilTheLastEnds) {
  // Two tiles face the blocker in the middle, from below and from above.
  GameManager* gm = PlayBoard(Column({kUp, {3, 1}, kDown}));
  ASSERT_NE(gm, nullptr);
  TouchCell(0);
  RunSeconds(0.2f);
  TouchCell(2);
  while (TileAt(0)->isInvalidMoving) {
    EXPECT_EQ(CellsDrawnWith("CellBlocker"), std::set<int>{1});
    Frame();
  }
  EXPECT_TRUE(TileAt(2)->isInvalidMoving);
  EXPECT_EQ(CellsDrawnWith("CellBlocker"), std::set<int>{1}) << "the second bump still lasts";
  ASSERT_TRUE(RunUntil([] { return !TileAt(2)->isInvalidMoving; }, 2.0f));
  EXPECT_TRUE(CellsDrawnWith("CellBlocker").empty());
}

// A tap through the real pointer path: in the frame it arrives, the tile has left its place
// (its first hop, not a frame later) and is squashed; the squash is over after its 0.16 s.
TEST_F(FeedbackTest, ThePressShowsInTheFrameOfTheTapBesideTheFirstHop) {
  for (bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "a bump" : "a free tile");
    engine::World::Get().Reset();
    GameManager* gm = PlayBoard(Column(blocked ? std::vector{kUp, kDown} : std::vector{kDown, kOut}));
    ASSERT_NE(gm, nullptr);
    Hexagon* tile = TileAt(0);
    const glm::vec3 rest = tile->transform()->position();
    TapCell(0);
    Frame();
    EXPECT_NE(tile->transform()->position(), rest) << "the first hop starts in the tap's frame";
    EXPECT_LT(tile->body->localScale().y, 0.99f) << "the press shows in the same frame";
    EXPECT_EQ(tile->transform()->localScale(), glm::vec3(1.0f)) << "the press squashes only the body";
    RunSeconds(0.16f);
    EXPECT_LT(glm::length(tile->body->localScale() - glm::vec3(1.0f)), 1e-3f);
  }
}

// A tile that leaves the board goes in a puff of its colour where it shrinks; the puff's
// objects are gone half a second later.
TEST_F(FeedbackTest, ATileLeavingTheBoardGoesInAPuff) {
  GameManager* gm = PlayBoard(Column({kDown, kOut}));
  ASSERT_NE(gm, nullptr);
  engine::Scene* scene = engine::World::Get().activeScene();
  const size_t objects = scene->objectCount();
  Hexagon* tile = TileAt(0);
  TouchCell(0);
  auto puffs = [] {
    engine::DrawFrame frame;
    engine::BuildDrawFrame(1080, 1920, frame);
    std::vector<engine::SpriteDraw> out;
    for (const engine::SpriteDraw& s : frame.sprites)
      if (s.sprite == "circle" || s.sprite == "star") out.push_back(s);
    return out;
  };
  EXPECT_TRUE(puffs().empty()) << "no puff while it hops";
  ASSERT_TRUE(RunUntil([tile] { return tile->transform()->localScale().x < 1.0f; }, 2.0f)) << "the shrink started";
  const std::vector<engine::SpriteDraw> seen = puffs();
  ASSERT_FALSE(seen.empty()) << "a puff where the tile leaves";
  const glm::vec3 at = tile->transform()->position();
  for (const engine::SpriteDraw& s : seen) EXPECT_LT(glm::length(s.position - at), 1.5f);
  RunSeconds(0.6f);
  EXPECT_TRUE(puffs().empty());
  EXPECT_EQ(scene->objectCount(), objects) << "the puff's objects were destroyed";
}

// The praise comes only with a board the player cleared alone without a bump.
TEST_F(FeedbackTest, ABoardClearedWithoutABumpIsPraised) {
  struct Case {
    const char* name;
    bool bump;
    bool video;
    bool praised;
  } cases[] = {
      {"no bump", false, false, true},
      {"one bump", true, false, false},
      {"the video's solve", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::World::Get().Reset();
    // The bottom tile faces the top one, which faces out of the column.
    GameManager* gm = PlayBoard(Column({kUp, kOut}));
    ASSERT_NE(gm, nullptr);
    if (c.bump) {
      TouchCell(0);
      ASSERT_TRUE(RunUntil([] { return !TileAt(0)->isInvalidMoving; }, 2.0f));
    }
    if (c.video) {
      gm->SolveByVideo();
    } else {
      TouchCell(1);
      TouchCell(0);
    }
    ASSERT_TRUE(RunUntil([gm] { return gm->playScreen->blinkMessage->canvasGroup->alpha > 0.99f; }, 5.0f));
    RunSeconds(0.1f);
    PlayScreen* play = gm->playScreen;
    EXPECT_EQ(play->praise->activeSelf(), c.praised);
    if (c.praised) {
      EXPECT_EQ(play->praiseText->text, "PERFECT!");
      EXPECT_NEAR(play->praise->transform()->localScale().x, 1.0f, 0.05f) << "popped in with the ribbon";
    }
  }
}

// The first bump of an install shows the rule above the banner for a few seconds; a second
// bump, and any bump after a restart, shows nothing; the tutorial's own line is not replaced.
TEST_F(FeedbackTest, TheFirstBumpOfAnInstallShowsTheRuleOnce) {
  GameManager* gm = PlayBoard(Column({kUp, kDown}));
  ASSERT_NE(gm, nullptr);
  PlayScreen* play = gm->playScreen;
  EXPECT_FALSE(play->line->activeSelf());
  TouchCell(0);
  EXPECT_TRUE(play->line->activeSelf());
  EXPECT_EQ(play->lineText->text, "A tile leaves only when nothing stands in its path");
  EXPECT_EQ(engine::Prefs::GetInt("is_bump_tip_shown"), 1);
  RunSeconds(4.5f);
  EXPECT_TRUE(play->line->activeSelf()) << "shown for 4.5 s after its fade-in";
  RunSeconds(0.7f);
  EXPECT_FALSE(play->line->activeSelf()) << "then faded out";
  TouchCell(0);
  RunSeconds(0.1f);
  EXPECT_FALSE(play->line->activeSelf()) << "a second bump shows no tip";

  // A restart on the same store: the tip has been seen.
  engine::World::Get().Reset();
  gm = StartGame();
  ASSERT_NE(gm, nullptr);
  TouchCell(0);
  ASSERT_TRUE(gm->playScreen->line);
  EXPECT_FALSE(gm->playScreen->line->activeSelf()) << "never again after a restart";
}

// A store without the tip's key, on the tutorial: its bump leaves the tutorial's line alone.
TEST_F(FeedbackTest, TheTutorialsLineIsNotReplacedByTheTip) {
  GameManager* gm = StartGame();
  ASSERT_TRUE(gm->isTutorial);
  ASSERT_TRUE(RunUntil([gm] { return gm->tutorialGridCell != nullptr; }, 2.0f));
  const std::string line = gm->playScreen->lineText->text;
  gm->OnTileBumped();
  EXPECT_EQ(gm->playScreen->lineText->text, line);
  EXPECT_EQ(engine::Prefs::GetInt("is_bump_tip_shown", 0), 0) << "the tip is kept for a real bump";
}

}  // namespace
