#include "scenes/GameScene.h"

#include <cmath>
#include <iterator>

#include "Scripts/puzzle/Common.h"
#include "Scripts/puzzle/GameManager.h"
#include "Scripts/puzzle/GlobalData.h"
#include "Scripts/puzzle/GridCell.h"
#include "Scripts/puzzle/Hexagon.h"
#include "Scripts/screens/MultiScreenManager.h"
#include "Scripts/screens/UISineScale.h"
#include "engine/physics.h"
#include "engine/ui.h"
#include "scenes/ScreensContent.h"
#include "scenes/Scenes.h"

using engine::Color;
using engine::GameObject;
using engine::Scene;
using engine::Transform;

namespace game_look {

namespace {
constexpr float kArrowTone = 0.32f;

// One material per tile colour of the board model, in its order.
const std::pair<const char*, Color> kTileColours[] = {
    {"TileCoral", {0.96f, 0.36f, 0.33f, 1.0f}},  {"TileAmber", {1.00f, 0.71f, 0.16f, 1.0f}},
    {"TileGreen", {0.30f, 0.76f, 0.40f, 1.0f}},  {"TileSky", {0.25f, 0.62f, 0.95f, 1.0f}},
    {"TileViolet", {0.60f, 0.40f, 0.90f, 1.0f}},
};
static_assert(std::size(kTileColours) == levels::kColorCount,
              "a tile colour of the board model without its material, or a material without its colour");
}  // namespace

std::vector<engine::MaterialRef> TileMaterials() {
  std::vector<engine::MaterialRef> out;
  for (const auto& [name, colour] : kTileColours) {
    engine::MaterialRef m = engine::MakeMaterial(name, colour);
    // The arrow in a deep tone of its own tile: it reads on every face (white is too faint on
    // the light ones) and keeps each tile one cheerful colour.
    m->secondColor = Color(colour.r * kArrowTone, colour.g * kArrowTone, colour.b * kArrowTone, 1.0f);
    out.push_back(m);
  }
  return out;
}

std::vector<Color> BackgroundTints() {
  return {
      {0.80f, 0.90f, 1.00f, 1.0f},  // sky
      {0.84f, 0.95f, 0.86f, 1.0f},  // mint
      {1.00f, 0.89f, 0.80f, 1.0f},  // peach
      {0.91f, 0.86f, 1.00f, 1.0f},  // lavender
      {1.00f, 0.95f, 0.80f, 1.0f},  // cream
      {0.80f, 0.95f, 0.95f, 1.0f},  // aqua
  };
}

}  // namespace game_look

