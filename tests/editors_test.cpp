// The designers' tools through the headless engine: the grid layout editor's candidate grid,
// selection and layout files, and the level editor's board, tiles, touch modes, auto-move and
// level files. Every run writes into a temporary copy of the content folder.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "Scripts/editors/EditorFiles.h"
#include "Scripts/editors/EditorMessages.h"
#include "Scripts/editors/EditorNameField.h"
#include "Scripts/editors/GridEditor.h"
#include "Scripts/editors/GridEditorCell.h"
#include "Scripts/editors/HexagonEditor.h"
#include "Scripts/editors/LevelEditor.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "levels/board.h"
#include "levels/level_file.h"
#include "levels/solver.h"
#include "scenes/EditorScenes.h"
#include "support/game_fixture.h"

namespace fs = std::filesystem;

namespace {

template <class T>
T* FindInScene() {
  engine::Scene* scene = engine::World::Get().activeScene();
  if (!scene) return nullptr;
  for (engine::GameObject* go : scene->rootObjects())
    if (T* t = go->GetComponentInChildren<T>(true)) return t;
  return nullptr;
}

// The screen point of the centre of a named control's hit area (the element itself, or the
// first element below it that takes the pointer).
glm::vec2 ScreenPointOfControl(const std::string& name) {
  for (engine::Transform* t : FindInScene<engine::Canvas>()->GetComponentsInChildren<engine::Transform>()) {
    if (t->gameObject()->name() != name) continue;
    for (engine::Graphic* g : t->GetComponentsInChildren<engine::Graphic>())
      if (g->raycastTarget)
        return engine::CanvasOf(g)->CanvasToScreen(g->GetComponent<engine::RectTransform>()->canvasRect().center());
  }
  ADD_FAILURE() << "no control " << name;
  return {};
}

namespace scratch_file {
std::string Read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
}  // namespace scratch_file

int ErrorCount(const engine::LogCapture& log, const std::string& text) {
  return static_cast<int>(std::count_if(log.lines().begin(), log.lines().end(), [&](const engine::LogLine& l) {
    return l.level == engine::LogLevel::Error && l.text == text;
  }));
}

}  // namespace

class EditorsTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    // The editors write into the content folder: give them a copy.
    content = fs::path(tempDir) / "content";
    fs::create_directories(content / "Resources" / "Levels");
    fs::copy(fs::path(HEXODUS_SOURCE_DIR) / "content" / "Resources" / "GridLayouts",
             content / "Resources" / "GridLayouts", fs::copy_options::recursive);
    engine::Resources::SetContentRoot(content.string());
  }

  fs::path LayoutFile() const { return content / "Resources" / "GridLayouts" / "temp.json"; }
  fs::path LevelFile() const { return content / "Resources" / "Levels" / "temp.json"; }

  static std::vector<int> ReadPositions(const fs::path& file) {
    std::string text, error;
    std::vector<int> positions;
    EXPECT_TRUE(levels::ReadTextFile(file.string(), &text, &error)) << error;
    EXPECT_TRUE(levels::ParsePositions(text, &positions, &error)) << error;
    // Pretty-printed: one value per line.
    if (!positions.empty()) {
      EXPECT_NE(text.find("\n    "), std::string::npos) << text;
    }
    return positions;
  }

  // Loads a scene and runs until its components have started.
  static void Open(const char* scene) {
    engine::World::Get().LoadScene(scene);
    Frame();
    Frame();
  }

  GridEditor* OpenGridEditor() {
    Open(kGridEditorSceneName);
    GridEditor* editor = FindInScene<GridEditor>();
    EXPECT_NE(editor, nullptr);
    return editor;
  }

  // The level editor on a given layout, handed over as the grid editor would.
  LevelEditor* OpenLevelEditor(const std::vector<int>& layout) {
    GridEditor::gridLayout = GridLayout{layout};
    return OpenLevelEditor();
  }
  LevelEditor* OpenLevelEditor() {
    Open(kLevelEditorSceneName);
    LevelEditor* editor = FindInScene<LevelEditor>();
    EXPECT_NE(editor, nullptr);
    return editor;
  }

  // A key through the engine's input path, as the window delivers it.
  static void Key(int key, bool ctrl = false, bool repeat = false) {
    engine::KeyPress press;
    press.key = key;
    press.ctrl = ctrl;
    press.repeat = repeat;
    engine::Input::SimulateKeyDown(press);
  }
  // Presses at the first point, moves through the others in `steps` moves per leg, releases
  // at the last.
  static void Drag(engine::Camera* camera, const std::vector<glm::vec3>& world, int steps) {
    std::vector<glm::vec2> p;
    for (const glm::vec3& w : world) p.emplace_back(camera->WorldToScreenPoint(w));
    engine::Input::SimulatePointerDown(p.front());
    for (size_t k = 1; k < p.size(); ++k)
      for (int j = 1; j <= steps; ++j)
        engine::Input::SimulatePointerMove(glm::mix(p[k - 1], p[k], static_cast<float>(j) / static_cast<float>(steps)));
    engine::Input::SimulatePointerUp(p.back());
  }
  // The selected candidate cells as (c, i).
  static std::set<std::pair<int, int>> Selected(GridEditor* editor) {
    std::set<std::pair<int, int>> out;
    for (size_t k = 0; k < editor->allCells.size(); ++k)
      if (editor->allCells[k]->IsSelected())
        out.insert({static_cast<int>(k) / GridEditor::CellsPerColumn, static_cast<int>(k) % GridEditor::CellsPerColumn});
    return out;
  }
  // What the strip shows after a frame, newest first, as (text, is error), read from its rows.
  static std::vector<std::pair<std::string, bool>> Strip() {
    Frame();
    EditorMessages* strip = FindInScene<EditorMessages>();
    std::vector<std::pair<std::string, bool>> out;
    if (!strip) {
      ADD_FAILURE() << "no message strip";
      return out;
    }
    for (engine::Text* row : strip->rows)
      if (!row->text.empty()) out.push_back({row->text, row->color.r > 0.5f && row->color.g < 0.3f});
    return out;
  }

  static GridEditorCell* CandidateCell(GridEditor* editor, int c, int i) {
    return editor->allCells.at(static_cast<size_t>(c * GridEditor::CellsPerColumn + i));
  }
  static void Tap(engine::Camera* camera, const glm::vec3& world) {
    engine::Input::SimulateTap(glm::vec2(camera->WorldToScreenPoint(world)));
  }
  static void TapCandidate(GridEditor* editor, int c, int i) {
    Tap(editor->camera3D, CandidateCell(editor, c, i)->transform()->position());
  }

  static GridCell* CellAt(LevelEditor* editor, int col, int index) {
    for (GridCell* cell : editor->gridCells)
      if (cell->Col() == col && cell->Index() == index) return cell;
    ADD_FAILURE() << "no cell " << col << "," << index;
    return nullptr;
  }
  static HexagonEditor* TileAt(LevelEditor* editor, int col, int index) { return CellAt(editor, col, index)->HexagonEditor(); }
  // Turns a tile to a chosen facing, as RandomRotation would have.
  static void Face(HexagonEditor* tile, int rotation) {
    tile->rotation = rotation;
    tile->transform()->set_localEulerAngles({0.0f, static_cast<float>(tile->rotateAngles[static_cast<size_t>(rotation)]), 0.0f});
  }
  static void TapTile(LevelEditor* editor, int col, int index, int mode) {
    editor->touchMode->SetValue(mode);
    Tap(editor->camera3D, CellAt(editor, col, index)->transform()->position());
  }
  // The board as the pure model sees it, tiles that were played off included.
  static levels::Level PureLevel(LevelEditor* editor) {
    levels::Level level;
    for (GridCell* cell : editor->gridCells) {
      HexagonEditor* tile = cell->HexagonEditor();
      level.cells.push_back({cell->Col(), cell->Index(), tile ? tile->color : -1, tile ? tile->rotation : -1});
    }
    return level;
  }
  static std::vector<int> Flatten(const levels::Level& level) {
    std::vector<int> p;
    for (const levels::Cell& c : level.cells) p.insert(p.end(), {c.col, c.index, c.color, c.rotation});
    return p;
  }

  fs::path content;
};

