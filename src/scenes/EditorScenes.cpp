#include "scenes/EditorScenes.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Scripts/editors/EditorMessages.h"
#include "Scripts/editors/EditorNameField.h"
#include "Scripts/editors/GridEditor.h"
#include "Scripts/editors/GridEditorCell.h"
#include "Scripts/editors/HexagonEditor.h"
#include "Scripts/editors/LevelEditor.h"
#include "Scripts/screens/MultiScreenManager.h"
#include "engine/physics.h"
#include "engine/ui.h"
#include "scenes/GameScene.h"
#include "scenes/PopupsContent.h"

using engine::GameObject;
using engine::Scene;
using engine::Transform;

namespace {

using namespace ui_kit;

// The candidate grid spans 13.92 x 21 units; with the cells' rims it needs about 16 x 23.
// Half a view height of 16 leaves room above and below the grid for the controls on a
// 9:16 screen, and half a view width of 9.
constexpr float kCameraSize = 16.0f;
constexpr float kCameraHeight = 40.0f;
constexpr float kCellRadius = 1.1f;
constexpr float kCellPlateHeight = 0.38f;
constexpr float kCellPlateTop = 0.28f;
constexpr float kTileRadius = 0.92f;
constexpr float kTileHeight = 0.45f;
// The two controls along the bottom, side by side; captions leave room at the round ends.
// Low enough that the level editor's four modes open in the room below the board.
const glm::vec2 kControlSize{420.0f, 100.0f};
constexpr float kControlX = 240.0f;
constexpr float kControlY = 40.0f;
constexpr int kControlFont = 52;
// Between the title and the top of the grid: lines of key help, the level editor's readout,
// then the message strip; the mode list opens upwards from the bottom, so nothing it covers
// is read while choosing. The name field sits between the board and the controls. Rows
// stretch across the canvas less a margin, so wide windows give long lines room.
constexpr float kSideMargin = 40.0f;
constexpr float kHelpY = 112.0f;  // from the top
constexpr float kHelpHeight = 36.0f;
constexpr int kHelpFont = 26;
constexpr float kMessagesY = 150.0f;  // from the top, below the one help line of the grid editor
constexpr float kMessageRowHeight = 38.0f;
constexpr int kMessageFont = 30;
constexpr float kReadoutY = 188.0f;  // from the top, below the level editor's two help lines
constexpr float kReadoutHeight = 44.0f;
constexpr int kReadoutFont = 32;
constexpr float kLevelMessagesY = 234.0f;  // from the top, below the readout
constexpr float kNameY = 160.0f;           // from the bottom, above the controls
const glm::vec2 kNameSize{860.0f, 60.0f};
constexpr int kNameFont = 30;
const engine::Color kHelpInk{0.30f, 0.36f, 0.50f, 1.0f};
const engine::Color kWarning{0.78f, 0.12f, 0.16f, 1.0f};
constexpr const char* kGridEditorHelp =
    "Drag to paint \u00b7 S save \u00b7 L level editor \u00b7 C clear \u00b7 Ctrl+Z undo \u00b7 Tab name";
constexpr const char* kLevelEditorHelp =
    "1/M move \u00b7 2/R rotate \u00b7 3/D delete \u00b7 4/T turn \u00b7 A auto move \u00b7 N new board";
constexpr const char* kLevelEditorSaveHelp =
    "Saved when the board is cleared \u00b7 S saves now if it can be \u00b7 Ctrl+Z undo";
// Covers a cell and stays clear of the neighbours' centres, 2 units away.
const glm::vec3 kCellColliderSize{1.6f, 0.2f, 1.6f};

struct EditorLook {
  engine::MeshRef plate = engine::HexPrismMesh(kCellRadius, kCellPlateHeight, 0.06f);
  engine::MeshRef tile = engine::HexTileMesh(kTileRadius, kTileHeight);
  engine::MaterialRef normal = engine::MakeMaterial("EditorCellNormal", {0.86f, 0.88f, 0.93f, 1.0f});
  engine::MaterialRef selected = engine::MakeMaterial("EditorCellSelected", {0.16f, 0.75f, 0.69f, 1.0f});
  std::vector<engine::MaterialRef> tileColours = game_look::TileMaterials();
};
const EditorLook& Look() {
  static const EditorLook* look = new EditorLook();
  return *look;
}

// Straight down onto the board, screen up along +z: the layout reads as the files store it.
engine::Camera* MakeTopCamera(Scene& s) {
  GameObject* go = s.CreateGameObject("Camera3D");
  go->transform()->set_localPosition({0.0f, kCameraHeight, 0.0f});
  go->transform()->set_localEulerAngles({90.0f, 0.0f, 0.0f});
  auto* cam = go->AddComponent<engine::Camera>();
  cam->orthographic = true;
  cam->orthographicSize = kCameraSize;
  cam->nearClipPlane = 0.3f;
  cam->farClipPlane = 100.0f;
  cam->backgroundColor = {0.80f, 0.90f, 1.00f, 1.0f};
  return cam;
}

void MakeLight(Scene& s) {
  GameObject* light = s.CreateGameObject("Light");
  light->transform()->set_localEulerAngles({55.0f, -35.0f, 0.0f});
  light->AddComponent<engine::DirectionalLight>();
}

// Narrower screens than 9:16 (9:19.5, 9:20 phones) widen the view so no column of the grid
// falls off the sides; wider ones keep the 9:16 framing, which leaves room for the controls.
void FitViewToScreen(Scene& s, engine::Camera* camera, Transform* canvas) {
  auto* fitter = s.CreateGameObject("MultiScreenManager")->AddComponent<MultiScreenManager>();
  fitter->canvasScaler = canvas->gameObject()->GetComponent<engine::CanvasScaler>();
  fitter->targetCamera = camera;
  fitter->maxScale = 1.0f;
}

// The mode list of the level editor: a paper box with the kit's darker edge below it.
engine::Dropdown* MakeModeList(Scene& s, Transform* canvas, glm::vec2 size, glm::vec2 position) {
  engine::Image* edge = MakeShape(s, "TouchModeEdge", canvas, engine::ImageShape::RoundedRect, palette::PaperShade,
                                  size, position + glm::vec2(0.0f, -12.0f), Bottom);
  edge->cornerRadius = 32.0f;
  engine::RectTransform* box = MakeRect(s, "TouchMode", canvas, size, position, Bottom);
  auto* face = box->gameObject()->AddComponent<engine::Image>();
  face->shape = engine::ImageShape::RoundedRect;
  face->cornerRadius = 32.0f;
  face->color = palette::Paper;
  auto* dropdown = box->gameObject()->AddComponent<engine::Dropdown>();
  dropdown->textColor = palette::Ink;
  dropdown->fontSize = 50;
  return dropdown;
}

// The canvas with its input surface first, so the controls drawn above it take their own taps.
Transform* MakeEditorCanvas(Scene& s, const char* title, std::function<void()> onPointerUp) {
  GameObject* canvas = MakeCanvas(s, "Canvas", 0);
  GameObject* area = s.CreateGameObject("InputArea", canvas->transform());
  area->AddComponent<engine::RectTransform>()->SetFill();
  area->AddComponent<engine::PointerUpArea>()->onPointerUp = std::move(onPointerUp);
  MakeLabel(s, "Title", canvas->transform(), title, 56, palette::Ink, {900.0f, 90.0f}, {0.0f, -20.0f}, Top);
  return canvas->transform();
}

// A one-line label stretched across the canvas, `y` from the top or the bottom edge.
engine::Text* MakeRow(Scene& s, const char* name, Transform* canvas, const std::string& text, int font,
                      engine::Color color, float height, float y, bool fromTop) {
  const Anchor anchor = fromTop ? Anchor{{0.0f, 1.0f}, {1.0f, 1.0f}, {0.5f, 1.0f}}
                                : Anchor{{0.0f, 0.0f}, {1.0f, 0.0f}, {0.5f, 0.0f}};
  engine::Text* label = MakeLabel(s, name, canvas, text, font, color, {-2.0f * kSideMargin, height},
                                  {0.0f, fromTop ? -y : y}, anchor);
  return label;
}

void MakeHelp(Scene& s, Transform* canvas, const char* text, const char* name = "KeyHelp", float y = kHelpY) {
  MakeRow(s, name, canvas, text, kHelpFont, kHelpInk, kHelpHeight, y, true)->bold = false;
}

EditorMessages* MakeMessageStrip(Scene& s, Transform* canvas, float top = kMessagesY) {
  auto* strip = canvas->gameObject()->AddComponent<EditorMessages>();
  for (size_t i = 0; i < EditorMessages::MaxMessages; ++i)
    strip->rows.push_back(MakeRow(s, ("Message" + std::to_string(i + 1)).c_str(), canvas, "", kMessageFont,
                                  palette::Ink, kMessageRowHeight,
                                  top + static_cast<float>(i) * kMessageRowHeight, true));
  strip->fontSize = kMessageFont;
  strip->infoColor = palette::Ink;
  strip->errorColor = kWarning;
  return strip;
}

// The name a save goes under: a paper field above the controls; a click on it starts typing.
EditorNameField* MakeNameField(Scene& s, Transform* canvas) {
  engine::Image* face = MakeShape(s, "NameField", canvas, engine::ImageShape::RoundedRect, palette::Paper, kNameSize,
                                  {0.0f, kNameY}, Bottom, true);
  face->cornerRadius = 24.0f;
  auto* field = face->gameObject()->AddComponent<EditorNameField>();
  field->label = MakeLabel(s, "NameLabel", face->transform(), "", kNameFont, palette::Ink,
                           kNameSize - glm::vec2(40.0f, 0.0f), {0.0f, 0.0f});
  field->label->bold = false;
  engine::Ref<EditorNameField> ref(field);
  face->gameObject()->AddComponent<engine::Button>()->onClick = [ref] {
    if (EditorNameField* f = ref.get()) f->BeginEdit();
  };
  return field;
}

engine::Prefab<GridEditorCell> GridEditorCellTemplate() {
  return engine::Prefab<GridEditorCell>([](Scene& s, Transform* parent) -> GridEditorCell* {
    GameObject* go = s.CreateGameObject("GridEditorCell", parent);
    go->AddComponent<engine::BoxCollider>()->size = kCellColliderSize;
    GameObject* plate = s.CreateGameObject("Plate", go->transform());
    plate->transform()->set_localPosition({0.0f, kCellPlateTop - kCellPlateHeight, 0.0f});
    auto* mr = plate->AddComponent<engine::MeshRenderer>();
    mr->mesh = Look().plate;
    mr->material = Look().normal;
    auto* cell = go->AddComponent<GridEditorCell>();
    cell->meshRenderer = mr;
    cell->normalMaterial = Look().normal;
    cell->selectedMaterial = Look().selected;
    return cell;
  });
}

// Like the game's tile, without a collider the tap ray or the probes could take for a cell.
engine::Prefab<HexagonEditor> HexagonEditorTemplate() {
  return engine::Prefab<HexagonEditor>([](Scene& s, Transform* parent) -> HexagonEditor* {
    GameObject* go = s.CreateGameObject("HexagonEditor", parent);
    auto* mr = go->AddComponent<engine::MeshRenderer>();
    mr->mesh = Look().tile;
    mr->castShadows = true;
    auto* tile = go->AddComponent<HexagonEditor>();
    tile->meshRenderer = mr;
    tile->colorMaterials = Look().tileColours;
    return tile;
  });
}

}  // namespace

