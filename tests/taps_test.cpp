// Where the player's finger lands: points spread over what is drawn of every tile (its top
// face, out to its far rim, and the three sides that face the camera), sent through the real
// tap path (screen point, camera ray, physics, the controller's pointer handling), must reach
// that tile's cell and no other; points in the seams between tiles and beside the board reach
// none. Boards of a few tiles, nine columns and 99 tiles, at phone and non-phone sizes.
#include <cmath>
#include <sstream>

#include "support/game_fixture.h"

namespace {

// The tile as it is drawn: a hexagonal body with corners 0.92 from its centre along x, 0.45
// high, resting 0.3 above its cell; its top edge is bevelled by 8 % of the radius.
constexpr float kRadius = 0.92f;
constexpr float kBase = 0.3f, kTop = 0.75f;
constexpr float kTopRadius = kRadius * 0.92f;
// The cell plates are 0.24 high; neighbouring cells lie 2 apart.
constexpr float kPlateTop = 0.24f;

glm::vec3 Corner(int i, float r, float y) {
  const float a = glm::radians(60.0f * static_cast<float>(i));
  return {r * std::cos(a), y, r * std::sin(a)};
}

// Points on a tile's visible surface, relative to its cell: over the top face (its centre,
// near each corner and each edge, the far strip), and over the three sides that face the
// camera (the camera looks along +z), along and up each side, kept a little inside its edges.
std::vector<glm::vec3> VisiblePoints() {
  std::vector<glm::vec3> out{{0.0f, kTop, 0.0f}};
  for (int i = 0; i < 6; ++i) {
    out.push_back(Corner(i, kTopRadius * 0.92f, kTop));
    glm::vec3 edge = (Corner(i, kTopRadius, kTop) + Corner(i + 1, kTopRadius, kTop)) * 0.5f;
    edge.x *= 0.93f;
    edge.z *= 0.93f;
    out.push_back(edge);
  }
  // The far strip of the top across its width, and the middle of the far bevel.
  constexpr float kTopApothem = kTopRadius * 0.8660254f, kApothem = kRadius * 0.8660254f;
  for (float x : {-0.3f, 0.0f, 0.3f}) out.push_back({x, kTop, kTopApothem * 0.95f});
  const float bevelY = (kTop + kBase + 0.45f - kRadius * 0.08f) * 0.5f;
  out.push_back({0.0f, bevelY, (kTopApothem + kApothem) * 0.5f});
  // Sides between corners 3-4, 4-5 and 5-0 face the camera.
  for (int i : {3, 4, 5})
    for (float t : {0.12f, 0.5f, 0.88f})
      for (float h : {0.06f, 0.22f, 0.36f}) {
        const glm::vec3 a = Corner(i, kRadius, kBase + h), b = Corner(i + 1, kRadius, kBase + h);
        out.push_back(a + (b - a) * t);
      }
  return out;
}

// Points that show no tile, on the plates' level in the seams (0.4 wide) behind a tile: the
// middle of the seams towards the two places diagonally behind (1 from the centre), and the
// part of the seam straight behind that the tile does not hide (the camera looks down at 60
// degrees, so the tile hides the seam behind it up to 1.09 from its centre).
std::vector<glm::vec3> SeamPoints() {
  std::vector<glm::vec3> out;
  for (float deg : {30.0f, 150.0f}) {
    const float a = glm::radians(deg);
    out.push_back({std::cos(a), kPlateTop, std::sin(a)});
  }
  out.push_back({0.0f, kPlateTop, 1.15f});
  return out;
}

class TapsTest : public GameFixture {
 protected:
  static std::string Where(const GridCell* cell, glm::vec3 local, glm::vec2 screen) {
    std::ostringstream o;
    o << "cell " << cell->Col() << "," << cell->Index() << " at (" << local.x << ", " << local.y << ", " << local.z
      << ") on screen (" << screen.x << ", " << screen.y << ")";
    return o.str();
  }
};

std::vector<int> SmallBoard() { return {0, 0, 1, 0, 1, 1, 2, 1, 0, 2, 3, 4, 1, 3, -1, -1}; }

// Nine columns of three cells, every fourth cell empty.
std::vector<int> NineColumns() {
  std::vector<int> b;
  int n = 0;
  for (int col = 0; col < 9; ++col)
    for (int row = 0; row < 3; ++row, ++n) {
      const bool empty = n % 4 == 3;
      b.insert(b.end(), {col, 2 * row + col % 2, empty ? -1 : n % 5, empty ? -1 : n % 6});
    }
  return b;
}

// 99 tiles: nine columns of eleven.
std::vector<int> NinetyNineTiles() {
  std::vector<int> b;
  for (int col = 0; col < 9; ++col)
    for (int row = 0; row < 11; ++row) b.insert(b.end(), {col, 2 * row + col % 2, (col + row) % 5, (col * 3 + row) % 6});
  return b;
}

TEST_F(TapsTest, EveryVisiblePointOfATileReachesItsCellAndSeamsReachNone) {
  struct Board {
    const char* name;
    std::vector<int> positions;
    size_t tiles;
  };
  const std::vector<Board> boards{{"small", SmallBoard(), 3}, {"nine columns", NineColumns(), 21},
                                  {"99 tiles", NinetyNineTiles(), 99}};
  const std::vector<glm::vec3> visible = VisiblePoints(), seams = SeamPoints();
  for (auto [w, h] : {std::pair{540, 960}, {1080, 2400}, {1024, 768}})
    for (const Board& board : boards) {
      SCOPED_TRACE(board.name + (" at " + std::to_string(w) + "x" + std::to_string(h)));
      engine::World::Get().Reset();
      engine::Prefs::DeleteAll();
      SetScreen(w, h);
      GameManager* gm = PlayBoard(board.positions);
      ASSERT_EQ(gm->hexagons.size(), board.tiles);
      Frame();
      // No tile may move, so the board stays as it is for every tap; the tutorial's gate
      // accepts a tap only on the cell it is given, so an accepted tap names its cell.
      for (Hexagon* tile : gm->hexagons) tile->isCompleted = true;
      const engine::Rect screen{0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)};
      int wrong = 0;
      for (GridCell* cell : gm->gridCells) {
        if (!cell->Hexagon()) continue;
        const glm::vec3 at = cell->transform()->position();
        for (const glm::vec3& p : visible) {
          const glm::vec2 s = ScreenPointOf(at + p);
          ASSERT_TRUE(screen.Contains(s)) << Where(cell, p, s) << " is off the screen";
          gm->isTutorial = true;
          gm->tutorialGridCell = cell;
          gm->hasJustTouchGridCell = false;
          engine::Input::SimulateTap(s);
          if (!gm->hasJustTouchGridCell && ++wrong <= 10)
            ADD_FAILURE() << "a tap on " << Where(cell, p, s) << " does not reach its cell";
        }
        gm->isTutorial = false;
        for (const glm::vec3& p : seams) {
          const glm::vec2 s = ScreenPointOf(at + p);
          gm->hasJustTouchGridCell = false;
          engine::Input::SimulateTap(s);
          if (gm->hasJustTouchGridCell && ++wrong <= 10)
            ADD_FAILURE() << "a tap in the seam by " << Where(cell, p, s) << " reaches a cell";
        }
      }
      // Beside the board: three units out from its outer cells, left and right.
      float minX = 1e9f, maxX = -1e9f;
      for (GridCell* cell : gm->gridCells) {
        minX = std::min(minX, cell->transform()->position().x);
        maxX = std::max(maxX, cell->transform()->position().x);
      }
      for (GridCell* cell : gm->gridCells)
        for (float dx : {-3.0f, 3.0f}) {
          const glm::vec3 p = cell->transform()->position();
          if ((dx < 0 && p.x > minX + 0.1f) || (dx > 0 && p.x < maxX - 0.1f)) continue;
          const glm::vec2 s = ScreenPointOf(p + glm::vec3(dx, 0.0f, 0.0f));
          if (!screen.Contains(s)) continue;
          gm->hasJustTouchGridCell = false;
          engine::Input::SimulateTap(s);
          EXPECT_FALSE(gm->hasJustTouchGridCell) << "a tap beside " << Where(cell, {dx, 0, 0}, s) << " reaches a cell";
        }
      EXPECT_EQ(wrong, 0) << "taps that went astray (the first ten are listed)";
    }
}

}  // namespace