// A column of three cells (0,0), (0,2), (0,4).
const std::vector<int> kColumn{0, 0, 0, 2, 0, 4};

// ---------------------------------------------------------------- grid layout editor

TEST_F(EditorsTest, CandidateGridIsNineColumnsOfElevenCentredOnTheParent) {
  GridEditor* editor = OpenGridEditor();
  ASSERT_EQ(editor->allCells.size(), 99u);
  EXPECT_EQ(CandidateCell(editor, 0, 0)->transform()->localPosition(), glm::vec3(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(CandidateCell(editor, 1, 0)->transform()->localPosition(), glm::vec3(1.74f, 0.0f, 1.0f));
  EXPECT_EQ(CandidateCell(editor, 8, 10)->transform()->localPosition(), glm::vec3(8 * 1.74f, 0.0f, 20.0f));
  EXPECT_FLOAT_EQ(editor->maxX, 8 * 1.74f);
  EXPECT_FLOAT_EQ(editor->maxZ, 21.0f);  // column 7's top cell
  const glm::vec3 parent = editor->gridParent->position();
  EXPECT_NEAR(parent.x, -6.96f, 1e-4f);
  EXPECT_NEAR(parent.z, -10.5f, 1e-4f);
  for (GridEditorCell* cell : editor->allCells) {
    EXPECT_FALSE(cell->IsSelected());
    EXPECT_EQ(cell->meshRenderer->material, cell->normalMaterial);
  }
}

TEST_F(EditorsTest, SavedLayoutIsNormalisedInGridOrder) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> taps;  // candidate cells (c, i), in tap order
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"three cells keep their indices", {{2, 0}, {1, 1}, {1, 0}}, {0, 1, 0, 3, 1, 0}},
      {"nothing selected", {}, {}},
      // The lowest cell is in an odd column (z = 1): every index drops by one.
      {"odd column lowest", {{3, 0}, {2, 1}, {1, 0}}, {0, 0, 1, 1, 2, 0}},
      {"opposite corners", {{8, 10}, {0, 0}}, {0, 0, 8, 20}},
      {"one cell", {{5, 4}}, {0, 0}},
      {"a row across every column",
       {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {8, 3}},
       {0, 0, 1, 1, 2, 0, 3, 1, 4, 0, 5, 1, 6, 0, 7, 1, 8, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::World::Get().Reset();
    fs::remove(LayoutFile());  // a new run would not replace the last case's file unasked
    GridEditor* editor = OpenGridEditor();
    for (auto [col, i] : c.taps) TapCandidate(editor, col, i);
    engine::LogCapture log;
    engine::Input::SimulateTap(ScreenPointOfControl("SaveButton"));
    EXPECT_EQ(log.Count("OK"), 1);
    ASSERT_TRUE(GridEditor::gridLayout.has_value());
    EXPECT_EQ(GridEditor::gridLayout->positions, c.expected);
    EXPECT_EQ(ReadPositions(LayoutFile()), c.expected);
  }
}

TEST_F(EditorsTest, TappingACellTwiceUnselectsItAndTapsOffTheGridDoNothing) {
  GridEditor* editor = OpenGridEditor();
  GridEditorCell* cell = CandidateCell(editor, 3, 4);
  TapCandidate(editor, 3, 4);
  EXPECT_TRUE(cell->IsSelected());
  EXPECT_EQ(cell->meshRenderer->material, cell->selectedMaterial);
  TapCandidate(editor, 3, 4);
  EXPECT_FALSE(cell->IsSelected());
  EXPECT_EQ(cell->meshRenderer->material, cell->normalMaterial);

  // The seam between two cells of a column, and a point far off the grid.
  const glm::vec3 a = CandidateCell(editor, 3, 4)->transform()->position();
  Tap(editor->camera3D, a + glm::vec3(0.0f, 0.0f, 1.0f));
  Tap(editor->camera3D, a + glm::vec3(40.0f, 0.0f, 0.0f));
  for (GridEditorCell* c : editor->allCells) EXPECT_FALSE(c->IsSelected());
}

TEST_F(EditorsTest, LevelEditorButtonSavesAndOpensTheLevelEditorOnThatLayout) {
  GridEditor* editor = OpenGridEditor();
  for (auto [c, i] : std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {2, 0}}) TapCandidate(editor, c, i);
  engine::LogCapture log;
  engine::Input::SimulateTap(ScreenPointOfControl("LevelEditorButton"));
  EXPECT_EQ(log.Count("OK"), 1);
  Frame();
  Frame();
  LevelEditor* level = FindInScene<LevelEditor>();
  ASSERT_NE(level, nullptr);
  EXPECT_FALSE(log.ContainsPrefix("common_"));
  std::vector<int> built;
  for (GridCell* cell : level->gridCells) built.insert(built.end(), {cell->Col(), cell->Index()});
  EXPECT_EQ(built, (std::vector<int>{0, 1, 0, 3, 1, 0}));
  EXPECT_EQ(ReadPositions(LayoutFile()), built);
}

TEST_F(EditorsTest, AFailedLayoutWriteIsLoggedAndTheSceneStays) {
  GridEditor* editor = OpenGridEditor();
  TapCandidate(editor, 0, 0);
  engine::Resources::SetContentRoot((fs::path(tempDir) / "no-such-folder").string());
  engine::LogCapture log;
  editor->OnClickLevelEditor();
  Frame();
  Frame();
  EXPECT_FALSE(log.Contains("OK"));
  EXPECT_TRUE(log.ContainsPrefix("Save error: "));
  EXPECT_EQ(engine::World::Get().activeScene()->name(), kGridEditorSceneName);
  EXPECT_FALSE(fs::exists(fs::path(tempDir) / "no-such-folder"));
}