void BuildGridEditorScene(Scene& s) {
  GameObject* editorGo = s.CreateGameObject("GridEditor");
  auto* editor = editorGo->AddComponent<GridEditor>();
  editor->gridParent = s.CreateGameObject("Grid")->transform();
  editor->gridEditorCellPrefab = GridEditorCellTemplate();
  editor->faceRadius = kCellRadius;
  editor->faceHeight = kCellPlateTop;
  editor->camera3D = MakeTopCamera(s);
  MakeLight(s);

  engine::Ref<GridEditor> ref(editor);
  Transform* canvas = MakeEditorCanvas(s, "Grid layout", [ref] {
    if (GridEditor* e = ref.get()) e->OnPointerUp();
  });
  if (auto* area = canvas->GetComponentInChildren<engine::PointerUpArea>()) {
    area->onPointerDown = [ref] {
      if (GridEditor* e = ref.get()) e->OnPointerDown();
    };
    area->onPointerDrag = [ref] {
      if (GridEditor* e = ref.get()) e->OnPointerDrag();
    };
  }
  editorGo->AddComponent<engine::KeyBinding>()->onKeyDown = [ref](const engine::KeyPress& key) {
    if (GridEditor* e = ref.get()) e->OnKeyDown(key);
  };
  MakeHelp(s, canvas, kGridEditorHelp);
  editor->messages = MakeMessageStrip(s, canvas);
  editor->nameField = MakeNameField(s, canvas);
  MakeButton(s, "SaveButton", canvas, "Save", kControlSize, {-kControlX, kControlY}, palette::Teal,
             palette::TealShade, [ref] {
               if (GridEditor* e = ref.get()) e->Save();
             }, Bottom, kControlFont);
  MakeButton(s, "LevelEditorButton", canvas, "level editor", kControlSize, {kControlX, kControlY}, palette::Violet,
             palette::VioletShade, [ref] {
               if (GridEditor* e = ref.get()) e->OnClickLevelEditor();
             }, Bottom, kControlFont);
  FitViewToScreen(s, editor->camera3D, canvas);
}

