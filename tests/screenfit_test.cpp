// Fitting the view to the screen: the clamped screen factor times the per-level multiplier
// zooms the board camera and scales the listed objects; the largest board fits every shape.
#include <array>

#include "Scripts/screens/MultiScreenManager.h"
#include "support/game_fixture.h"

namespace {

// Runs MultiScreenManager in a small hand-made scene and then over played boards, comparing what
// it leaves behind with values worked out by hand. Build registers and loads the small scene and
// hands back pointers into it; a test then sets the screen size or the multiplier, runs a frame
// and reads the camera size and the object scales. The last test plays a large and a small board
// at several resolutions and projects the cell corners through the board camera.
class ScreenFitTest : public GameFixture {
 protected:
  struct Rig {
    MultiScreenManager* fitter = nullptr;
    engine::Camera* camera = nullptr;
    engine::Transform* a = nullptr;
    engine::Transform* b = nullptr;
  };
  // A fitter over a camera of size 10 and two objects, with or without each.
  Rig Build(bool withCamera, bool withObjects) {
    // The scene builder fills this local through a reference, so the scene has to be loaded before
    // Build returns.
    Rig rig;
    engine::World::Get().RegisterScene("FitTest", [&rig, withCamera, withObjects](engine::Scene& s) {
      auto* scaler = s.CreateGameObject("Canvas")->AddComponent<engine::CanvasScaler>();
      rig.fitter = s.CreateGameObject("Fitter")->AddComponent<MultiScreenManager>();
      rig.fitter->canvasScaler = scaler;
      rig.camera = s.CreateGameObject("Camera")->AddComponent<engine::Camera>();
      rig.camera->orthographic = true;
      rig.camera->orthographicSize = 10.0f;
      rig.a = s.CreateGameObject("A")->transform();
      rig.b = s.CreateGameObject("B")->transform();
      // Uneven starting scales tell multiplying apart from overwriting: at factor 0.8 the x must
      // become 1.6 and the z 0.4, not 0.8 on both.
      rig.b->set_localScale({2.0f, 1.0f, 0.5f});
      // The camera and the objects exist in either case and are just left unlinked, so a test can
      // check that the fitter did not touch them.
      if (withCamera) rig.fitter->targetCamera = rig.camera;
      if (withObjects) rig.fitter->scaleObjects = {rig.a, rig.b};
    });
    engine::World::Get().LoadSceneNow("FitTest");
    return rig;
  }
};

TEST_F(ScreenFitTest, ScreenShapeAndMultiplierZoomTheCameraAndScaleTheObjects) {
  struct Case {
    int width, height;
    float multiplier;
    float factor;      // clamped screen factor
    float cameraSize;  // from 10
    float scale;       // times the scene's scale
  };
  // The factor is the screen's width-to-height ratio over that of 1080x1920 (0.5625), held within
  // 0.5 to 1.5. So 1080x2400 gives 0.45 / 0.5625 = 0.8, while 2000x1000 would give 3.56 and stops
  // at 1.5, and 300x2000 would give 0.27 and stops at 0.5. The scale is factor times multiplier
  // and the camera size is 10 divided by it, which is why 0.8 with 1.25 cancels out.
  const Case cases[] = {
      {1080, 1920, 1.0f, 1.0f, 10.0f, 1.0f},   {540, 960, 1.0f, 1.0f, 10.0f, 1.0f},
      {1080, 2400, 1.0f, 0.8f, 12.5f, 0.8f},   {1080, 2400, 1.25f, 0.8f, 10.0f, 1.0f},
      {1080, 1920, 1.25f, 1.0f, 8.0f, 1.25f},  {2000, 1000, 1.0f, 1.5f, 10.0f / 1.5f, 1.5f},
      {300, 2000, 1.0f, 0.5f, 20.0f, 0.5f},    {1440, 1920, 1.1f, 4.0f / 3.0f, 10.0f / (1.1f * 4.0f / 3.0f), 1.1f * 4.0f / 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " multiplier " + std::to_string(c.multiplier));
    // Starts each case from a camera of size 10 and unscaled objects, not from the previous fit.
    engine::World::Get().Reset();
    SetScreen(c.width, c.height);
    Rig rig = Build(true, true);
    rig.fitter->SetMultiplier(c.multiplier);
    Frame();
    EXPECT_NEAR(rig.fitter->currentScale, c.factor, 1e-5f);
    EXPECT_NEAR(rig.camera->orthographicSize, c.cameraSize, 1e-4f);
    EXPECT_NEAR(rig.a->localScale().x, c.scale, 1e-5f);
    EXPECT_NEAR(rig.b->localScale().x, 2.0f * c.scale, 1e-5f);
    EXPECT_NEAR(rig.b->localScale().z, 0.5f * c.scale, 1e-5f);
  }
}

TEST_F(ScreenFitTest, ChangesShowOnTheNextFrameAndNeverAccumulate) {
  SetScreen(1080, 2400);
  Rig rig = Build(true, true);
  // Several frames at factor 0.8 must give the same 12.5 as one. Zooming from the previous result
  // instead of the starting size would reach about 30.5 after five.
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_NEAR(rig.camera->orthographicSize, 12.5f, 1e-4f);
  // Both inputs change before a single frame. Measured from the starting size this gives 10 / 1.25
  // = 8; measured from the current 12.5 it would give 10.
  rig.fitter->multiplier = 1.25f;
  SetScreen(1080, 1920);
  Frame();
  EXPECT_NEAR(rig.camera->orthographicSize, 8.0f, 1e-4f);
  rig.fitter->multiplier = 1.0f;
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_NEAR(rig.camera->orthographicSize, 10.0f, 1e-4f);
  EXPECT_NEAR(rig.b->localScale().x, 2.0f, 1e-5f);
}

TEST_F(ScreenFitTest, WithoutACameraOrWithoutObjectsTheRestIsStillFitted) {
  SetScreen(1080, 2400);
  Rig onlyObjects = Build(false, true);
  Frame();
  EXPECT_FLOAT_EQ(onlyObjects.camera->orthographicSize, 10.0f);
  EXPECT_NEAR(onlyObjects.a->localScale().y, 0.8f, 1e-5f);
  engine::World::Get().Reset();
  Rig onlyCamera = Build(true, false);
  Frame();
  EXPECT_NEAR(onlyCamera.camera->orthographicSize, 12.5f, 1e-4f);
  // Exact equality, because an unlisted object must keep its scale untouched rather than be scaled
  // by something close to one.
  EXPECT_EQ(onlyCamera.a->localScale(), glm::vec3(1.0f));
}

// Every corner of every cell and the top of every tile lies inside the board camera's view.
void ExpectWholeBoardInView(GameManager* gm) {
  for (GridCell* cell : gm->gridCells) {
    const glm::vec3 c = cell->transform()->position();
    for (int k = 0; k < 6; ++k) {
      // The corners sit 60 degrees apart, starting on the x axis: k = 0 is (1.1, 0) and k = 1
      // about (0.55, 0.95). Taken at both heights they bound a convex prism, so if they are in
      // view, everything between them is too.
      const float a = glm::radians(60.0f * static_cast<float>(k));
      for (float y : {0.0f, 0.75f}) {
        const glm::vec3 v = gm->camera3D->WorldToViewportPoint(c + glm::vec3(1.1f * std::cos(a), y, 1.1f * std::sin(a)));
        EXPECT_TRUE(v.x > 0.0f && v.x < 1.0f && v.y > 0.0f && v.y < 1.0f)
            << "cell (" << cell->Col() << ", " << cell->Index() << ") at " << v.x << ", " << v.y;
      }
    }
  }
}

TEST_F(ScreenFitTest, TheLargestAndTheSmallestBoardsFitEveryScreenShape) {
  std::vector<int> largest, smallest;
  // Four numbers per cell: column, index, colour and rotation. Indices step by two and odd columns
  // are shifted by one, so column 0 holds 0, 2 ... 20 and column 1 holds 1, 3 ... 21.
  for (int col = 0; col < 9; ++col)
    for (int i = 0; i < 11; ++i) largest.insert(largest.end(), {col, 2 * i + col % 2, col % 5, (col + i) % 6});
  for (int col = 0; col < 4; ++col)
    for (int i = 0; i < 6; ++i) smallest.insert(smallest.end(), {col, 2 * i + col % 2, 1, 0});
  for (auto [w, h] : {std::pair{540, 960}, {1080, 1920}, {1080, 2400}, {720, 1280}, {1200, 1920}}) {
    for (const auto* board : {&largest, &smallest}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (board == &largest ? " largest" : " smallest"));
      engine::World::Get().Reset();
      SetScreen(w, h);
      GameManager* gm = PlayBoard(*board);
      ASSERT_EQ(gm->gameState, GameState::Play);
      Frame();
      ExpectWholeBoardInView(gm);
    }
  }
}

}  // namespace
