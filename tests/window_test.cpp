// The game in a real window on SDL's offscreen video driver (no display needed): what is drawn
// lands where the camera maths says, the UI and text are drawn over it, screenshots are real
// PNGs, SDL's pointer and window events reach the engine, and start-up failures end cleanly.
#include <gtest/gtest.h>

#include <functional>

#include <SDL2/SDL.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/app.h"
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/gl_renderer.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/render.h"
#include "engine/screen.h"
#include "engine/ui.h"
#include "engine/window.h"
#include "support/png_reader.h"

namespace {

using engine::GameObject;

using test_png::Png;
using test_png::ReadPng;

// Records what the game loop shows a component.
class Probe : public engine::Component {
 public:
  std::vector<bool> pauses;
  int updates = 0;
  int seenWidth = 0;
  void Update() override {
    ++updates;
    seenWidth = engine::Screen::width;
  }
  void OnApplicationPause(bool p) override { pauses.push_back(p); }
};

class WindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    engine::InitEngine();
  }
  void SetUp() override {
    engine::World::Get().Reset();
    engine::Application::ClearQuit();
    dir_ = std::filesystem::temp_directory_path() / ("hexodus_window_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    window_.reset();
    engine::World::Get().Reset();
    engine::Application::set_headless(true);
    std::filesystem::remove_all(dir_);
  }
  static GameObject* Make(const char* name, engine::Transform* parent = nullptr) {
    return engine::World::Get().persistentScene()->CreateGameObject(name, parent);
  }
  void Open(int w = 270, int h = 480) {
    engine::WindowOptions o;
    o.width = w;
    o.height = h;
    o.audio = false;
    std::string error;
    window_ = engine::Window::Open(o, &error);
    ASSERT_TRUE(window_) << error;
  }
  // A camera looking straight down on a red plate at `platePos`, and a blue rounded box and a
  // label in the top half of the canvas.
  engine::Camera* BuildScene(glm::vec3 platePos) {
    GameObject* camGo = Make("Camera");
    camGo->transform()->set_position({0, 20, 0});
    camGo->transform()->set_localEulerAngles({90, 0, 0});
    auto* cam = camGo->AddComponent<engine::Camera>();
    cam->orthographic = true;
    cam->orthographicSize = 8.0f;
    cam->backgroundColor = {0.0f, 0.0f, 0.0f, 1.0f};
    GameObject* plate = Make("Plate");
    plate->transform()->set_position(platePos);
    auto* mr = plate->AddComponent<engine::MeshRenderer>();
    mr->mesh = engine::HexPrismMesh(1.0f, 0.3f);
    mr->material = engine::MakeMaterial("Red", {1.0f, 0.0f, 0.0f, 1.0f});
    mr->material->lit = false;

    GameObject* canvas = canvas_ = Make("Canvas");
    canvas->AddComponent<engine::RectTransform>();
    canvas->AddComponent<engine::Canvas>();
    canvas->AddComponent<engine::CanvasScaler>();
    GameObject* box = Make("Box", canvas->transform());
    auto* rt = box->AddComponent<engine::RectTransform>();
    rt->sizeDelta = {600, 300};
    rt->set_anchoredPosition({0, 600});
    auto* img = box->AddComponent<engine::Image>();
    img->shape = engine::ImageShape::RoundedRect;
    img->color = {0.0f, 0.0f, 1.0f, 1.0f};
    GameObject* label = Make("Label", box->transform());
    label->AddComponent<engine::RectTransform>()->SetFill();
    auto* text = label->AddComponent<engine::Text>();
    text->text = "LEVEL 12";
    text->fontSize = 90;
    text->color = {1.0f, 1.0f, 0.0f, 1.0f};
    return cam;
  }
  glm::u8vec4 PixelAt(glm::vec2 screen) const {
    const auto& px = window_->lastPixels();
    const glm::ivec2 d = window_->drawableSize();
    const int x = std::clamp(static_cast<int>(screen.x), 0, d.x - 1);
    const int y = std::clamp(d.y - 1 - static_cast<int>(screen.y), 0, d.y - 1);  // rows run down
    const uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(d.x) + static_cast<size_t>(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  std::filesystem::path dir_;
  std::unique_ptr<engine::Window> window_;
  GameObject* canvas_ = nullptr;
};

// The plate is drawn where WorldToScreenPoint puts it, the UI over the 3D view where its rect
// says, and the label's yellow text inside the box.
TEST_F(WindowTest, DrawsMeshesWhereTheCameraMathsSaysAndUiOnTop) {
  Open();
  engine::Camera* cam = BuildScene({3.0f, 0.0f, -2.0f});
  window_->Frame(1.0f / 60, true);
  const glm::ivec2 d = window_->drawableSize();
  ASSERT_EQ(window_->lastPixels().size(), static_cast<size_t>(d.x * d.y * 4));
  const glm::vec3 plate = cam->WorldToScreenPoint({3.0f, 0.3f, -2.0f});
  EXPECT_EQ(PixelAt(plate), glm::u8vec4(255, 0, 0, 255)) << "plate centre";
  EXPECT_EQ(PixelAt(cam->WorldToScreenPoint({-3.0f, 0.0f, 2.0f})), glm::u8vec4(0, 0, 0, 255)) << "background";
  // The box: centre 600 canvas units above the middle; the canvas scale is screen / 1080.
  const float f = static_cast<float>(d.x) / 1080.0f;
  const glm::vec2 boxCorner{d.x / 2.0f - 280 * f, d.y / 2.0f + 600 * f - 130 * f};
  EXPECT_EQ(PixelAt(boxCorner), glm::u8vec4(0, 0, 255, 255)) << "box near its corner";
  int yellow = 0;
  for (int y = static_cast<int>(d.y / 2.0f + 480 * f); y < d.y / 2.0f + 720 * f; ++y)
    for (int x = static_cast<int>(d.x / 2.0f - 300 * f); x < d.x / 2.0f + 300 * f; ++x) {
      const glm::u8vec4 c = PixelAt({x, y});
      yellow += c.r > 200 && c.g > 200 && c.b < 60;
    }
  EXPECT_GT(yellow, 100) << "the label's text is drawn";
}

TEST_F(WindowTest, ScreenshotIsAPngOfTheFrame) {
  Open();
  BuildScene({0, 0, 0});
  window_->Frame(1.0f / 60, true);
  const std::string path = (dir_ / "shot.png").string();
  std::string error;
  ASSERT_TRUE(window_->WriteScreenshot(path, &error)) << error;
  Png png;
  ASSERT_TRUE(ReadPng(path, png));
  EXPECT_EQ(glm::ivec2(png.width, png.height), window_->drawableSize());
  EXPECT_EQ(png.rgba, window_->lastPixels());
  bool flat = true;
  for (size_t i = 4; i < png.rgba.size() && flat; ++i) flat = png.rgba[i] == png.rgba[i % 4];
  EXPECT_FALSE(flat) << "not one flat colour";
}

// SDL's mouse events arrive at the engine in drawable pixels with the origin at the bottom.
TEST_F(WindowTest, MouseEventsReachThePlayAreaAtTheRightPoint) {
  Open();
  BuildScene({0, 0, 0});
  GameObject* area = Make("Area", canvas_->transform());
  area->AddComponent<engine::RectTransform>()->SetFill();
  glm::vec2 upAt{-1, -1};
  area->AddComponent<engine::PointerUpArea>()->onPointerUp = [&] { upAt = engine::Input::mousePosition(); };
  const unsigned long ups = engine::Input::pointerUpCount();
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 200;
  e.button.y = 400;
  SDL_PushEvent(&e);
  e.type = SDL_MOUSEBUTTONUP;
  SDL_PushEvent(&e);
  window_->PumpEvents();
  EXPECT_EQ(engine::Input::pointerUpCount(), ups + 1);
  const glm::ivec2 win = window_->windowSize(), d = window_->drawableSize();
  EXPECT_NEAR(upAt.x, 200.5f * d.x / win.x, 1.0f);
  EXPECT_NEAR(upAt.y, d.y - 400.5f * d.y / win.y, 1.0f);
}

// A pointer pressed on the play area drags it while it moves; a pointer that is not pressed
// only moves. Keys arrive with their ASCII code, keypad digits as digits, with modifiers.
TEST_F(WindowTest, DragsAndKeysReachTheEngineFromSdl) {
  Open();
  BuildScene({0, 0, 0});
  GameObject* area = Make("Area", canvas_->transform());
  area->AddComponent<engine::RectTransform>()->SetFill();
  auto* up = area->AddComponent<engine::PointerUpArea>();
  std::vector<glm::vec2> drags;
  up->onPointerDrag = [&] { drags.push_back(engine::Input::mousePosition()); };
  std::vector<engine::KeyPress> keys;
  area->AddComponent<engine::KeyBinding>()->onKeyDown = [&](const engine::KeyPress& k) { keys.push_back(k); };

  auto mouse = [](Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.x = x;
      e.motion.y = y;
    } else {
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = x;
      e.button.y = y;
    }
    SDL_PushEvent(&e);
  };
  mouse(SDL_MOUSEMOTION, 100, 100);  // not pressed: no drag
  mouse(SDL_MOUSEBUTTONDOWN, 100, 100);
  mouse(SDL_MOUSEMOTION, 120, 300);
  mouse(SDL_MOUSEMOTION, 140, 500);
  mouse(SDL_MOUSEBUTTONUP, 140, 500);
  mouse(SDL_MOUSEMOTION, 160, 600);  // released: no drag
  window_->PumpEvents();
  const glm::ivec2 win = window_->windowSize(), d = window_->drawableSize();
  ASSERT_EQ(drags.size(), 2u);
  EXPECT_NEAR(drags[1].x, 140.5f * d.x / win.x, 1.0f);
  EXPECT_NEAR(drags[1].y, d.y - 500.5f * d.y / win.y, 1.0f);

  struct Case {
    SDL_Keycode sym;
    Uint16 mod;
    Uint8 repeat;
    int key;
    bool ctrl, shift, alt;
  };
  const Case cases[] = {
      {SDLK_z, KMOD_LCTRL, 0, 'z', true, false, false},
      {SDLK_s, KMOD_NONE, 0, 's', false, false, false},
      {SDLK_a, KMOD_RSHIFT, 1, 'a', false, true, false},
      {SDLK_KP_2, KMOD_NONE, 0, '2', false, false, false},
      {SDLK_KP_0, KMOD_NONE, 0, '0', false, false, false},
      {SDLK_3, KMOD_LALT, 0, '3', false, false, true},
      {SDLK_F11, KMOD_NONE, 1, 0, false, false, false},  // no code: not reported
  };
  for (const Case& c : cases) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = c.sym;
    e.key.keysym.mod = c.mod;
    e.key.repeat = c.repeat;
    SDL_PushEvent(&e);
  }
  window_->PumpEvents();
  ASSERT_EQ(keys.size(), 6u);
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(keys[i].key, cases[i].key);
    EXPECT_EQ(keys[i].ctrl, cases[i].ctrl);
    EXPECT_EQ(keys[i].shift, cases[i].shift);
    EXPECT_EQ(keys[i].alt, cases[i].alt);
    EXPECT_EQ(keys[i].repeat, cases[i].repeat != 0);
  }
  // A switched-off binding hears nothing.
  area->GetComponent<engine::KeyBinding>()->set_enabled(false);
  engine::Input::SimulateKeyDown({'x'});
  EXPECT_EQ(keys.size(), 6u);
}