// ---------------------------------------------------------------- level editor: board and tiles

TEST_F(EditorsTest, WithoutAHandedOverLayoutACommonLayoutIsDrawnAndLogged) {
  std::set<int> seen;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    engine::World::Get().Reset();
    engine::Random::Seed(seed);
    engine::LogCapture log;
    LevelEditor* editor = OpenLevelEditor();
    ASSERT_NE(editor, nullptr);
    int n = 0;
    for (int k = 1; k <= 10; ++k)
      if (log.Contains("common_" + std::to_string(k))) n = k;
    ASSERT_NE(n, 0) << "no common_<n> line";
    seen.insert(n);
    SCOPED_TRACE("common_" + std::to_string(n));
    std::string text, error;
    levels::Layout layout;
    ASSERT_TRUE(levels::ReadTextFile((content / "Resources" / "GridLayouts" / ("common_" + std::to_string(n) + ".json")).string(),
                                     &text, &error));
    ASSERT_TRUE(levels::ParseLayout(text, &layout, &error)) << error;
    ASSERT_EQ(editor->gridCells.size(), layout.cells.size());
    for (size_t i = 0; i < layout.cells.size(); ++i) {
      EXPECT_EQ(editor->gridCells[i]->Col(), layout.cells[i].col);
      EXPECT_EQ(editor->gridCells[i]->Index(), layout.cells[i].index);
      EXPECT_NE(editor->gridCells[i]->HexagonEditor(), nullptr);
    }
  }
  EXPECT_GE(seen.size(), 3u) << "the layout is drawn at random";
  // With fixed seeds the draw reaches every common layout and nothing beyond them.
  seen.clear();
  for (uint64_t seed = 1; seed <= 120; ++seed) {
    engine::World::Get().Reset();
    engine::Random::Seed(seed);
    engine::LogCapture log;
    ASSERT_NE(OpenLevelEditor(), nullptr);
    for (int k = 0; k <= LevelEditor::CommonLayoutCount + 1; ++k)
      if (log.Contains("common_" + std::to_string(k))) seen.insert(k);
  }
  std::set<int> all;
  for (int k = 1; k <= LevelEditor::CommonLayoutCount; ++k) all.insert(k);
  EXPECT_EQ(seen, all);
}

TEST_F(EditorsTest, EveryCellGetsATileAndTheColoursAreSpreadEvenly) {
  struct Case {
    int cells;
    std::vector<int> counts;  // tiles per colour, sorted
  };
  const Case cases[] = {{12, {2, 2, 2, 3, 3}}, {5, {1, 1, 1, 1, 1}}, {3, {0, 0, 1, 1, 1}}, {16, {3, 3, 3, 3, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cells) + " cells");
    engine::World::Get().Reset();
    std::vector<int> layout;
    for (int k = 0; k < c.cells; ++k) layout.insert(layout.end(), {k % 4, 2 * (k / 4) + (k % 4) % 2});
    LevelEditor* editor = OpenLevelEditor(layout);
    ASSERT_EQ(editor->gridCells.size(), static_cast<size_t>(c.cells));
    std::vector<int> counts(5, 0);
    for (GridCell* cell : editor->gridCells) {
      HexagonEditor* tile = cell->HexagonEditor();
      ASSERT_NE(tile, nullptr);
      ASSERT_TRUE(tile->color >= 0 && tile->color < 5);
      ++counts[static_cast<size_t>(tile->color)];
      EXPECT_EQ(tile->meshRenderer->material, tile->colorMaterials[static_cast<size_t>(tile->color)]);
      ASSERT_TRUE(tile->rotation >= 0 && tile->rotation < 6);
      EXPECT_NEAR(tile->transform()->localEulerAngles().y, 60.0f * static_cast<float>(tile->rotation), 1e-3f);
      const glm::vec3 d = tile->transform()->position() - cell->transform()->position();
      EXPECT_NEAR(glm::length(d - glm::vec3(0.0f, 0.3f, 0.0f)), 0.0f, 1e-5f);
    }
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, c.counts);
    // The board is centred on its parent's place.
    EXPECT_NEAR(editor->gridParent->position().x, -(c.cells > 3 ? 3 : c.cells - 1) * 1.74f / 2.0f, 1e-4f);
  }
}