namespace {

// Neighbouring cells lie 2 apart, so a plate with corners 1.1 from its centre leaves a thin
// seam between cells; tiles are a little smaller so the seam shows round them too.
constexpr float kCellRadius = 1.1f;
constexpr float kCellPlateHeight = 0.24f;  // from the cell's origin up, just under the tiles
static_assert(kCellPlateHeight < Constants::TileLift, "the plate stays under the tiles");
constexpr float kTileRadius = 0.92f;
constexpr float kTileHeight = 0.45f;
// Half extents 0.8: a probe (0.25 wide) at a neighbour's centre, 2 units away, stays clear.
const glm::vec3 kCellColliderSize{1.6f, 0.2f, 1.6f};

// The tap colliders: the tile's body (from the tile's base to just over its arrow)
// as a stack of boxes, one per band of the hexagon across z, each as wide as the hexagon is
// in the middle of its band. With eight bands a box's corner stands out of a slanted side by
// under 0.03: seen down the camera's slant, a corner that stood out further would catch taps
// on the seam behind it.
constexpr int kTapBands = 8;
constexpr float kTapBottom = Constants::TileLift, kTapTop = Constants::TileLift + kTileHeight + 0.01f;  // up to the arrow
void AddTapColliders(GameObject* cell) {
  const float apothem = kTileRadius * std::sqrt(3.0f) * 0.5f;
  for (int band = 0; band < kTapBands; ++band) {
    // Band `band` holds |z| from apothem * band / n up to apothem * (band + 1) / n; its box
    // reaches from the centre line out to the band's outer edge.
    const float midZ = apothem * (static_cast<float>(band) + 0.5f) / kTapBands;
    const float halfZ = apothem * static_cast<float>(band + 1) / kTapBands + 0.005f;
    const float halfX = kTileRadius - midZ / std::sqrt(3.0f);
    auto* box = cell->AddComponent<engine::BoxCollider>();
    box->set_layer(Constants::TileTapLayer);
    box->center = {0.0f, (kTapBottom + kTapTop) * 0.5f, 0.0f};
    box->size = {2.0f * halfX, kTapTop - kTapBottom, 2.0f * halfZ};
  }
}

// The hand's picture: the tip of its finger lies at this point of the picture (fractions of
// its width and height from the bottom left), drawn at this size in canvas units.
const glm::vec2 kHandSize{190.0f, 190.0f};
const glm::vec2 kHandFingertip{0.29f, 0.93f};
constexpr float kFingertipAbovePivot = 59.0f;

struct BoardLook {
  engine::MeshRef plate = engine::HexPrismMesh(kCellRadius, kCellPlateHeight, 0.06f);
  engine::MeshRef tile = engine::HexTileMesh(kTileRadius, kTileHeight);
  engine::MaterialRef cell = engine::MakeMaterial("Cell", {0.93f, 0.94f, 0.97f, 1.0f});
  // A bump's marks: a warm trail over the cells crossed, a strong red under the blocker; the
  // blocker itself flashes near white, which stands out of any colour on a full board.
  engine::MaterialRef cellPath = engine::MakeMaterial("CellPath", {1.0f, 0.78f, 0.62f, 1.0f});
  engine::MaterialRef cellBlocker = engine::MakeMaterial("CellBlocker", {0.93f, 0.22f, 0.24f, 1.0f});
  engine::MaterialRef tileFlash = [] {
    engine::MaterialRef m = engine::MakeMaterial("TileFlash", {1.0f, 0.97f, 0.9f, 1.0f});
    m->emission = 0.55f;
    m->secondColor = {0.93f, 0.22f, 0.24f, 1.0f};
    return m;
  }();
};
const BoardLook& Look() {
  static const BoardLook* look = new BoardLook();
  return *look;
}

engine::Camera* MakeBoardCamera(Scene& s, const char* name, Transform* rig) {
  GameObject* go = s.CreateGameObject(name, rig);
  const float pitch = glm::radians(game_look::CameraPitch);
  // Looking down at the board centre at a slant, from the side of the board's low rows.
  go->transform()->set_localPosition(
      {0.0f, game_look::CameraDistance * std::sin(pitch), -game_look::CameraDistance * std::cos(pitch)});
  go->transform()->set_localEulerAngles({game_look::CameraPitch, 0.0f, 0.0f});
  auto* cam = go->AddComponent<engine::Camera>();
  cam->orthographic = true;
  cam->orthographicSize = game_look::CameraSize;
  cam->nearClipPlane = 0.3f;
  cam->farClipPlane = 300.0f;
  return cam;
}

}  // namespace

engine::Prefab<GridCell> GridCellTemplate() {
  return engine::Prefab<GridCell>([](Scene& s, Transform* parent) -> GridCell* {
    GameObject* go = s.CreateGameObject("GridCell", parent);
    // The cell component first: a probe's hit looks it up by type, component by component.
    auto* cell = go->AddComponent<GridCell>();
    auto* collider = go->AddComponent<engine::BoxCollider>();
    collider->size = kCellColliderSize;
    AddTapColliders(go);
    // The plate on the cell itself (no child object): the probes walk every cell's collider,
    // and fewer objects per cell keep those walks short.
    auto* mr = go->AddComponent<engine::MeshRenderer>();
    mr->mesh = Look().plate;
    mr->material = Look().cell;
    mr->receiveShadows = true;
    cell->plate = mr;
    cell->normalMaterial = Look().cell;
    cell->pathMaterial = Look().cellPath;
    cell->blockerMaterial = Look().cellBlocker;
    return cell;
  });
}

engine::Prefab<Hexagon> HexagonTemplate() {
  return engine::Prefab<Hexagon>([](Scene& s, Transform* parent) -> Hexagon* {
    GameObject* go = s.CreateGameObject("Hexagon", parent);
    auto* tile = go->AddComponent<Hexagon>();
    GameObject* body = s.CreateGameObject("Body", go->transform());
    auto* mr = body->AddComponent<engine::MeshRenderer>();
    mr->mesh = Look().tile;
    mr->castShadows = true;
    tile->meshRenderer = mr;
    tile->body = body->transform();
    tile->flashMaterial = Look().tileFlash;
    return tile;
  });
}

GameObject* BuildGlobalData(Scene& scene) {
  GameObject* go = scene.CreateGameObject("GlobalData");
  go->AddComponent<GlobalData>()->colorMaterials = game_look::TileMaterials();
  return go;
}