// Minimising pauses once (hiding as well changes nothing), restoring resumes once; while
// paused the game does not tick.
TEST_F(WindowTest, MinimiseAndRestorePauseAndResumeOnce) {
  Open();
  auto* probe = Make("Probe")->AddComponent<Probe>();
  window_->Frame(1.0f / 60);
  auto push = [](Uint8 ev) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = ev;
    SDL_PushEvent(&e);
  };
  push(SDL_WINDOWEVENT_MINIMIZED);
  push(SDL_WINDOWEVENT_HIDDEN);
  window_->PumpEvents();
  EXPECT_TRUE(window_->paused());
  const int updates = probe->updates;
  window_->Frame(1.0f / 60);
  EXPECT_EQ(probe->updates, updates) << "no tick while paused";
  push(SDL_WINDOWEVENT_RESTORED);
  push(SDL_WINDOWEVENT_SHOWN);
  window_->PumpEvents();
  SDL_Event bg{};
  bg.type = SDL_APP_WILLENTERBACKGROUND;
  SDL_PushEvent(&bg);
  bg.type = SDL_APP_DIDENTERFOREGROUND;
  SDL_PushEvent(&bg);
  window_->PumpEvents();
  EXPECT_EQ(probe->pauses, (std::vector<bool>{true, false, true, false}));
  window_->Frame(1.0f / 60);
  EXPECT_EQ(probe->updates, updates + 1);
}