TEST_F(EditorsTest, RotateModeTurnsATileToRandomFacings) {
  LevelEditor* editor = OpenLevelEditor(kColumn);
  HexagonEditor* tile = TileAt(editor, 0, 2);
  std::set<int> facings;
  engine::Random::Seed(7);
  for (int k = 0; k < 60; ++k) {
    TapTile(editor, 0, 2, LevelEditor::RotateMode);
    facings.insert(tile->rotation);
    EXPECT_NEAR(tile->transform()->localEulerAngles().y, 60.0f * static_cast<float>(tile->rotation), 1e-3f);
  }
  // With a fixed seed, 60 turns reach all six facings (and only those).
  EXPECT_EQ(facings, (std::set<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_FALSE(tile->isCompleted);
  EXPECT_FALSE(fs::exists(LevelFile()));
}

// ---------------------------------------------------------------- level editor: moves and files

TEST_F(EditorsTest, MovesFollowTheFreeWayRuleAndOnlyTheClearingMoveSaves) {
  LevelEditor* editor = OpenLevelEditor(kColumn);
  for (int index : {0, 2, 4}) Face(TileAt(editor, 0, index), 0);  // all along +index
  const levels::Level start = PureLevel(editor);
  engine::LogCapture log;

  TapTile(editor, 0, 0, LevelEditor::MoveMode);  // blocked by its neighbour
  EXPECT_EQ(ErrorCount(log, "Cannot move"), 1);
  EXPECT_FALSE(TileAt(editor, 0, 0)->isCompleted);

  TapTile(editor, 0, 4, LevelEditor::MoveMode);  // at the edge
  EXPECT_TRUE(TileAt(editor, 0, 4)->isCompleted);
  EXPECT_FALSE(TileAt(editor, 0, 4)->gameObject()->activeSelf());
  TapTile(editor, 0, 0, LevelEditor::MoveMode);  // still blocked by (0,2)
  EXPECT_EQ(ErrorCount(log, "Cannot move"), 2);
  TapTile(editor, 0, 2, LevelEditor::MoveMode);
  EXPECT_TRUE(TileAt(editor, 0, 2)->isCompleted);
  EXPECT_FALSE(fs::exists(LevelFile()));
  EXPECT_FALSE(log.Contains("OK"));

  // A played-off tile takes no taps, in any mode.
  for (int mode : {LevelEditor::MoveMode, LevelEditor::RotateMode, LevelEditor::DeleteMode}) TapTile(editor, 0, 4, mode);
  ASSERT_NE(TileAt(editor, 0, 4), nullptr);
  EXPECT_EQ(TileAt(editor, 0, 4)->rotation, 0);

  TapTile(editor, 0, 0, LevelEditor::MoveMode);  // the clearing move saves the starting state
  EXPECT_EQ(log.Count("OK"), 1);
  EXPECT_EQ(ReadPositions(LevelFile()), Flatten(start));

  // Nothing reacts any more.
  TapTile(editor, 0, 0, LevelEditor::MoveMode);
  editor->AutoMove();
  EXPECT_EQ(log.Count("OK"), 1);
}

TEST_F(EditorsTest, ADeletedTileIsWrittenEmptyAndPlayedOffTilesWithTheirLook) {
  LevelEditor* editor = OpenLevelEditor(kColumn);
  for (int index : {0, 2, 4}) Face(TileAt(editor, 0, index), 0);
  Face(TileAt(editor, 0, 4), 1);  // leaves sideways
  levels::Level expected = PureLevel(editor);
  expected.cells[1].color = expected.cells[1].rotation = -1;
  engine::Ref<HexagonEditor> deleted(TileAt(editor, 0, 2));
  engine::LogCapture log;

  TapTile(editor, 0, 2, LevelEditor::DeleteMode);
  EXPECT_EQ(CellAt(editor, 0, 2)->HexagonEditor(), nullptr);
  Frame();
  EXPECT_FALSE(deleted);
  // The empty cell takes no taps in any mode.
  for (int mode : {LevelEditor::MoveMode, LevelEditor::RotateMode, LevelEditor::DeleteMode}) TapTile(editor, 0, 2, mode);
  EXPECT_TRUE(log.lines().empty());

  TapTile(editor, 0, 0, LevelEditor::MoveMode);  // over the empty cell onto (0,4)'s tile
  EXPECT_EQ(ErrorCount(log, "Cannot move"), 1);
  TapTile(editor, 0, 4, LevelEditor::MoveMode);
  TapTile(editor, 0, 0, LevelEditor::MoveMode);
  EXPECT_EQ(log.Count("OK"), 1);
  EXPECT_EQ(ReadPositions(LevelFile()), Flatten(expected));
}

TEST_F(EditorsTest, DeletingTheLastTilesDoesNotSave) {
  LevelEditor* editor = OpenLevelEditor(kColumn);
  for (int index : {0, 2, 4}) Face(TileAt(editor, 0, index), 0);
  engine::LogCapture log;
  TapTile(editor, 0, 4, LevelEditor::MoveMode);
  TapTile(editor, 0, 2, LevelEditor::DeleteMode);
  TapTile(editor, 0, 0, LevelEditor::DeleteMode);
  editor->AutoMove();
  EXPECT_EQ(ErrorCount(log, "Not found"), 1);
  EXPECT_FALSE(log.Contains("OK"));
  EXPECT_FALSE(fs::exists(LevelFile()));
}

TEST_F(EditorsTest, AutoMovePlaysTheFirstFreeTileAndReportsWhenStuck) {
  LevelEditor* editor = OpenLevelEditor(kColumn);
  Face(TileAt(editor, 0, 0), 0);  // (0,0) and (0,2) face each other
  Face(TileAt(editor, 0, 2), 3);
  Face(TileAt(editor, 0, 4), 0);
  engine::LogCapture log;
  editor->AutoMove();
  EXPECT_TRUE(TileAt(editor, 0, 4)->isCompleted);
  editor->AutoMove();
  EXPECT_EQ(ErrorCount(log, "Not found"), 1);
  TapTile(editor, 0, 2, LevelEditor::MoveMode);
  EXPECT_EQ(ErrorCount(log, "Cannot move"), 1);
  EXPECT_FALSE(TileAt(editor, 0, 0)->isCompleted);
  EXPECT_FALSE(TileAt(editor, 0, 2)->isCompleted);
  EXPECT_FALSE(fs::exists(LevelFile()));
}

// Auto-move against the pure solver on random boards: it clears exactly the boards the solver
// clears, and gets stuck on exactly the tiles the solver cannot free.
TEST_F(EditorsTest, AutoMoveClearsSolvableBoardsAndStopsWhereTheSolverDoes) {
  int solved = 0, stuck = 0;
  for (uint64_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    engine::World::Get().Reset();
    fs::remove(LevelFile());
    engine::Random::Seed(seed);
    LevelEditor* editor = OpenLevelEditor();
    // Every other board faces all its tiles down their columns, which always clears.
    if (seed % 2 == 0)
      for (GridCell* cell : editor->gridCells) Face(cell->HexagonEditor(), 3);
    const levels::Level start = PureLevel(editor);
    const levels::Solution solution = levels::Solve(start);
    engine::LogCapture log;
    int moves = 0;
    while (!log.Contains("OK") && !log.Contains("Not found") && moves <= 200) {
      editor->AutoMove();
      ++moves;
    }
    if (solution.solvable) {
      ++solved;
      EXPECT_EQ(log.Count("OK"), 1);
      EXPECT_EQ(moves, solution.tiles);
      EXPECT_EQ(ReadPositions(LevelFile()), Flatten(start));
    } else {
      ++stuck;
      EXPECT_TRUE(log.Contains("Not found"));
      EXPECT_EQ(moves, static_cast<int>(solution.taps.size()) + 1);
      std::vector<int> left;
      for (size_t i = 0; i < editor->gridCells.size(); ++i)
        if (!editor->gridCells[i]->HexagonEditor()->isCompleted) left.push_back(static_cast<int>(i));
      EXPECT_EQ(left, solution.stuck);
      EXPECT_FALSE(fs::exists(LevelFile()));
    }
  }
  EXPECT_GE(solved, 12);
  EXPECT_GE(stuck, 1) << "random facings should get some boards stuck";
}

TEST_F(EditorsTest, TheControlsReachTheEditor) {
  LevelEditor* editor = OpenLevelEditor(kColumn);
  for (int index : {0, 2, 4}) Face(TileAt(editor, 0, index), 3);
  // Choose "delete" through the dropdown: open it, then press its third row.
  engine::Input::SimulateTap(ScreenPointOfControl("TouchMode"));
  ASSERT_TRUE(editor->touchMode->expanded);
  ASSERT_EQ(editor->touchMode->options, (std::vector<std::string>{"move", "rotate", "delete", "turn"}));
  const engine::Canvas* canvas = engine::CanvasOf(editor->touchMode);
  engine::Input::SimulateTap(canvas->CanvasToScreen(editor->touchMode->OptionCanvasRect(2).center()));
  EXPECT_EQ(editor->touchMode->value, LevelEditor::DeleteMode);
  Tap(editor->camera3D, CellAt(editor, 0, 4)->transform()->position());
  EXPECT_EQ(TileAt(editor, 0, 4), nullptr);

  engine::LogCapture log;
  engine::Input::SimulateTap(ScreenPointOfControl("AutoMoveButton"));
  engine::Input::SimulateTap(ScreenPointOfControl("AutoMoveButton"));
  EXPECT_EQ(log.Count("OK"), 1);
  EXPECT_EQ(ReadPositions(LevelFile()), (std::vector<int>{0, 0, TileAt(editor, 0, 0)->color, 3, 0, 2,
                                                          TileAt(editor, 0, 2)->color, 3, 0, 4, -1, -1}));
}

TEST_F(EditorsTest, ALayoutWithoutCellsGivesAnEmptyBoardThatNeverSaves) {
  engine::LogCapture log;
  LevelEditor* editor = OpenLevelEditor({});
  EXPECT_TRUE(editor->gridCells.empty());
  EXPECT_EQ(FindInScene<HexagonEditor>(), nullptr);
  for (int mode : {LevelEditor::MoveMode, LevelEditor::RotateMode, LevelEditor::DeleteMode}) {
    editor->touchMode->SetValue(mode);
    Tap(editor->camera3D, {0.0f, 0.0f, 0.0f});
  }
  editor->AutoMove();
  Frame();
  EXPECT_EQ(ErrorCount(log, "Not found"), 1);
  EXPECT_FALSE(log.Contains("OK"));
  EXPECT_FALSE(fs::exists(LevelFile()));
}

TEST_F(EditorsTest, AFailedLevelWriteIsLoggedWithoutOK) {
  LevelEditor* editor = OpenLevelEditor({0, 0});
  Face(TileAt(editor, 0, 0), 2);
  engine::Resources::SetContentRoot((fs::path(tempDir) / "no-such-folder").string());
  engine::LogCapture log;
  TapTile(editor, 0, 0, LevelEditor::MoveMode);
  EXPECT_TRUE(TileAt(editor, 0, 0)->isCompleted);
  EXPECT_FALSE(log.Contains("OK"));
  EXPECT_TRUE(log.ContainsPrefix("Save error: "));
}

// ---------------------------------------------------------------- drag-paint, keys, undo

TEST_F(EditorsTest, ADragPaintsEveryCellItCrossesWithTheStateThePressedCellTook) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> before;  // selected first, by taps
    std::vector<std::pair<int, int>> via;     // the pointer's way over candidate cells
    int steps;                                // moves per leg
    std::vector<std::pair<int, int>> after;
  };
  const Case cases[] = {
      {"up a column in small moves", {}, {{2, 3}, {2, 7}}, 40, {{2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}}},
      // One move event over four cells: the cells in between are crossed all the same.
      {"up a column in one jump", {}, {{4, 1}, {4, 5}}, 1, {{4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}}},
      {"from a selected cell it unpaints", {{2, 3}, {2, 5}, {6, 0}}, {{2, 3}, {2, 6}}, 12, {{6, 0}}},
      {"there and back again", {}, {{1, 2}, {1, 4}, {1, 3}}, 10, {{1, 2}, {1, 3}, {1, 4}}},
      // Down one column, then along the top row of the next: (3,10) and (4,10) meet there.
      {"round a corner", {{3, 8}}, {{3, 8}, {3, 10}, {4, 10}}, 20, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::World::Get().Reset();
    GridEditor* editor = OpenGridEditor();
    for (auto [col, i] : c.before) TapCandidate(editor, col, i);
    std::vector<glm::vec3> way;
    for (auto [col, i] : c.via) way.push_back(CandidateCell(editor, col, i)->transform()->position());
    Drag(editor->camera3D, way, c.steps);
    EXPECT_EQ(Selected(editor), (std::set<std::pair<int, int>>(c.after.begin(), c.after.end())));
  }
}

TEST_F(EditorsTest, AWiggleInsideOneCellIsStillAPlainClick) {
  GridEditor* editor = OpenGridEditor();
  const glm::vec3 p = CandidateCell(editor, 5, 5)->transform()->position();
  // Within the cell: 0.4 units either way of its centre (the cells' colliders are 1.6 wide).
  Drag(editor->camera3D, {p, p + glm::vec3(0.4f, 0.0f, 0.3f), p + glm::vec3(-0.3f, 0.0f, -0.4f)}, 5);
  EXPECT_EQ(Selected(editor), (std::set<std::pair<int, int>>{{5, 5}}));
  Drag(editor->camera3D, {p, p + glm::vec3(0.3f, 0.0f, 0.0f)}, 3);
  EXPECT_TRUE(Selected(editor).empty());
}

// A press on the grid let go over a button ends there: a later release on the grid (of a press
// that began on the button) is a plain click, not the end of a drag from the old press.
TEST_F(EditorsTest, APressLetGoOverAButtonLeavesNoDragBehind) {
  GridEditor* editor = OpenGridEditor();
  auto screen = [editor](int c, int i) {
    return glm::vec2(editor->camera3D->WorldToScreenPoint(CandidateCell(editor, c, i)->transform()->position()));
  };
  const glm::vec2 button = ScreenPointOfControl("SaveButton");
  engine::Input::SimulatePointerDown(screen(2, 2));
  engine::Input::SimulatePointerUp(button);
  engine::Input::SimulatePointerDown(button);
  engine::Input::SimulatePointerUp(screen(2, 6));
  EXPECT_EQ(Selected(editor), (std::set<std::pair<int, int>>{{2, 6}}));
  EXPECT_FALSE(fs::exists(LayoutFile())) << "neither was a click on the button";
}

TEST_F(EditorsTest, CtrlZTakesBackTapsDragsAndClearsOneChangeAtATime) {
  GridEditor* editor = OpenGridEditor();
  using Cells = std::set<std::pair<int, int>>;
  TapCandidate(editor, 0, 0);
  Drag(editor->camera3D, {CandidateCell(editor, 3, 2)->transform()->position(), CandidateCell(editor, 3, 5)->transform()->position()}, 20);
  const Cells painted{{0, 0}, {3, 2}, {3, 3}, {3, 4}, {3, 5}};
  ASSERT_EQ(Selected(editor), painted);
  Key('c');
  EXPECT_TRUE(Selected(editor).empty());
  Key('c');  // nothing left to clear: no change to take back
  Key('z');  // without Ctrl: nothing
  EXPECT_TRUE(Selected(editor).empty());

  Key('z', true);
  EXPECT_EQ(Selected(editor), painted);
  Key('z', true, /*repeat=*/true);  // held down it goes on: the whole drag at once
  EXPECT_EQ(Selected(editor), (Cells{{0, 0}}));
  Key('z', true);
  EXPECT_TRUE(Selected(editor).empty());
  EXPECT_TRUE(Strip().empty());
  Key('z', true);
  EXPECT_TRUE(Selected(editor).empty());
  EXPECT_EQ(Strip(), (std::vector<std::pair<std::string, bool>>{{"Nothing to undo", false}}));
  EXPECT_FALSE(fs::exists(LayoutFile())) << "undo never writes";
}

TEST_F(EditorsTest, SSavesAndShowsThePathAndLGoesOnToTheLevelEditor) {
  GridEditor* editor = OpenGridEditor();
  for (auto [c, i] : std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {2, 0}}) TapCandidate(editor, c, i);
  engine::LogCapture log;
  Key('s');
  Key('s', false, /*repeat=*/true);  // a held key saves once
  EXPECT_EQ(ReadPositions(LayoutFile()), (std::vector<int>{0, 1, 0, 3, 1, 0}));
  // The log keeps its one line; the path is the screen's note under it.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text, "OK");
  EXPECT_EQ(log.lines()[0].level, engine::LogLevel::Info);
  EXPECT_EQ(Strip(), (std::vector<std::pair<std::string, bool>>{{"OK", false}, {"Saved to " + LayoutFile().string(), false}}));
  EXPECT_EQ(engine::World::Get().activeScene()->name(), kGridEditorSceneName);

  TapCandidate(editor, 2, 0);
  Key('l');
  Frame();
  Frame();
  EXPECT_EQ(engine::World::Get().activeScene()->name(), kLevelEditorSceneName);
  LevelEditor* level = FindInScene<LevelEditor>();
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->gridCells.size(), 2u);
  EXPECT_EQ(ReadPositions(LayoutFile()), (std::vector<int>{0, 0, 0, 2}));
}