void BuildLevelEditorScene(Scene& s) {
  GameObject* editorGo = s.CreateGameObject("LevelEditor");
  auto* editor = editorGo->AddComponent<LevelEditor>();
  editor->gridParent = s.CreateGameObject("Board")->transform();
  editor->gridCellPrefab = GridCellTemplate();
  editor->hexagonEditorPrefab = HexagonEditorTemplate();
  editor->camera3D = MakeTopCamera(s);
  MakeLight(s);

  engine::Ref<LevelEditor> ref(editor);
  Transform* canvas = MakeEditorCanvas(s, "Level editor", [ref] {
    if (LevelEditor* e = ref.get()) e->OnPointerUp();
  });

  editorGo->AddComponent<engine::KeyBinding>()->onKeyDown = [ref](const engine::KeyPress& key) {
    if (LevelEditor* e = ref.get()) e->OnKeyDown(key);
  };
  MakeHelp(s, canvas, kLevelEditorHelp);
  MakeHelp(s, canvas, kLevelEditorSaveHelp, "SaveHelp", kHelpY + kHelpHeight);
  editor->readout = MakeRow(s, "Readout", canvas, "", kReadoutFont, palette::Ink, kReadoutHeight, kReadoutY, true);
  editor->messages = MakeMessageStrip(s, canvas, kLevelMessagesY);
  editor->nameField = MakeNameField(s, canvas);
  editor->readoutColor = palette::Ink;
  editor->warningColor = kWarning;

  // Lowest on the screen so its list opens upwards, over the name field and the foot of the
  // board, never over the readout at the top.
  engine::Dropdown* dropdown = MakeModeList(s, canvas, kControlSize, {-kControlX, kControlY});
  dropdown->options = {"move", "rotate", "delete", "turn"};
  dropdown->value = LevelEditor::MoveMode;
  editor->touchMode = dropdown;

  MakeButton(s, "AutoMoveButton", canvas, "auto move", kControlSize, {kControlX, kControlY}, palette::Teal,
             palette::TealShade, [ref] {
               if (LevelEditor* e = ref.get()) e->AutoMove();
             }, Bottom, kControlFont);
  FitViewToScreen(s, editor->camera3D, canvas);
}

static_assert(std::string_view(kLevelEditorSceneName) == LevelEditor::SceneName,
              "the grid editor loads the level editor by this name");

void RegisterGridEditorScene() { engine::World::Get().RegisterScene(kGridEditorSceneName, BuildGridEditorScene); }
void RegisterLevelEditorScene() {
  engine::World::Get().RegisterScene(kLevelEditorSceneName, BuildLevelEditorScene);
}