// A resize reaches Screen before the next Update, so the screen fitter sees the new shape.
TEST_F(WindowTest, ResizeIsSeenByTheNextUpdate) {
  Open(270, 480);
  auto* probe = Make("Probe")->AddComponent<Probe>();
  window_->Frame(1.0f / 60);
  EXPECT_EQ(probe->seenWidth, window_->drawableSize().x);
  const int before = window_->drawableSize().x;
  window_->SetSize(400, 480);
  window_->PumpEvents();
  window_->Frame(1.0f / 60);
  if (window_->drawableSize().x == before) GTEST_SKIP() << "this video driver keeps the window size";
  EXPECT_EQ(probe->seenWidth, window_->drawableSize().x);
}

// The whole loop: a fixed number of frames, the screenshot of the last one, the first
// interactive frame of "Game" logged; a screenshot that cannot be written fails the run.
TEST_F(WindowTest, RunWindowedRunsFramesLogsFirstFrameAndWritesScreenshot) {
  if (engine::World::Get().SceneIndexOf("Game") < 0)
    engine::World::Get().RegisterScene("Game", [](engine::Scene& s) {
      GameObject* cam = s.CreateGameObject("Camera");
      cam->AddComponent<engine::Camera>()->backgroundColor = {0.2f, 0.5f, 0.3f, 1.0f};
      GameObject* plate = s.CreateGameObject("Plate");
      plate->transform()->set_position({0, 0, 6});
      auto* mr = plate->AddComponent<engine::MeshRenderer>();
      mr->mesh = engine::CubeMesh(1.0f);
      mr->material = engine::MakeMaterial("White", {1, 1, 1, 1});
    });
  engine::LogCapture log;
  engine::WindowOptions o;
  o.width = 200;
  o.height = 300;
  o.frames = 3;
  o.audio = false;
  o.screenshot = (dir_ / "run.png").string();
  o.onOpen = [] { engine::World::Get().LoadScene("Game"); };
  EXPECT_EQ(engine::RunWindowed(o), 0);
  EXPECT_EQ(engine::Time::frameCount, 3u);
  Png png;
  ASSERT_TRUE(ReadPng(o.screenshot, png));
  EXPECT_EQ(png.width, 200);
  EXPECT_TRUE(log.ContainsPrefix("First interactive frame after "));
  EXPECT_EQ(std::count_if(log.lines().begin(), log.lines().end(),
                          [](const engine::LogLine& l) { return l.text.rfind("First interactive", 0) == 0; }),
            1);

  o.screenshot = (dir_ / "no such folder" / "run.png").string();
  o.onOpen = nullptr;
  EXPECT_EQ(engine::RunWindowed(o), 1);
  EXPECT_TRUE(log.ContainsPrefix("Cannot write the screenshot "));
}