// ---------------------------------------------------------------- the message strip

TEST_F(EditorsTest, TheStripShowsTheNewestThreeLinesForTwoSecondsErrorsInTheWarningColour) {
  LevelEditor* editor = OpenLevelEditor(kColumn);
  for (int index : {0, 2, 4}) Face(TileAt(editor, 0, index), 0);
  using Rows = std::vector<std::pair<std::string, bool>>;
  TapTile(editor, 0, 0, LevelEditor::MoveMode);  // blocked
  EXPECT_EQ(Strip(), (Rows{{"Cannot move", true}}));
  engine::Log::Info("a line of another part");  // every line logged while the editor runs
  TapTile(editor, 0, 2, LevelEditor::MoveMode);
  EXPECT_EQ(Strip(), (Rows{{"Cannot move", true}, {"a line of another part", false}, {"Cannot move", true}}));
  RunSeconds(1.0f);
  engine::Log::Error("fourth");
  EXPECT_EQ(Strip(), (Rows{{"fourth", true}, {"Cannot move", true}, {"a line of another part", false}}));
  RunSeconds(0.8f);  // the first three are 1.8 s old: still there, fading
  EXPECT_EQ(Strip().size(), 3u);
  EditorMessages* strip = FindInScene<EditorMessages>();
  EXPECT_LT(strip->rows[2]->color.a, 1.0f);
  EXPECT_GT(strip->rows[2]->color.a, 0.0f);
  EXPECT_FLOAT_EQ(strip->rows[0]->color.a, 1.0f);
  RunSeconds(0.3f);
  EXPECT_EQ(Strip(), (Rows{{"fourth", true}}));
  RunSeconds(1.0f);
  EXPECT_TRUE(Strip().empty());
  // Once the scene is gone the strip hears nothing more.
  Open(kGridEditorSceneName);
  EXPECT_TRUE(Strip().empty());
}