void BuildGameScene(Scene& s) {
  GameObject* managerGo = s.CreateGameObject("GameManager");
  auto* gm = managerGo->AddComponent<GameManager>();
  gm->bgColors = game_look::BackgroundTints();
  gm->gridCellPrefab = GridCellTemplate();
  gm->hexagonPrefab = HexagonTemplate();

  GameObject* light = s.CreateGameObject("Light");
  light->transform()->set_localEulerAngles({55.0f, -35.0f, 0.0f});
  light->AddComponent<engine::DirectionalLight>();

  // The board parent stays unrotated and unscaled: tiles hop along the world axes.
  gm->gridParent = s.CreateGameObject("Board")->transform();

  // The rig's pivot is the board centre; the opening swing turns it.
  GameObject* rig = s.CreateGameObject("CameraRoot");
  gm->cameraRoot = rig->transform();
  gm->camera3D = MakeBoardCamera(s, "BoardCamera", rig->transform());
  engine::Camera* camera2D = MakeBoardCamera(s, "Camera2D", rig->transform());
  camera2D->drawMeshes = false;
  camera2D->depth = -1.0f;
  camera2D->gameObject()->SetActive(false);
  gm->camera2D = camera2D;

  // Far behind the board along the view, so it fills the view whatever the zoom.
  GameObject* background = s.CreateGameObject("Background", gm->camera3D->transform());
  background->transform()->set_localPosition({0.0f, 0.0f, 150.0f});
  auto* sprite = background->AddComponent<engine::SpriteRenderer>();
  sprite->sprite = "background";
  sprite->size = {200.0f, 200.0f};
  sprite->sortingOrder = -100;
  gm->background2D = sprite;

  GameObject* canvasGo = s.CreateGameObject("Canvas");
  auto* canvasRect = canvasGo->AddComponent<engine::RectTransform>();
  canvasGo->AddComponent<engine::Canvas>();
  auto* scaler = canvasGo->AddComponent<engine::CanvasScaler>();
  scaler->referenceResolution = {1080.0f, 1920.0f};
  gm->canvasRect = canvasRect;

  // First under the canvas, so every button drawn above it takes its own taps.
  GameObject* playArea = s.CreateGameObject("PlayArea", canvasGo->transform());
  playArea->AddComponent<engine::RectTransform>()->SetFill();
  engine::Ref<GameManager> controller(gm);
  playArea->AddComponent<engine::PointerUpArea>()->onPointerUp = [controller] {
    if (GameManager* g = controller.get()) g->OnPointerUp();
  };

  gm->playScreen = BuildPlayScreen(s, canvasGo->transform());

  // Anchored at the canvas centre, where WorldToCanvasPoint measures from. The controller puts
  // the pivot 30 units below the point over the cell's base; the tile's top face lies above
  // that point (its centre 0.375 board units higher on the screen, 23 to 29 canvas units as
  // small boards are zoomed), so the pivot lies 59 units straight under the fingertip and the
  // tip rests on the middle of the top face. A slow pulse about the pivot is the press; it
  // moves the tip by 4 units at most. It lets taps through to the play area.
  GameObject* handGo = s.CreateGameObject("TutorialHand", canvasGo->transform());
  auto* hand = handGo->AddComponent<engine::RectTransform>();
  hand->sizeDelta = {kHandSize.x, kHandSize.y};
  hand->pivot = {kHandFingertip.x, kHandFingertip.y - kFingertipAbovePivot / kHandSize.y};
  auto* handImage = handGo->AddComponent<engine::Image>();
  handImage->shape = engine::ImageShape::Sprite;
  handImage->sprite = "hand";
  handImage->raycastTarget = false;
  auto* press = handGo->AddComponent<UISineScale>();
  press->angleSpeed = 6.2831855f * 1.25f;
  press->half = 0.06f;
  press->startOnAwake = true;
  handGo->SetActive(false);
  gm->tutorialHand = hand;

  gm->endScreen = BuildEndScreen(s, canvasGo->transform());
  BuildStorageNotice(s, canvasGo->transform());

  GameObject* fitterGo = s.CreateGameObject("MultiScreenManager");
  auto* fitter = fitterGo->AddComponent<MultiScreenManager>();
  fitter->canvasScaler = scaler;
  fitter->targetCamera = gm->camera3D;
  // Screens narrower than 9:16 widen the view so no column falls off the sides; wider ones
  // (3:4, square, landscape) keep the 9:16 framing from top to bottom, as the canvas does, so
  // the board stays between the top bar and the banner and the sides show more background.
  fitter->maxScale = 1.0f;
  gm->multiScreenManager = fitter;
}

void RegisterGameScene() { engine::World::Get().RegisterScene(kGameSceneName, BuildGameScene); }