TEST_F(WindowTest, F11TogglesFullScreen) {
  Open();
  auto pressF11 = [] {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_F11;
    SDL_PushEvent(&e);
  };
  ASSERT_FALSE(window_->fullscreen());
  pressF11();
  window_->PumpEvents();
  if (!window_->fullscreen()) GTEST_SKIP() << "this video driver has no full screen";
  pressF11();
  window_->PumpEvents();
  EXPECT_FALSE(window_->fullscreen());
}

// A still window draws nothing and keeps its picture; whatever the window system does to the
// surface (exposing it, resizing it, full screen, coming back from the background) draws again
// in the next frame; a pointer that only moves does not.
TEST_F(WindowTest, AStillWindowKeepsItsPictureAndTheWindowSystemMakesItDrawAgain) {
  Open();
  BuildScene({0, 0, 0});
  window_->PumpEvents();  // the window's own first events (shown) come before the first frame
  ASSERT_TRUE(window_->Frame(1.0f / 60, true));
  const std::vector<uint8_t> picture = window_->lastPixels();
  EXPECT_FALSE(window_->Frame(1.0f / 60, true)) << "nothing changed";
  EXPECT_EQ(window_->lastPixels(), picture) << "the picture on the screen stays";
  auto windowEvent = [](Uint8 what) {
    return [what] {
      SDL_Event e{};
      e.type = SDL_WINDOWEVENT;
      e.window.event = what;
      SDL_PushEvent(&e);
    };
  };
  struct Case {
    const char* name;
    std::function<void()> act;
  };
  const std::vector<Case> cases = {
      {"exposed", windowEvent(SDL_WINDOWEVENT_EXPOSED)},
      {"resized", windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED)},
      {"back from minimised", [&] {
         windowEvent(SDL_WINDOWEVENT_MINIMIZED)();
         window_->PumpEvents();
         EXPECT_FALSE(window_->Frame(1.0f / 60)) << "a paused window draws nothing";
         windowEvent(SDL_WINDOWEVENT_RESTORED)();
       }},
      {"back from the background", [&] {
         SDL_Event e{};
         e.type = SDL_APP_WILLENTERBACKGROUND;
         SDL_PushEvent(&e);
         window_->PumpEvents();
         e.type = SDL_APP_DIDENTERFOREGROUND;
         SDL_PushEvent(&e);
       }},
      {"full screen", [&] { window_->ToggleFullscreen(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(window_->Frame(1.0f / 60));
    c.act();
    window_->PumpEvents();
    EXPECT_TRUE(window_->Frame(1.0f / 60));
  }
  EXPECT_FALSE(window_->Frame(1.0f / 60));
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = 40;
  move.motion.y = 60;
  SDL_PushEvent(&move);
  window_->PumpEvents();
  EXPECT_FALSE(window_->Frame(1.0f / 60)) << "a pointer moving over a still window changes nothing drawn";
}

// An opaque picture that fills the view stands in for the camera's background colour; one that
// leaves a corner open, lets what is under it show or lies past the far plane does not: the
// corners show the background colour, never what the frame before left there.
TEST_F(WindowTest, TheBackgroundColourShowsWhereNoOpaqueBackdropCovers) {
  Open();
  engine::Camera* cam = BuildScene({0, 0, 0});
  GameObject* backdrop = Make("Backdrop", cam->transform());
  auto* sprite = backdrop->AddComponent<engine::SpriteRenderer>();
  sprite->sprite = "white";  // every pixel opaque
  const glm::ivec2 d = window_->drawableSize();
  const std::vector<glm::vec2> corners = {{1, 1}, {d.x - 2.0f, 1}, {1, d.y - 2.0f}};
  struct Case {
    const char* name;
    glm::vec2 size;
    float distance;
    float alpha;
    glm::u8vec4 corner;  // the colour every corner shows
    glm::u8vec4 centre;  // and the middle of the view, where the red plate lies
  };
  // The view is 16 units high and 9 wide, the sprite 10 units in front of the camera and the
  // plate 20; the far plane is 1000 units off. Half of a colour over another is 127.5 of 255,
  // which lands on 127 or 128.
  const std::vector<Case> cases = {
      {"fills the view", {100, 100}, 10, 1.0f, {0, 255, 0, 255}, {0, 255, 0, 255}},
      {"only the middle", {4, 4}, 10, 1.0f, {0, 0, 0, 255}, {0, 255, 0, 255}},
      {"translucent", {100, 100}, 10, 0.5f, {0, 128, 0, 255}, {128, 128, 0, 255}},
      {"past the far plane", {100, 100}, 1500, 1.0f, {0, 0, 0, 255}, {255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // First a frame that paints every corner green.
    backdrop->transform()->set_localPosition({0, 0, 10});
    sprite->size = {100, 100};
    sprite->color = {0, 1, 0, 1};
    window_->Redraw(true);
    for (glm::vec2 at : corners) ASSERT_EQ(PixelAt(at), glm::u8vec4(0, 255, 0, 255));
    backdrop->transform()->set_localPosition({0, 0, c.distance});
    sprite->size = c.size;
    sprite->color = {0, 1, 0, c.alpha};
    window_->Redraw(true);
    for (glm::vec2 at : corners) {
      const glm::u8vec4 got = PixelAt(at);
      EXPECT_EQ(got.r, c.corner.r);
      EXPECT_NEAR(got.g, c.corner.g, 1);
      EXPECT_EQ(got.b, c.corner.b);
    }
    const glm::u8vec4 centre = PixelAt({d.x / 2.0f, d.y / 2.0f});  // over the red plate
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(centre[k], c.centre[k], 1) << "channel " << k;
  }
}

// Asking the application never to sleep keeps the screen saver off while the window is open.
TEST_F(WindowTest, NeverSleepKeepsTheScreenAwake) {
  Open();
  engine::Application::set_sleepTimeout(engine::Application::NeverSleep);
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
  engine::Application::set_sleepTimeout(0);
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());
  engine::Application::set_sleepTimeout(engine::Application::NeverSleep);
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
}

// No usable video driver: one error line and a failure status, no crash.
TEST_F(WindowTest, NoDisplayIsOneErrorLine) {
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  engine::LogCapture log;
  engine::WindowOptions o;
  o.frames = 1;
  o.audio = false;
  const int status = engine::RunWindowed(o);
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  EXPECT_EQ(status, 1);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, engine::LogLevel::Error);
  EXPECT_EQ(log.lines()[0].text.rfind("Cannot open a window: ", 0), 0u) << log.lines()[0].text;
}

}  // namespace

// Multisampling where a GPU draws, none on a software rasteriser (it halves the frame rate
// there); HEXODUS_MSAA forces either way.
TEST_F(WindowTest, MultisamplingFollowsTheRendererUnlessForced) {
  struct Case {
    const char* setting;  // null: unset
    int expected;         // 1 on, 0 off, -1 as the renderer decides
  };
  const Case cases[] = {{nullptr, -1}, {"0", 0}, {"1", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "unset");
    if (c.setting) setenv("HEXODUS_MSAA", c.setting, 1);
    else unsetenv("HEXODUS_MSAA");
    Open();
    const bool software = engine::GlRenderer::SoftwareRasteriser();
    const bool expected = c.expected < 0 ? !software : c.expected == 1;
    EXPECT_EQ(window_->multisampled(), expected) << (software ? "software rasteriser" : "GPU");
    window_.reset();
  }
  unsetenv("HEXODUS_MSAA");
}