TEST_F(EditorsTest, ALongLineIsCutInTheMiddleToTheLongestFormThatFits) {
  auto fitsIn = [](size_t n) { return [n](const std::string& t) { return t.size() <= n; }; };
  const std::string path = "/home/designer/hexodus/content/Resources/Levels/temp.json";  // 57 bytes
  EXPECT_EQ(EditorMessages::ElideMiddle(path, fitsIn(57)), path);
  // 20 bytes: the ellipsis takes 3, so 17 characters stay, 9 of them at the end.
  EXPECT_EQ(EditorMessages::ElideMiddle(path, fitsIn(20)), "/home/de\xE2\x80\xA6temp.json");
  // A cut never splits a character: each of these takes two bytes.
  const std::string wide = "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC";  // äöüäöü
  EXPECT_EQ(EditorMessages::ElideMiddle(wide, fitsIn(8)), "\xC3\xA4\xE2\x80\xA6\xC3\xBC");
}

// ---------------------------------------------------------------- level editor: readout and keys

TEST_F(EditorsTest, TheReadoutFollowsEveryTapAutoMoveAndDelete) {
  LevelEditor* editor = OpenLevelEditor(kColumn);
  struct Expect {
    std::string text;
    bool warning;
  };
  auto check = [editor](const Expect& e) {
    EXPECT_EQ(editor->readout->text, e.text);
    EXPECT_EQ(editor->readout->color.r > 0.5f && editor->readout->color.g < 0.3f, e.warning) << e.text;
  };
  // (0,0) and (0,2) face each other; (0,4) faces off the board.
  Face(TileAt(editor, 0, 0), 0);
  Face(TileAt(editor, 0, 2), 3);
  Face(TileAt(editor, 0, 4), 0);
  editor->RefreshReadout();  // the facings were set by hand
  check({"3 tiles \u00b7 cannot be cleared \u00b7 depth 1 \u00b7 1 free", true});
  Key('a');
  check({"2 tiles \u00b7 cannot be cleared \u00b7 depth 0 \u00b7 0 free", true});
  Key('a');  // "Not found": the readout stays
  check({"2 tiles \u00b7 cannot be cleared \u00b7 depth 0 \u00b7 0 free", true});
  Key('3');
  EXPECT_EQ(editor->touchMode->value, LevelEditor::DeleteMode);
  TapTile(editor, 0, 2, LevelEditor::DeleteMode);
  check({"1 tile \u00b7 can be cleared \u00b7 depth 1 \u00b7 1 free", false});
  engine::LogCapture log;
  TapTile(editor, 0, 0, LevelEditor::MoveMode);
  check({"No tiles on the board", false});
  EXPECT_EQ(log.Count("OK"), 1);
  EXPECT_EQ(Strip(), (std::vector<std::pair<std::string, bool>>{{"OK", false}, {"Saved to " + LevelFile().string(), false},
                                                                 {"Not found", true}}));
}

