// Camera maths, the frame description the renderers draw from, UI layout and pointer routing,
// all without a window (the null renderer's side of rendering).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/input.h"
#include "engine/render.h"
#include "engine/render_list.h"
#include "engine/screen.h"
#include "engine/sprites.h"
#include "engine/text.h"
#include "engine/tween.h"
#include "engine/ui.h"

namespace {

using engine::Camera;
using engine::GameObject;
using engine::Rect;

// Each test starts and ends with an empty world, so objects, cameras and canvases from one test
// can't show up in the frame counts of the next. EventTest builds on the same rules.
class RenderTest : public testing::Test {
 protected:
  // GoogleTest calls this once per suite, and EventTest inherits it, so a run of both suites calls
  // InitEngine twice in one process.
  static void SetUpTestSuite() { engine::InitEngine(); }
  void SetUp() override {
    engine::World::Get().Reset();
    // The screen size is static state shared by the tests, and one of them widens it to 1440, so
    // it is put back here before each test. The expected pixels below count on 1080 x 1920.
    engine::Screen::width = 1080;
    engine::Screen::height = 1920;
  }
  // The reset happens while the fixture still exists, which matters to callbacks that captured the
  // fixture's `this`.
  void TearDown() override { engine::World::Get().Reset(); }
  // Made outside a build, so it is initialised at once (cameras and canvases register).
  static GameObject* Root(const char* name, engine::Transform* parent = nullptr) {
    // With a parent given this makes a child, despite its name; without one the object stands at
    // the top of the scene.
    return engine::World::Get().persistentScene()->CreateGameObject(name, parent);
  }
};

// Takes away the part of v that runs along the ray; the length of what is left is the
// perpendicular distance. With origin 0, direction (0,0,2) and p (3,0,5), d is (0,0,1), the dot
// product 5, the rest (3,0,0) and the result 3. The ray counts as an endless line, so a point
// behind its origin can also measure 0. A zero direction gives NaN, which fails the caller's
// less-than check.
float DistanceToRay(const engine::Ray& r, glm::vec3 p) {
  const glm::vec3 d = glm::normalize(r.direction);
  const glm::vec3 v = p - r.origin;
  return glm::length(v - d * glm::dot(v, d));
}

struct CameraCase {
  const char* name;
  bool ortho;
  // Part of the screen the camera draws into, as fractions: x, y, width, height. {0.5, 0, 0.5, 1}
  // is the right half, pixels 540 to 1080 across.
  glm::vec4 rect;
  glm::vec3 position;
  // Degrees: 90 about x turns the camera straight down.
  glm::vec3 euler;
};

// The tap ray goes back through what the projection put on the screen, for both projections,
// tilted rigs and cameras that draw into part of the screen.
TEST_F(RenderTest, RayThroughProjectedPointHitsThatPoint) {
  const CameraCase cases[] = {
      {"ortho straight down", true, {0, 0, 1, 1}, {0, 20, 0}, {90, 0, 0}},
      {"ortho tilted rig", true, {0, 0, 1, 1}, {3, 14, -9}, {55, 30, 0}},
      {"ortho in the right half", true, {0.5f, 0, 0.5f, 1}, {0, 10, -10}, {45, -20, 5}},
      {"perspective", false, {0, 0, 1, 1}, {0, 8, -12}, {35, 10, 0}},
      {"perspective in a corner", false, {0.1f, 0.2f, 0.6f, 0.5f}, {-4, 6, -8}, {30, 25, 0}},
  };
  const glm::vec3 points[] = {{0, 0, 0}, {2.5f, 0.3f, -1.0f}, {-3.0f, 0.0f, 4.0f}, {1.0f, 1.0f, 1.0f}};
  for (const CameraCase& c : cases) {
    // The cameras of earlier cases stay in the world. That does no harm here because both
    // conversions are called on this case's own camera and no frame is built.
    GameObject* go = Root(c.name);
    go->transform()->set_position(c.position);
    go->transform()->set_localEulerAngles(c.euler);
    auto* cam = go->AddComponent<Camera>();
    cam->orthographic = c.ortho;
    cam->orthographicSize = 6.0f;
    cam->rect = c.rect;
    for (glm::vec3 p : points) {
      const glm::vec3 s = cam->WorldToScreenPoint(p);
      // Only x and y go back in. The depth is given up, so the ray can't name the point itself,
      // and the check has to be the point's distance from the ray.
      const engine::Ray ray = cam->ScreenPointToRay({s.x, s.y});
      EXPECT_LT(DistanceToRay(ray, p), 1e-3f) << c.name << " point " << p.x << "," << p.y << "," << p.z;
      // DistanceToRay would accept a point behind the camera, so the sign of the depth is checked
      // separately.
      EXPECT_GT(s.z, 0.0f) << c.name << ": the point lies in front of the camera";
      if (c.ortho) {
        // Orthographic rays are parallel to the view direction wherever the tap falls. For unit
        // vectors a dot product above 0.9999 allows less than one degree between them.
        EXPECT_GT(glm::dot(ray.direction, go->transform()->forward()), 0.9999f) << c.name;
      }
    }
  }
}

// The renderer draws with the camera's own matrices into the camera's viewport: projecting a
// point with what the frame holds lands on the pixel WorldToScreenPoint names.
TEST_F(RenderTest, FramePassUsesTheCameraMatricesAndViewport) {
  GameObject* go = Root("Camera");
  go->transform()->set_position({1, 12, -8});
  go->transform()->set_localEulerAngles({50, 15, 0});
  auto* cam = go->AddComponent<Camera>();
  cam->orthographic = true;
  cam->rect = {0.25f, 0.1f, 0.5f, 0.8f};
  engine::DrawFrame frame;
  // Built at Screen's own size because WorldToScreenPoint takes no size argument; the two results
  // can agree only if both work from the same dimensions.
  engine::BuildDrawFrame(engine::Screen::width, engine::Screen::height, frame);
  // An ASSERT, since going on with no pass would read past the end of the vector.
  ASSERT_EQ(frame.passes.size(), 1u);
  const engine::CameraPass& p = frame.passes[0];
  // The fractions times the screen: 0.25 * 1080 = 270, 0.1 * 1920 = 192, 0.5 * 1080 = 540 and 0.8
  // * 1920 = 1536.
  EXPECT_EQ(p.viewport, glm::ivec4(270, 192, 540, 1536));
  const glm::vec3 world{2.0f, 0.3f, 1.5f};
  const glm::vec4 clip = p.projection * p.view * glm::vec4(world, 1.0f);
  // After the divide by w the visible range is -1 to 1 on both axes. An orthographic projection
  // leaves w at 1, so the divide changes nothing here, but it keeps the sum right for a
  // perspective camera too.
  const glm::vec2 ndc = glm::vec2(clip) / clip.w;
  // Maps -1..1 onto the viewport: ndc.x of -1 gives 270, 0 gives 270 + 0.5 * 540 = 540, and 1
  // gives 810. Leaving out the viewport's offset would hide a camera that draws in the wrong
  // place.
  const glm::vec2 pixel{p.viewport.x + (ndc.x + 1) * 0.5f * p.viewport.z, p.viewport.y + (ndc.y + 1) * 0.5f * p.viewport.w};
  const glm::vec3 expected = cam->WorldToScreenPoint(world);
  EXPECT_NEAR(pixel.x, expected.x, 0.5f);
  EXPECT_NEAR(pixel.y, expected.y, 0.5f);
}

// Cameras draw in ascending depth; one switched off with its object is not drawn at all, and
// a depth-only camera keeps what the earlier ones drew.
TEST_F(RenderTest, CameraPassesFollowDepthAndSwitches) {
  auto make = [&](const char* name, float depth, bool clear) {
    GameObject* go = Root(name);
    auto* c = go->AddComponent<Camera>();
    c->depth = depth;
    c->clearColor = clear;
    return c;
  };
  // Made before Back but with a greater depth, so passes listed in creation order would fail the
  // checks below.
  Camera* board = make("Board", 0.0f, false);
  Camera* back = make("Back", -1.0f, true);
  // Has the greatest depth of the three; if switching it off were ignored it would come out as a
  // third pass.
  Camera* off = make("Off", 5.0f, true);
  off->gameObject()->SetActive(false);
  engine::DrawFrame frame;
  engine::BuildDrawFrame(100, 100, frame);
  ASSERT_EQ(frame.passes.size(), 2u);
  EXPECT_EQ(frame.passes[0].camera, back);
  EXPECT_TRUE(frame.passes[0].clear);
  EXPECT_EQ(frame.passes[1].camera, board);
  EXPECT_FALSE(frame.passes[1].clear);
  board->gameObject()->SetActive(false);
  // The same frame object is filled again, so building has to replace the old passes and not add
  // to them.
  engine::BuildDrawFrame(100, 100, frame);
  ASSERT_EQ(frame.passes.size(), 1u);
  EXPECT_EQ(frame.passes[0].camera, back);
}

// Only renderers on live, switched-on objects with a mesh and a material are drawn; the tile's
// arrow region keeps its material's second colour.
TEST_F(RenderTest, FrameHoldsVisibleMeshesAndSprites) {
  Root("Camera")->AddComponent<Camera>();
  auto tile = engine::HexTileMesh(1.0f, 0.4f);
  auto mat = engine::MakeMaterial("Tile", {1, 0, 0, 1});
  mat->secondColor = {1, 1, 1, 1};
  GameObject* board = Root("Board");
  // A hangs under Board so that switching Board off at the end tests the parent's effect alone;
  // A's own switch is never touched.
  GameObject* a = Root("A", board->transform());
  a->AddComponent<engine::MeshRenderer>()->mesh = tile;
  a->GetComponent<engine::MeshRenderer>()->material = mat;
  // Hidden has both a mesh and a material, and NoMaterial is switched on and has a mesh. Each
  // lacks just one condition, so each can be left out for one reason only.
  GameObject* hidden = Root("Hidden", board->transform());
  auto* hr = hidden->AddComponent<engine::MeshRenderer>();
  hr->mesh = tile;
  hr->material = mat;
  hidden->SetActive(false);
  Root("NoMaterial")->AddComponent<engine::MeshRenderer>()->mesh = tile;
  auto* sprite = Root("Bg")->AddComponent<engine::SpriteRenderer>();
  sprite->sprite = "background";
  sprite->size = {4, 4};

  engine::DrawFrame frame;
  engine::BuildDrawFrame(100, 100, frame);
  ASSERT_EQ(frame.meshes.size(), 1u);
  // Compares identity, not colour: the entry refers to the very material the renderer was given.
  // Hidden shares that material, so it is the count of one above that shows Hidden was dropped.
  EXPECT_EQ(frame.meshes[0].material, mat.get());
  ASSERT_EQ(frame.sprites.size(), 1u);
  EXPECT_EQ(frame.sprites[0].sprite, "background");
  float arrowVerts = 0;
  // One value per vertex, added up; the sum stays 0 if no vertex is marked as part of the arrow.
  for (float r : tile->region) arrowVerts += r;
  EXPECT_GT(arrowVerts, 0.0f) << "the tile mesh has an arrow region";

  // The null renderer draws nothing and keeps the counts of what it was handed, so they must match
  // the frame's lists.
  engine::NullRenderer null;
  null.Draw(frame);
  EXPECT_EQ(null.lastMeshes, 1u);
  EXPECT_EQ(null.lastSprites, 1u);

  board->SetActive(false);
  engine::BuildDrawFrame(100, 100, frame);
  EXPECT_TRUE(frame.meshes.empty()) << "a switched-off parent hides its children";
}

// A small world with one of each kind of thing drawn, for the drawing-follows-change cases.
struct StillWorld {
  // Made anew for each StillWorld, so a colour or emission changed in one case doesn't carry over
  // into the next.
  engine::MaterialRef material = engine::MakeMaterial("Tile", {1, 0, 0, 1});
  // These pointers are handles to objects that live in the world. They go stale at the next World
  // reset, so a StillWorld must not be used beyond it.
  Camera* camera = nullptr;
  GameObject* tile = nullptr;
  GameObject* hidden = nullptr;
  engine::SpriteRenderer* sprite = nullptr;
  engine::Text* text = nullptr;
  engine::Image* image = nullptr;
  engine::CanvasGroup* group = nullptr;
  engine::RectTransform* imageRect = nullptr;
};

// Root is a protected static of the fixture, out of reach of a free function, so the caller passes
// it in as a plain function pointer. Default arguments don't travel with a pointer, hence the
// nullptr written out for each object without a parent.
StillWorld BuildStillWorld(GameObject* (*root)(const char*, engine::Transform*)) {
  StillWorld w;
  w.camera = root("Camera", nullptr)->AddComponent<Camera>();
  w.camera->orthographic = true;
  // Set back along z so that the tile, left at the origin, lies in front of the camera.
  w.camera->transform()->set_localPosition({0, 0, -10});
  w.tile = root("Tile", nullptr);
  auto* mr = w.tile->AddComponent<engine::MeshRenderer>();
  mr->mesh = engine::CubeMesh(1.0f);
  mr->material = w.material;
  w.hidden = root("Hidden", nullptr);
  auto* hr = w.hidden->AddComponent<engine::MeshRenderer>();
  hr->mesh = mr->mesh;
  // A material of its own, unlike the shared mesh. If Hidden used the tile's material, changing
  // its colour would change the visible tile as well and the case that expects no drawing would
  // fail.
  hr->material = engine::MakeMaterial("HiddenTile", {0, 1, 0, 1});
  w.hidden->SetActive(false);
  w.sprite = root("Bg", nullptr)->AddComponent<engine::SpriteRenderer>();
  w.sprite->sprite = "background";
  GameObject* canvas = root("Canvas", nullptr);
  canvas->AddComponent<engine::RectTransform>()->SetFill();
  canvas->AddComponent<engine::Canvas>();
  canvas->AddComponent<engine::CanvasScaler>();
  GameObject* panel = root("Panel", canvas->transform());
  panel->AddComponent<engine::RectTransform>()->SetFill();
  // Sits above both the label and the button, so one change of alpha reaches the text and the
  // image together.
  w.group = panel->AddComponent<engine::CanvasGroup>();
  GameObject* label = root("Label", panel->transform());
  label->AddComponent<engine::RectTransform>()->sizeDelta = {600, 100};
  w.text = label->AddComponent<engine::Text>();
  // One of the cases sets this same wording again and expects no drawing, so the two strings must
  // stay equal.
  w.text->text = "LEVEL 2";
  GameObject* button = root("Button", panel->transform());
  w.imageRect = button->AddComponent<engine::RectTransform>();
  w.imageRect->sizeDelta = {200, 200};
  w.image = button->AddComponent<engine::Image>();
  return w;
}

// A frame as the loop runs it: the tick, then the question whether to draw.
bool TickAndAsk() {
  // The tick comes first, so a change made between two calls, a tween just started or an object
  // just destroyed, has had its step before the frame is built.
  engine::RunFrame(1.0f / 60.0f);
  // Kept from call to call but refilled before it is read. The size below stays fixed because a
  // change of size is itself a reason to draw.
  static engine::DrawFrame frame;
  engine::BuildDrawFrame(1080, 1920, frame);
  // Asking is not free of effects: a yes is remembered as drawn and clears the mark. Two calls on
  // an unchanged world therefore answer true, then false.
  return engine::ShouldDraw(frame);
}

// Drawing follows change: after a still frame, a frame draws exactly when something drawn
// changed, whether through an engine setter (which raises the mark) or a field written directly
// (which the picture key catches); a change nobody can see, or a value set to what it was,
// draws nothing.
TEST_F(RenderTest, AFrameIsDrawnExactlyWhenWhatIsDrawnChanged) {
  struct Case {
    const char* name;
    // Applied once to a freshly built world after its still frame; `draws` is the answer expected
    // from the next TickAndAsk.
    std::function<void(StillWorld&)> change;
    bool draws;
  };
  // The cases that expect false guard against drawing too much, the others against a missed
  // change. A new kind of drawn value needs a case here, and a starting value in BuildStillWorld
  // that differs from the one it sets.
  const std::vector<Case> cases = {
      {"nothing", [](StillWorld&) {}, false},
      {"a transform set to where it is", [](StillWorld& w) { w.tile->transform()->set_localPosition({0, 0, 0}); },
       false},
      {"a transform moved", [](StillWorld& w) { w.tile->transform()->set_localPosition({0.5f, 0, 0}); }, true},
      {"a transform turned", [](StillWorld& w) { w.tile->transform()->set_localEulerAngles({0, 30, 0}); }, true},
      {"a shared material's colour", [](StillWorld& w) { w.material->color = {0, 0, 1, 1}; }, true},
      {"a material's emission", [](StillWorld& w) { w.material->emission = 0.3f; }, true},
      {"a hidden object's material", [](StillWorld& w) {
         // The renderer can be fetched although its object is switched off, and its material
         // really changes; the frame leaves the object out, so the picture is the same.
         w.hidden->GetComponent<engine::MeshRenderer>()->material->color = {1, 1, 0, 1};
       }, false},
      {"a hidden object switched on", [](StillWorld& w) { w.hidden->SetActive(true); }, true},
      {"an object switched off", [](StillWorld& w) { w.tile->SetActive(false); }, true},
      {"an object destroyed", [](StillWorld& w) { engine::Destroy(w.tile); }, true},
      {"a text", [](StillWorld& w) { w.text->text = "LEVEL 3"; }, true},
      {"a text set to what it says", [](StillWorld& w) { w.text->text = "LEVEL 2"; }, false},
      {"a text's size", [](StillWorld& w) { w.text->fontSize = 60; }, true},
      {"an image's colour", [](StillWorld& w) { w.image->color = {0.5f, 0.5f, 0.5f, 1}; }, true},
      {"an image's shape", [](StillWorld& w) { w.image->shape = engine::ImageShape::Circle; }, true},
      {"a layout size", [](StillWorld& w) { w.imageRect->sizeDelta = {210, 200}; }, true},
      {"a group's alpha", [](StillWorld& w) { w.group->alpha = 0.5f; }, true},
      {"a sprite's picture", [](StillWorld& w) { w.sprite->sprite = "star"; }, true},
      {"a sprite's colour", [](StillWorld& w) { w.sprite->color = {1, 1, 1, 0.5f}; }, true},
      {"a camera's size", [](StillWorld& w) { w.camera->orthographicSize = 4.0f; }, true},
      {"a camera's background", [](StillWorld& w) { w.camera->backgroundColor = {1, 0, 0, 1}; }, true},
      {"a tween's first step", [](StillWorld& w) { engine::tween::LocalMoveX(w.tile->transform(), 2.0f, 1.0f); },
       true},
      {"a value tween writing a group's alpha", [](StillWorld& w) {
         engine::CanvasGroup* g = w.group;
         // The setter writes the field directly, with no engine setter in between. Both lambdas
         // copy the pointer g because the tween calls them in the following tick, when this
         // function has returned and its local is gone.
         engine::tween::Float(g, [g] { return g->alpha; }, [g](float a) { g->alpha = a; }, 0.0f, 1.0f);
       }, true},
      {"drawing every frame", [](StillWorld&) { engine::SetDrawEveryFrame(true); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole test, not for each case, so the loop clears the world itself.
    engine::World::Get().Reset();
    StillWorld w = BuildStillWorld([](const char* n, engine::Transform* p) { return Root(n, p); });
    EXPECT_TRUE(TickAndAsk()) << "a new world is drawn";
    // This still frame is what gives the case its meaning: without it, a yes after the change
    // could be left over from building the world.
    EXPECT_FALSE(TickAndAsk()) << "the next, unchanged frame is not";
    c.change(w);
    EXPECT_EQ(TickAndAsk(), c.draws);
    // This switch is not part of the world, so it is turned off by hand. Left on, it would make
    // later checks for an undrawn frame fail.
    engine::SetDrawEveryFrame(false);
  }
}

// The window's own reasons to draw again (exposure, resize, resuming) raise the mark; a frame
// drawn for a screenshot is remembered, so the frame after it need not draw again.
TEST_F(RenderTest, TheMarkAndAForcedDrawAreRemembered) {
  // The returned handles are dropped; the objects live on in the world, which is all this test
  // needs.
  BuildStillWorld([](const char* n, engine::Transform* p) { return Root(n, p); });
  EXPECT_TRUE(TickAndAsk());
  EXPECT_FALSE(TickAndAsk());
  engine::DrawMark::Raise();  // what the window does on an expose
  EXPECT_TRUE(TickAndAsk());
  EXPECT_FALSE(engine::DrawMark::raised()) << "drawing clears the mark";
  EXPECT_FALSE(TickAndAsk());
  engine::DrawFrame frame;
  engine::BuildDrawFrame(1080, 1920, frame);
  // The second argument forces a yes although nothing has changed since the last frame. The check
  // that follows shows that the forced frame was recorded like any other.
  EXPECT_TRUE(engine::ShouldDraw(frame, true));
  EXPECT_FALSE(TickAndAsk());
  // Read just before the last step and compared as a difference, so the draws made earlier don't
  // matter. Exactly one more means that a single yes counts once.
  const uint64_t drawn = engine::DrawnFrameCount();
  engine::BuildDrawFrame(540, 960, frame);  // the drawable's size changed
  EXPECT_TRUE(engine::ShouldDraw(frame));
  EXPECT_EQ(engine::DrawnFrameCount(), drawn + 1);
}

struct LayoutCase {
  const char* name;
  // Anchors and pivot are fractions of the parent and of the rectangle itself. The size is added
  // to the span between the anchors, and the position moves the pivot away from its anchor point.
  glm::vec2 anchorMin, anchorMax, pivot, size, position;
  Rect expected;  // in a 1080 x 1920 parent
};

TEST_F(RenderTest, RectTransformLayout) {
  // For the stretched case the anchors span 1080 x 1920, so -100 and -200 leave 980 x 1720 about
  // the centre (540, 960), with its corner at 540 - 490 = 50 and 960 - 860 = 100. For the top left
  // case the anchor is (0, 1920) and the pivot lands at (20, 1880); it is the top edge, so y is
  // 1880 - 120 = 1760.
  const LayoutCase cases[] = {
      {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 100}, {0, 0}, {440, 910, 200, 100}},
      {"top left corner", {0, 1}, {0, 1}, {0, 1}, {300, 120}, {20, -40}, {20, 1760, 300, 120}},
      {"stretched with margins", {0, 0}, {1, 1}, {0.5f, 0.5f}, {-100, -200}, {0, 0}, {50, 100, 980, 1720}},
      {"bottom bar", {0, 0}, {1, 0}, {0.5f, 0}, {0, 150}, {0, 10}, {0, 10, 1080, 150}},
  };
  GameObject* canvasGo = Root("Canvas");
  canvasGo->AddComponent<engine::RectTransform>();
  canvasGo->AddComponent<engine::Canvas>();
  canvasGo->AddComponent<engine::CanvasScaler>();
  for (const LayoutCase& c : cases) {
    GameObject* go = Root(c.name, canvasGo->transform());
    auto* rt = go->AddComponent<engine::RectTransform>();
    rt->anchorMin = c.anchorMin;
    rt->anchorMax = c.anchorMax;
    rt->pivot = c.pivot;
    rt->sizeDelta = c.size;
    rt->set_anchoredPosition(c.position);
    // The rectangle is given by its bottom left corner in canvas units, with y growing upwards.
    // Siblings left by earlier cases have no influence, since the layout comes from the parent's
    // size.
    const Rect r = rt->canvasRect();
    EXPECT_NEAR(r.x, c.expected.x, 1e-3f) << c.name;
    EXPECT_NEAR(r.y, c.expected.y, 1e-3f) << c.name;
    EXPECT_NEAR(r.width, c.expected.width, 1e-3f) << c.name;
    EXPECT_NEAR(r.height, c.expected.height, 1e-3f) << c.name;
  }
}

// A wider screen than the design keeps the design height in canvas units; UI drawn in pixels
// follows the scaler's factor, and a scaled parent scales its children and their text.
TEST_F(RenderTest, UiPixelsFollowTheScalerAndParentScale) {
  engine::Screen::width = 1440;
  engine::Screen::height = 1920;
  GameObject* canvasGo = Root("Canvas");
  canvasGo->AddComponent<engine::RectTransform>();
  canvasGo->AddComponent<engine::Canvas>();
  canvasGo->AddComponent<engine::CanvasScaler>();
  // The height matches the design's 1920, so one canvas unit is one pixel and the extra width
  // appears as 1440 units instead of 1080.
  EXPECT_NEAR(canvasGo->GetComponent<engine::Canvas>()->size().x, 1440.0f, 1e-3f);
  GameObject* panel = Root("Panel", canvasGo->transform());
  auto* prt = panel->AddComponent<engine::RectTransform>();
  prt->sizeDelta = {400, 400};
  panel->transform()->set_localScale({0.5f, 0.5f, 1});
  GameObject* label = Root("Label", panel->transform());
  label->AddComponent<engine::RectTransform>()->SetFill();
  auto* text = label->AddComponent<engine::Text>();
  text->text = "Hi";
  text->fontSize = 60;

  engine::DrawFrame frame;
  engine::BuildDrawFrame(1440, 1920, frame);
  // Canvas and Panel carry nothing that draws, so the text is the only item.
  ASSERT_EQ(frame.ui.size(), 1u);
  const engine::UiDraw& d = frame.ui[0];
  EXPECT_EQ(d.kind, engine::UiKind::Text);
  // The label fills the 400-unit panel, and the panel's scale of 0.5 makes that 200 pixels.
  // Centred at 1440 / 2 = 720, it starts at 720 - 100 = 620, and the font goes from 60 to 30.
  EXPECT_NEAR(d.rect.width, 200.0f, 1e-3f);
  EXPECT_NEAR(d.rect.x, 720.0f - 100.0f, 1e-3f);
  EXPECT_NEAR(d.fontPx, 30.0f, 1e-3f) << "text shrinks with its scaled parent";
}

// UI items come in hierarchy order, with every CanvasGroup's alpha multiplied in; disabled
// texts, invisible groups and switched-off objects draw nothing; a pressed or disabled
// button shows its tint.
TEST_F(RenderTest, UiItemsInHierarchyOrderWithGroupAlphaAndTints) {
  GameObject* canvasGo = Root("Canvas");
  canvasGo->AddComponent<engine::RectTransform>();
  canvasGo->AddComponent<engine::Canvas>();
  canvasGo->AddComponent<engine::CanvasScaler>();
  auto image = [&](const char* name, engine::Transform* parent, engine::Color c) {
    GameObject* go = Root(name, parent);
    go->AddComponent<engine::RectTransform>();
    go->AddComponent<engine::Image>()->color = c;
    return go;
  };
  GameObject* back = image("Back", canvasGo->transform(), {1, 0, 0, 1});
  GameObject* popup = Root("Popup", canvasGo->transform());
  popup->AddComponent<engine::RectTransform>();
  popup->AddComponent<engine::CanvasGroup>()->alpha = 0.5f;
  GameObject* inner = Root("Inner", popup->transform());
  inner->AddComponent<engine::RectTransform>();
  inner->AddComponent<engine::CanvasGroup>()->alpha = 0.5f;
  GameObject* button = image("Button", inner->transform(), {0, 1, 0, 1});
  auto* b = button->AddComponent<engine::Button>();
  b->pressedColor = {0.5f, 0.5f, 0.5f, 1};
  b->disabledColor = {0.2f, 0.2f, 0.2f, 0.5f};
  GameObject* label = Root("Label", button->transform());
  label->AddComponent<engine::RectTransform>();
  auto* text = label->AddComponent<engine::Text>();
  text->text = "Play";
  // An opaque image with no group over it, so only its switch can keep it out of the frame.
  GameObject* off = image("Off", canvasGo->transform(), {0, 0, 1, 1});
  off->SetActive(false);
  GameObject* faded = Root("Faded", canvasGo->transform());
  faded->AddComponent<engine::RectTransform>();
  faded->AddComponent<engine::CanvasGroup>()->alpha = 0.0f;
  // Moved 300 units off the centre, where the press below lands.
  image("Gone", faded->transform(), {1, 1, 1, 1})->transform()->set_localPosition({300, 0, 0});
  (void)back;

  engine::DrawFrame frame;
  engine::BuildDrawFrame(1080, 1920, frame);
  // Back, the button's image and its label, in that order; the checks below use these indices.
  ASSERT_EQ(frame.ui.size(), 3u);
  EXPECT_EQ(frame.ui[0].color, engine::Color(1, 0, 0, 1));
  EXPECT_NEAR(frame.ui[1].color.a, 0.25f, 1e-5f) << "two groups of 0.5";
  EXPECT_EQ(frame.ui[2].kind, engine::UiKind::Text);
  EXPECT_EQ(frame.ui[2].text, "Play");
  EXPECT_NEAR(frame.ui[2].color.a, 0.25f, 1e-5f);

  // The middle of the screen, where Button sits. The frame is rebuilt without a tick, so the tint
  // has to follow from the pointer state at once.
  engine::Input::SimulatePointerDown({540, 960});
  engine::BuildDrawFrame(1080, 1920, frame);
  // The tint multiplies the image's own colour: green 1 * 0.5 = 0.5.
  EXPECT_NEAR(frame.ui[1].color.g, 0.5f, 1e-5f) << "pressed tint";
  // Released away from the button, which ends the press, so the next frame shows the disabled tint
  // and not the pressed one.
  engine::Input::SimulatePointerUp({0, 0});
  b->interactable = false;
  text->set_enabled(false);
  engine::BuildDrawFrame(1080, 1920, frame);
  // The disabled text is gone, while the disabled button still draws its image.
  ASSERT_EQ(frame.ui.size(), 2u);
  EXPECT_NEAR(frame.ui[1].color.g, 0.2f, 1e-5f) << "disabled tint";
  // The groups' 0.5 * 0.5 times the disabled tint's alpha of 0.5.
  EXPECT_NEAR(frame.ui[1].color.a, 0.125f, 1e-5f);
}

// Adds a canvas whose first child is a play area filling it. Buttons come later as siblings and so
// lie above it; areaUps_ counts what reaches the area, and clicks_ lists the names of clicked
// buttons in order.
class EventTest : public RenderTest {
 protected:
  void SetUp() override {
    // Must come first: it resets the world, which would throw away a canvas made before it.
    RenderTest::SetUp();
    canvas_ = Root("Canvas");
    canvas_->AddComponent<engine::RectTransform>();
    canvas_->AddComponent<engine::Canvas>();
    canvas_->AddComponent<engine::CanvasScaler>();
    area_ = Root("PlayArea", canvas_->transform());
    area_->AddComponent<engine::RectTransform>()->SetFill();
    area_->AddComponent<engine::PointerUpArea>()->onPointerUp = [this] { ++areaUps_; };
  }
  // A null parent means the canvas. The button is centred on its parent until it is moved. The
  // callback keeps the name pointer, not a copy of the text, so pass a string literal or something
  // else that outlives the button.
  engine::Button* AddButton(const char* name, engine::Transform* parent, glm::vec2 size) {
    GameObject* go = Root(name, parent ? parent : canvas_->transform());
    go->AddComponent<engine::RectTransform>()->sizeDelta = size;
    go->AddComponent<engine::Image>();
    auto* b = go->AddComponent<engine::Button>();
    b->onClick = [this, name] { clicks_.push_back(name); };
    return b;
  }
  GameObject* canvas_ = nullptr;
  GameObject* area_ = nullptr;
  int areaUps_ = 0;
  std::vector<std::string> clicks_;
};

TEST_F(EventTest, TopmostTargetTakesTheTap) {
  // Both buttons are centred on (540, 960): Lower covers x from 340 to 740, Upper from 440 to 640.
  // A tap at 690 is therefore on Lower only, and (100, 100) is on neither.
  AddButton("Lower", nullptr, {400, 400});
  engine::Button* upper = AddButton("Upper", nullptr, {200, 200});
  engine::Input::SimulateTap({540, 960});
  EXPECT_EQ(clicks_, std::vector<std::string>{"Upper"}) << "the later sibling is drawn on top";
  engine::Input::SimulateTap({540 + 150, 960});
  EXPECT_EQ(clicks_.back(), "Lower") << "outside the upper button the lower one gets it";
  engine::Input::SimulateTap({100, 100});
  // Exactly one also shows that the two taps the buttons took did not reach the play area.
  EXPECT_EQ(areaUps_, 1) << "the play area under the UI gets what no button takes";
  // A press on one button and a release on another clicks neither.
  clicks_.clear();
  engine::Input::SimulatePointerDown({540, 960});
  engine::Input::SimulatePointerUp({540 + 150, 960});
  EXPECT_TRUE(clicks_.empty());
  (void)upper;
}

// A group that lets rays through hides its buttons from the pointer; a non-interactable group
// still catches the tap, so it neither clicks its buttons nor falls through to the board.
TEST_F(EventTest, CanvasGroupsBlockOrPassTheTap) {
  GameObject* popup = Root("Popup", canvas_->transform());
  popup->AddComponent<engine::RectTransform>()->SetFill();
  auto* group = popup->AddComponent<engine::CanvasGroup>();
  // A child of the group and centred like it, so each tap at (540, 960) falls on this button.
  AddButton("Ok", popup->transform(), {300, 300});

  group->interactable = false;
  engine::Input::SimulateTap({540, 960});
  EXPECT_TRUE(clicks_.empty());
  EXPECT_EQ(areaUps_, 0) << "the tap must not reach the board under a disabled popup";

  // Restored before the other switch is turned, so that the missing click can come from
  // blocksRaycasts alone.
  group->interactable = true;
  group->blocksRaycasts = false;
  engine::Input::SimulateTap({540, 960});
  EXPECT_TRUE(clicks_.empty());
  EXPECT_EQ(areaUps_, 1) << "a group that lets rays through passes the tap on";

  group->blocksRaycasts = true;
  engine::Input::SimulateTap({540, 960});
  // A single entry shows that the group works again and that the two earlier taps left no click
  // behind.
  EXPECT_EQ(clicks_, std::vector<std::string>{"Ok"});
}

// Closed, a dropdown shows its selected option; open, its rows lie over everything and a tap
// on a row selects that option, while a tap elsewhere only closes the list.
TEST_F(EventTest, DropdownOpensShowsOptionsAndPicks) {
  GameObject* go = Root("Dropdown", canvas_->transform());
  auto* rt = go->AddComponent<engine::RectTransform>();
  rt->sizeDelta = {600, 100};
  rt->set_anchoredPosition({0, 400});
  go->AddComponent<engine::Image>();
  auto* dd = go->AddComponent<engine::Dropdown>();
  dd->options = {"Easy", "Normal", "Hard"};
  // No option has this index, so a 1 later on can only have come from the callback.
  int changed = -1;
  dd->onValueChanged = [&](int v) { changed = v; };
  // Row 1 is centred 200 units below the box, exactly where this button is. The button is the
  // later sibling and would win the tap by order alone, so the test shows that open rows go before
  // hierarchy order.
  AddButton("Below", nullptr, {600, 100})->transform()->set_localPosition({0, 400 - 200, 0});  // under row 1

  engine::DrawFrame frame;
  engine::BuildDrawFrame(1080, 1920, frame);
  // Reads the frame by reference, so each call sees the latest build. Texts of three bytes or
  // fewer are skipped, which means an option added here needs at least four to be seen.
  auto texts = [&] {
    std::vector<std::string> t;
    for (const auto& d : frame.ui)
      if (d.kind == engine::UiKind::Text && d.text.size() > 3) t.emplace_back(d.text);
    return t;
  };
  EXPECT_EQ(texts(), std::vector<std::string>{"Easy"});

  // The centre of the box: the middle of the screen moved up by 400.
  const glm::vec2 box{540, 960 + 400};
  engine::Input::SimulateTap(box);
  ASSERT_TRUE(dd->expanded);
  EXPECT_EQ(engine::Dropdown::Expanded(), dd);
  engine::BuildDrawFrame(1080, 1920, frame);
  // The first Easy is the box's own text, the second its row.
  EXPECT_EQ(texts(), (std::vector<std::string>{"Easy", "Easy", "Normal", "Hard"}));
  const Rect row1 = dd->OptionCanvasRect(1);
  // The box is centred at 1360 and 100 high, so its lower edge is 1310. Row 1 ends two rows of 100
  // further down, at 1110.
  EXPECT_NEAR(row1.y, 960 + 400 - 50 - 200, 1e-3f) << "rows run down from the box";

  engine::Input::SimulateTap(row1.center());
  EXPECT_FALSE(dd->expanded);
  EXPECT_EQ(dd->value, 1);
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(clicks_.empty()) << "the button under the row did not get the tap";

  engine::Input::SimulateTap(box);
  ASSERT_TRUE(dd->expanded);
  // Away from box and rows, over the play area, which would count this tap if the list were
  // closed.
  engine::Input::SimulateTap({100, 100});
  EXPECT_FALSE(dd->expanded);
  EXPECT_EQ(dd->value, 1);
  EXPECT_EQ(areaUps_, 0) << "closing the list swallows the tap";
}

struct PointCase {
  const char* name;
  glm::vec2 window;
  // The window's size is in window units and the drawable's in pixels; their ratio is the scale, 2
  // in the high DPI case.
  glm::ivec2 windowSize, drawable;
  glm::vec2 expected;
};

// SDL's window points have the origin at the top left and may be in units larger than pixels.
TEST(InputMapping, WindowPointsBecomeDrawablePixelsFromTheBottomLeft) {
  // A window point stands for the middle of its unit, so a half is added before scaling, and y is
  // then flipped. For (100, 200) at twice the size, x is 100.5 * 2 = 201 and y is 1920 - 200.5 * 2
  // = 1519.
  const PointCase cases[] = {
      {"top left pixel", {0, 0}, {540, 960}, {540, 960}, {0.5f, 959.5f}},
      {"bottom right pixel", {539, 959}, {540, 960}, {540, 960}, {539.5f, 0.5f}},
      {"high DPI doubles", {100, 200}, {540, 960}, {1080, 1920}, {201, 1519}},
  };
  for (const PointCase& c : cases) {
    const glm::vec2 p = engine::Input::WindowToScreen(c.window, c.windowSize, c.drawable);
    EXPECT_NEAR(p.x, c.expected.x, 1e-4f) << c.name;
    EXPECT_NEAR(p.y, c.expected.y, 1e-4f) << c.name;
  }
  // Touches arrive as fractions of the window from the top left, so no half unit is added: 0.25 *
  // 1080 = 270 and (1 - 0.1) * 1920 = 1728.
  const glm::vec2 t = engine::Input::TouchToScreen({0.25f, 0.1f}, {1080, 1920});
  EXPECT_NEAR(t.x, 270.0f, 1e-3f);
  EXPECT_NEAR(t.y, 1728.0f, 1e-3f);
}

// Every named sprite draws, has soft edges (some pixels part covered) and is not blank.
TEST(Sprites, EveryNamedSpriteDrawsSomething) {
  for (std::string_view name : engine::SpriteNames()) {
    engine::SpriteImage img;
    ASSERT_TRUE(engine::MakeSprite(name, img)) << name;
    // Four bytes per pixel; the loop below steps through the buffer on that footing.
    ASSERT_EQ(img.rgba.size(), static_cast<size_t>(img.width * img.height * 4)) << name;
    size_t opaque = 0, partial = 0;
    // Starts at 3 and steps by 4, so it visits the alpha bytes only.
    for (size_t i = 3; i < img.rgba.size(); i += 4) {
      opaque += img.rgba[i] == 255;
      partial += img.rgba[i] > 0 && img.rgba[i] < 255;
    }
    EXPECT_GT(opaque, 0u) << name;
    // These two are excused from the soft edge check but must still have opaque pixels.
    if (name != "background" && name != "white") {
      EXPECT_GT(partial, 0u) << name << " has antialiased edges";
    }
  }
  engine::SpriteImage none;
  // An unknown name is reported by the return value, and the image stays empty.
  EXPECT_FALSE(engine::MakeSprite("no such sprite", none));
  EXPECT_TRUE(none.rgba.empty());
}

// Text layout with the system font: wrapping at spaces keeps every line inside the rectangle,
// alignment moves the lines, and the block sits in the middle of the rectangle.
TEST(TextLayout, WrapsAlignsAndCentres) {
  engine::TextSystem& ts = engine::TextSystem::Get();
  std::string error;
  // Without a usable font there is nothing to measure, so the test is skipped and not failed.
  if (!ts.Init(&error)) GTEST_SKIP() << error;
  const Rect rect{100, 200, 400, 300};
  std::vector<engine::PlacedGlyph> one, wrapped, left, right;
  ts.Layout("Hello", 40, true, engine::TextAlign::Center, rect, one);
  ASSERT_EQ(one.size(), 5u);
  // Starting far outside the rectangle on the wrong side lets the first glyph set all four edges.
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  for (auto& g : one) {
    minX = std::min(minX, g.x0);
    maxX = std::max(maxX, g.x1);
    minY = std::min(minY, g.y0);
    maxY = std::max(maxY, g.y1);
  }
  EXPECT_NEAR((minX + maxX) / 2, rect.center().x, 4.0f);
  // The box is taken from the glyphs' edges, and Hello has no letter reaching below the baseline,
  // so its middle need not match the line's; hence the wider margin than for x.
  EXPECT_NEAR((minY + maxY) / 2, rect.center().y, 10.0f);

  ts.Layout("The video is not available now, please try it later!", 40, true, engine::TextAlign::Center, rect, wrapped);
  std::vector<float> tops;
  for (auto& g : wrapped) {
    EXPECT_GE(g.x0, rect.x - 2.0f);
    EXPECT_LE(g.x1, rect.x + rect.width + 2.0f);
    tops.push_back(g.y1);
  }
  // Sorted so that front and back are the lowest and the highest top edge.
  std::sort(tops.begin(), tops.end());
  // Tops within one line of 40-pixel text can't lie 60 pixels apart, so a larger spread needs more
  // than one line.
  EXPECT_GT(tops.back() - tops.front(), 60.0f) << "the sentence wraps onto several lines";

  ts.Layout("Hi", 40, true, engine::TextAlign::Left, rect, left);
  ts.Layout("Hi", 40, true, engine::TextAlign::Right, rect, right);
  ASSERT_FALSE(left.empty());
  ASSERT_FALSE(right.empty());
  // The rectangle runs from x = 100 to 500, so the left text must start before 110 and the right
  // one end after 490.
  EXPECT_LT(left.front().x0, rect.x + 10);
  EXPECT_GT(right.back().x1, rect.x + rect.width - 10);
  EXPECT_GT(ts.MeasureLine("WWW", 40, true), ts.MeasureLine("iii", 40, true));
}

TEST(TextLayout, Utf8DecodesAndSurvivesBrokenBytes) {
  std::vector<uint32_t> cps;
  // The two-byte form C3 A9 gives 3 * 64 + 0x29 = 0xE9, and the three-byte form E2 96 BC gives
  // 0x2000 + 0x580 + 0x3C = 0x25BC.
  engine::DecodeUtf8("a\xC3\xA9\xE2\x96\xBC", cps);
  EXPECT_EQ(cps, (std::vector<uint32_t>{'a', 0xE9, 0x25BC}));
  // The same vector is passed again, so decoding has to replace what it held.
  engine::DecodeUtf8("x\xC3", cps);  // cut off in the middle of a character
  EXPECT_EQ(cps, (std::vector<uint32_t>{'x', 0xFFFD}));
  // FF can't occur in UTF-8, and 80 is a continuation byte with no lead before it. Each becomes
  // its own replacement character, and decoding picks up again at y.
  engine::DecodeUtf8("\xFF\x80y", cps);
  EXPECT_EQ(cps, (std::vector<uint32_t>{0xFFFD, 0xFFFD, 'y'}));
}

}  // namespace