TEST_F(EditorsTest, TheReadoutFollowsARotation) {
  // (0,0) faces (0,2). (0,2) leaves every way but towards (0,0), which locks both.
  LevelEditor* editor = OpenLevelEditor({0, 0, 0, 2});
  Face(TileAt(editor, 0, 0), 0);
  Face(TileAt(editor, 0, 2), 0);
  editor->RefreshReadout();
  Key('r');
  ASSERT_EQ(editor->touchMode->value, LevelEditor::RotateMode);
  std::set<int> seen;
  for (int k = 0; k < 60 && seen.size() < 6; ++k) {
    Tap(editor->camera3D, CellAt(editor, 0, 2)->transform()->position());
    const int r = TileAt(editor, 0, 2)->rotation;
    seen.insert(r);
    EXPECT_EQ(editor->readout->text, r == 3 ? "2 tiles \u00b7 cannot be cleared \u00b7 depth 0 \u00b7 0 free"
                                            : "2 tiles \u00b7 can be cleared \u00b7 depth 2 \u00b7 1 free")
        << "rotation " << r;
  }
  EXPECT_TRUE(seen.count(3)) << "60 random turns never faced (0,0)";
}

TEST_F(EditorsTest, KeysChooseTheModeRunAutoMoveAndStartANewBoard) {
  LevelEditor* editor = OpenLevelEditor(kColumn);
  struct Case {
    int key;
    bool ctrl;
    int mode;
  };
  const Case cases[] = {{'2', false, 1}, {'1', false, 0}, {'d', false, 2}, {'m', false, 0}, {'r', false, 1},
                        {'3', false, 2}, {'1', true, 2},  {'x', false, 2}, {'m', false, 0}};
  for (const Case& c : cases) {
    Key(c.key, c.ctrl);
    EXPECT_EQ(editor->touchMode->value, c.mode) << static_cast<char>(c.key) << (c.ctrl ? " with Ctrl" : "");
  }
  // A key closes an open list.
  engine::Input::SimulateTap(ScreenPointOfControl("TouchMode"));
  ASSERT_TRUE(editor->touchMode->expanded);
  Key('2');
  EXPECT_FALSE(editor->touchMode->expanded);
  EXPECT_EQ(editor->touchMode->value, LevelEditor::RotateMode);

  for (int index : {0, 2, 4}) Face(TileAt(editor, 0, index), 3);  // all down their column
  Key('a');
  EXPECT_TRUE(TileAt(editor, 0, 0)->isCompleted);
  Key('a', false, /*repeat=*/true);  // held down, auto-move goes on
  EXPECT_TRUE(TileAt(editor, 0, 2)->isCompleted);

  engine::Ref<LevelEditor> old(editor);
  Key('n');
  Key('n', false, /*repeat=*/true);
  Frame();
  Frame();
  EXPECT_FALSE(old);
  LevelEditor* fresh = FindInScene<LevelEditor>();
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(fresh->gridCells.size(), 3u) << "the same layout";
  for (GridCell* cell : fresh->gridCells) EXPECT_FALSE(cell->HexagonEditor()->isCompleted);
  EXPECT_EQ(fresh->touchMode->value, LevelEditor::MoveMode);
}

// ---------------------------------------------------------------- opening, names, saving

TEST_F(EditorsTest, AnOpenedLayoutRoundTripsAndAFileIsReplacedOnlyOnASecondSave) {
  // A ring of common_22 under a name of its own: it opens centred and saves back unchanged.
  const fs::path ring = content / "Resources" / "GridLayouts" / "ring.json";
  fs::copy_file(content / "Resources" / "GridLayouts" / "common_22.json", ring);
  const std::vector<int> original = ReadPositions(ring);
  const std::string before = scratch_file::Read(ring);
  EditorFiles::openLayoutFile = ring.string();
  GridEditor* editor = OpenGridEditor();
  EXPECT_EQ(Selected(editor).size(), original.size() / 2);
  EXPECT_EQ(editor->nameField->name(), "ring");

  using Rows = std::vector<std::pair<std::string, bool>>;
  Key('s');
  EXPECT_EQ(scratch_file::Read(ring), before) << "an existing file is not replaced at the first save";
  EXPECT_EQ(Strip().front(), (std::pair<std::string, bool>{"ring.json exists: save again to replace it", true}));
  fs::remove(ring);  // written back from the editor's own selection only
  fs::copy_file(content / "Resources" / "GridLayouts" / "common_22.json", ring);
  Key('s');
  EXPECT_EQ(ReadPositions(ring), original);
  EXPECT_EQ(Strip(), (Rows{{"OK", false}, {"Replaced " + ring.string(), false},
                           {"ring.json exists: save again to replace it", true}}));

  // Written by this run: the next save replaces it at once.
  TapCandidate(editor, 0, 0);
  Key('s');
  EXPECT_EQ(ReadPositions(ring).size(), original.size() + 2);

  // Typing a name: the letters are the field's (no save, no clear), Enter keeps it.
  Key('\t');
  for (int i = 0; i < 4; ++i) Key('\b');
  for (int k : {'s', 'c', '-', '2'}) Key(k);
  Key('-', false);
  EXPECT_TRUE(editor->nameField->editing());
  Key('\r');
  EXPECT_EQ(editor->nameField->name(), "sc-2-");
  EXPECT_FALSE(fs::exists(content / "Resources" / "GridLayouts" / "sc-2-.json"));
  EXPECT_FALSE(Selected(editor).empty()) << "C typed into the name cleared nothing";
  Key('s');
  EXPECT_EQ(ReadPositions(content / "Resources" / "GridLayouts" / "sc-2-.json").size(), original.size() + 2);
  // Escape goes back to the name before; an emptied name is not taken.
  Key('\t');
  Key('x');
  Key(27);
  EXPECT_EQ(editor->nameField->name(), "sc-2-");
  Key('\t');
  for (int i = 0; i < 10; ++i) Key('\b');
  Key('\r');
  EXPECT_EQ(editor->nameField->name(), "sc-2-");
}

TEST_F(EditorsTest, ALayoutThatDoesNotFitTheGridOpensNothing) {
  // Ten columns side by side cannot stand on nine.
  const fs::path wide = content / "Resources" / "GridLayouts" / "wide.json";
  std::vector<int> p;
  for (int c = 0; c < 10; ++c) p.insert(p.end(), {c, c % 2});
  scratch_file::Write(wide, LevelJson(p));
  engine::LogCapture log;
  EditorFiles::openLayoutFile = wide.string();
  GridEditor* editor = OpenGridEditor();
  EXPECT_TRUE(Selected(editor).empty());
  EXPECT_EQ(ErrorCount(log, "Cannot open layout " + wide.string() + ": it does not fit the 9 x 11 grid"), 1);
}

TEST_F(EditorsTest, AnOpenedLevelStartsAsItsFileSaysAndSavesBackUnderItsName) {
  // (0,0) faces up into (0,2), which faces off the board; (0,4) is empty.
  const fs::path file = content / "Resources" / "Levels" / "seven.json";
  const std::vector<int> level{0, 0, 2, 0, 0, 2, 4, 1, 0, 4, -1, -1};
  scratch_file::Write(file, LevelJson(level));
  EditorFiles::openLevelFile = file.string();
  LevelEditor* editor = OpenLevelEditor();
  ASSERT_EQ(editor->gridCells.size(), 3u);
  EXPECT_EQ(Flatten(PureLevel(editor)), level);
  EXPECT_EQ(editor->nameField->name(), "seven");

  Key('a');
  Key('a');  // cleared: the file exists, so this save only asks
  EXPECT_EQ(Strip().front(), (std::pair<std::string, bool>{"seven.json exists: save again to replace it", true}));
  fs::remove(file);
  scratch_file::Write(file, "{\"positions\": []}");
  Key('s');
  EXPECT_EQ(ReadPositions(file), level);

  // A new board keeps the opened level's cells, with tiles of its own.
  Key('n');
  Frame();
  Frame();
  LevelEditor* fresh = FindInScene<LevelEditor>();
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(fresh->gridCells.size(), 3u);
  for (GridCell* cell : fresh->gridCells) EXPECT_NE(cell->HexagonEditor(), nullptr);
}

TEST_F(EditorsTest, TheSaveKeySavesTheStartingStateOnlyWhileTheBoardCanBeCleared) {
  LevelEditor* editor = OpenLevelEditor(kColumn);
  Face(TileAt(editor, 0, 0), 0);  // faces (0,2)...
  Face(TileAt(editor, 0, 2), 3);  // ...which faces back: neither can ever leave
  Face(TileAt(editor, 0, 4), 0);
  Key('s');
  EXPECT_FALSE(fs::exists(LevelFile()));
  EXPECT_EQ(Strip().front(), (std::pair<std::string, bool>{"Not saved: this board cannot be cleared", true}));

  Face(TileAt(editor, 0, 2), 0);  // now a chain out of the top
  Key('a');                       // (0,4) leaves first; the file keeps it all the same
  engine::LogCapture log;
  Key('s');
  EXPECT_EQ(log.Count("OK"), 1);
  const std::vector<int> saved = ReadPositions(LevelFile());
  EXPECT_EQ(saved, (std::vector<int>{0, 0, TileAt(editor, 0, 0)->color, 0, 0, 2, TileAt(editor, 0, 2)->color, 0, 0, 4,
                                     TileAt(editor, 0, 4)->color, 0}));
  levels::Level level;
  std::string error;
  ASSERT_TRUE(levels::LevelFromPositions(saved, &level, &error)) << error;
  EXPECT_TRUE(levels::Solve(level).solvable);
}

TEST_F(EditorsTest, TurnStepsToTheNextFacingAndUndoTakesBackMovesTurnsAndDeletes) {
  LevelEditor* editor = OpenLevelEditor(kColumn);
  HexagonEditor* top = TileAt(editor, 0, 4);
  Face(top, 4);
  Key('t');
  ASSERT_EQ(editor->touchMode->value, LevelEditor::TurnMode);
  for (int expected : {5, 0, 1}) {
    Tap(editor->camera3D, CellAt(editor, 0, 4)->transform()->position());
    EXPECT_EQ(top->rotation, expected);
    EXPECT_FLOAT_EQ(top->transform()->localEulerAngles().y, static_cast<float>(60 * expected));
  }
  Key('z', true);
  EXPECT_EQ(top->rotation, 0);

  // Delete (0,2), then take it back: the same colour and facing on the same cell.
  const int colour = TileAt(editor, 0, 2)->color, facing = TileAt(editor, 0, 2)->rotation;
  TapTile(editor, 0, 2, LevelEditor::DeleteMode);
  Frame();
  EXPECT_EQ(TileAt(editor, 0, 2), nullptr);
  Key('z', true);
  ASSERT_NE(TileAt(editor, 0, 2), nullptr);
  EXPECT_EQ(TileAt(editor, 0, 2)->color, colour);
  EXPECT_EQ(TileAt(editor, 0, 2)->rotation, facing);
  EXPECT_EQ(TileAt(editor, 0, 2)->transform()->position(),
            CellAt(editor, 0, 2)->transform()->position() + glm::vec3(0.0f, Constants::TileLift, 0.0f));

  // A played-off tile comes back onto the board.
  Face(top, 0);
  TapTile(editor, 0, 4, LevelEditor::MoveMode);
  ASSERT_TRUE(top->isCompleted);
  Key('z', true);
  EXPECT_FALSE(top->isCompleted);
  EXPECT_TRUE(top->gameObject()->activeSelf());
  Key('z', true);  // the turns before it
  Key('z', true);
  Key('z', true);
  EXPECT_EQ(top->rotation, 4);
  Key('z', true);
  EXPECT_EQ(Strip().front(), (std::pair<std::string, bool>{"Nothing to undo", false}));
}

TEST_F(EditorsTest, AClickAnywhereOnACellsFaceFlipsThatCellAndTheGapsFlipNone) {
  struct Case {
    const char* what;
    glm::vec3 offset;  // from the centre of candidate (4, 5)
    std::set<std::pair<int, int>> selected;
  };
  // The face is a hexagon with corners 1.1 along x and flat sides 0.95 along z.
  const Case cases[] = {
      {"centre", {0.0f, 0.0f, 0.0f}, {{4, 5}}},
      {"near the corner", {1.0f, 0.0f, 0.0f}, {{4, 5}}},
      {"near the flat side", {0.0f, 0.0f, -0.9f}, {{4, 5}}},
      {"along the slanted side", {0.6f, 0.0f, 0.75f}, {{4, 5}}},
      {"on the neighbour above", {0.0f, 0.0f, 1.2f}, {{4, 6}}},
      {"in the seam beside the corner", {0.87f, 0.0f, 0.5f}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::World::Get().Reset();
    GridEditor* editor = OpenGridEditor();
    Tap(editor->camera3D, CandidateCell(editor, 4, 5)->transform()->position() + c.offset);
    EXPECT_EQ(Selected(editor), c.selected);
  }
}

TEST_F(EditorsTest, TheSaveLineStaysItsTwoSecondsWhateverIsLoggedAfterIt) {
  LevelEditor* editor = OpenLevelEditor(kColumn);
  for (int index : {0, 2, 4}) Face(TileAt(editor, 0, index), 0);
  for (int k = 0; k < 3; ++k) Key('a');  // the third clears the board and saves
  for (int k = 0; k < 4; ++k) Key('a');  // "Not found", again and again
  engine::Log::Info("a line of another part");  // a fourth line: the oldest unkept one goes
  const std::string saved = "Saved to " + LevelFile().string();
  auto onStrip = [&] {
    for (const auto& row : Strip())
      if (row.first == saved) return true;
    return false;
  };
  EXPECT_TRUE(onStrip());
  EXPECT_EQ(Strip(), (std::vector<std::pair<std::string, bool>>{
                         {"a line of another part", false}, {"Not found", true}, {saved, false}}));
  RunSeconds(1.8f);
  EXPECT_TRUE(onStrip());
  RunSeconds(0.3f);
  EXPECT_FALSE(onStrip());
}
