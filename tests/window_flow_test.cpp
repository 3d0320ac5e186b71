// The whole game in a real window on SDL's offscreen video driver, driven the way a player
// drives it: SDL mouse events pushed into the window's queue reach the buttons through the
// event system. A level from the opening swing to the next level, the settings surviving a
// restart, the replay question, sound reaching an audio device, and a gallery of every screen
// and dialog at phone sizes (scripts/screenshots writes it into a folder of your choice).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/png_reader.h"
#include "BaseLibs/AdManager.h"
#include "BaseLibs/AdmobManager.h"
#include "Scripts/support/AudioManager.h"
#include "Scripts/screens/BlinkMessage.h"
#include "Scripts/popups/ConfirmPopup.h"
#include "Scripts/editors/EditorMessages.h"
#include "Scripts/screens/EndScreen.h"
#include "Scripts/editors/GridEditor.h"
#include "Scripts/editors/GridEditorCell.h"
#include "Scripts/editors/LevelEditor.h"
#include "Scripts/popups/NotifyPopup.h"
#include "Scripts/screens/PlayScreen.h"
#include "Scripts/popups/RatePopup.h"
#include "Scripts/popups/SettingPopup.h"
#include "Scripts/support/SettingUtils.h"
#include "Scripts/screens/StarButton.h"
#include "Scripts/screens/UIManager.h"
#include "Scripts/popups/UIPopup.h"
#include "Scripts/screens/UISwitch.h"
#include "Scripts/support/UserData.h"
#include "Scripts/popups/VideoRewardPopup.h"
#include "engine/log.h"
#include "engine/render_list.h"
#include "engine/sprites.h"
#include "engine/text.h"
#include "engine/window.h"
#include "sdk/ad_overlay.h"
#include "sdk/consent.h"
#include "sdk/settings.h"
#include "scenes/EditorScenes.h"
#include "scenes/StartScene.h"
#include "support/game_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool OffscreenDriverBuiltIn() {
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i)
    if (std::string_view(SDL_GetVideoDriver(i)) == "offscreen") return true;
  return false;
}

// ---- PNG read-back: enough for the 8-bit RGBA files the engine writes.

using test_png::Png;
using test_png::ReadPng;
using test_png::Be32;

// Distinct colours of a picture, counted up to `cap` (a flat picture has one).
size_t DistinctColours(const std::vector<uint8_t>& rgba, size_t cap = 64) {
  std::set<uint32_t> seen;
  for (size_t i = 0; i + 3 < rgba.size() && seen.size() < cap; i += 4 * 7)
    seen.insert(Be32(&rgba[i]));
  return seen.size();
}

// ---- a child process with a deadline, for the real game binary

using test_child::Child;

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// ---- what a screenshot should never show, read from the frame's own description

float Luminance(engine::Color c) {
  auto lin = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
  return 0.2126f * lin(c.r) + 0.7152f * lin(c.g) + 0.0722f * lin(c.b);
}
float Contrast(engine::Color a, engine::Color b) {
  const float la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}
bool Overlap(const engine::Rect& a, const engine::Rect& b, float inset = 0.0f) {
  return a.x + inset < b.x + b.width && b.x + inset < a.x + a.width && a.y + inset < b.y + b.height &&
         b.y + inset < a.y + a.height;
}
bool Inside(const engine::Rect& inner, const engine::Rect& outer, float slack) {
  return inner.x >= outer.x - slack && inner.y >= outer.y - slack && inner.x + inner.width <= outer.x + outer.width + slack &&
         inner.y + inner.height <= outer.y + outer.height + slack;
}
std::string Describe(const engine::Rect& r) {
  std::ostringstream o;
  o << "(" << static_cast<int>(r.x) << "," << static_cast<int>(r.y) << " " << static_cast<int>(r.width) << "x"
    << static_cast<int>(r.height) << ")";
  return o.str();
}
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t b = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == ' ' || text[i] == '\n') {
      if (i > b) out.push_back(text.substr(b, i - b));
      b = i + 1;
    }
  return out;
}

// Texts that break inside a word, spill out of their box or off the screen, lie over another
// text, or barely stand out from the panel under them; pictures the sprite set does not have;
// buttons off the screen, on top of each other or under the ad banner; popup panels and the end
// screen's card not wholly on the screen or under the banner; board cells out of sight or
// under the banner, a button or a text (the top bar).
std::vector<std::string> LookProblems(int width, int height) {
  std::vector<std::string> problems;
  engine::DrawFrame frame;
  engine::BuildDrawFrame(width, height, frame);
  const engine::Rect screen{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
  const auto& known = engine::SpriteNames();
  auto knownSprite = [&known](std::string_view n) { return std::find(known.begin(), known.end(), n) != known.end(); };

  struct Placed {
    size_t index;
    engine::Rect box;
  };
  std::vector<Placed> texts;
  engine::TextSystem& ts = engine::TextSystem::Get();
  for (size_t i = 0; i < frame.ui.size(); ++i) {
    const engine::UiDraw& d = frame.ui[i];
    if (d.kind == engine::UiKind::Sprite && !knownSprite(d.sprite))
      problems.push_back("unknown sprite \"" + std::string(d.sprite) + "\"");
    if (d.kind != engine::UiKind::Text || d.color.a < 0.05f) continue;
    const std::string label = "text \"" + std::string(d.text) + "\"";
    if (d.text.find("  ") != std::string_view::npos) problems.push_back(label + " has a double space");
    for (std::string_view w : Words(d.text))
      if (ts.MeasureLine(w, d.fontPx, d.bold) > d.rect.width + 0.5f)
        problems.push_back(label + " breaks the word \"" + std::string(w) + "\" in a box " +
                           std::to_string(static_cast<int>(d.rect.width)) + " px wide");
    std::vector<engine::PlacedGlyph> glyphs;
    ts.Layout(d.text, d.fontPx, d.bold, d.align, d.rect, glyphs);
    if (glyphs.empty()) continue;
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const auto& g : glyphs) {
      x0 = std::min(x0, g.x0), y0 = std::min(y0, g.y0), x1 = std::max(x1, g.x1), y1 = std::max(y1, g.y1);
    }
    const engine::Rect box{x0, y0, x1 - x0, y1 - y0};
    if (!Inside(box, d.rect, 0.12f * d.fontPx + 1.0f))
      problems.push_back(label + " spills out of its box " + Describe(d.rect) + ": " + Describe(box));
    if (!Inside(box, screen, 0.0f)) problems.push_back(label + " runs off the screen: " + Describe(box));
    texts.push_back({i, box});
    // The panel right under the text: the last opaque shape drawn before it that holds it.
    for (size_t k = i; k-- > 0;) {
      const engine::UiDraw& under = frame.ui[k];
      if (under.kind != engine::UiKind::Shape || under.outline > 0.0f || under.color.a < 0.9f) continue;
      if (!Inside(box, under.rect, 0.0f)) continue;
      if (const float c = Contrast(d.color, under.color); c < 2.0f)
        problems.push_back(label + " has a contrast of " + std::to_string(c).substr(0, 4) + " to the panel under it");
      break;
    }
  }
  // A word left alone on the last line of a short text (three to six words) reads as a mistake
  // ("Replay the current / level?"). Lines are filled word by word as a reader sees them.
  for (const Placed& placed : texts) {
    const engine::UiDraw& d = frame.ui[placed.index];
    const std::vector<std::string_view> words = Words(d.text);
    if (words.size() < 3 || words.size() > 6 || d.text.find('\n') != std::string_view::npos) continue;
    std::string line;
    size_t onLast = 0;
    for (std::string_view w : words) {
      const std::string longer = line.empty() ? std::string(w) : line + " " + std::string(w);
      if (!line.empty() && ts.MeasureLine(longer, d.fontPx, d.bold) > d.rect.width + 0.5f) {
        line = std::string(w);
        onLast = 1;
      } else {
        line = longer;
        ++onLast;
      }
    }
    if (onLast == 1 && line.size() < d.text.size())
      problems.push_back("text \"" + std::string(d.text) + "\" leaves \"" + line + "\" alone on its last line");
  }
  for (size_t a = 0; a < texts.size(); ++a)
    for (size_t b = a + 1; b < texts.size(); ++b) {
      if (!Overlap(texts[a].box, texts[b].box, 1.0f)) continue;
      // Fine when something fairly opaque is drawn between them over the place they meet.
      bool covered = false;
      for (size_t k = texts[a].index + 1; k < texts[b].index && !covered; ++k) {
        const engine::UiDraw& mid = frame.ui[k];
        covered = mid.kind == engine::UiKind::Shape && mid.outline == 0.0f && mid.color.a >= 0.5f &&
                  Overlap(mid.rect, texts[a].box) && Overlap(mid.rect, texts[b].box);
      }
      if (!covered)
        problems.push_back("text \"" + std::string(frame.ui[texts[a].index].text) + "\" overlaps text \"" +
                           std::string(frame.ui[texts[b].index].text) + "\"");
    }
  for (const engine::SpriteDraw& sp : frame.sprites)
    if (!knownSprite(sp.sprite)) problems.push_back("unknown sprite \"" + std::string(sp.sprite) + "\" in the world");

  // Buttons a player can reach: each one on the screen, clear of the others and of the banner.
  const std::optional<engine::Rect> banner = sdk::AdOverlay::BannerScreenRect();
  struct Live {
    const engine::Button* button;
    engine::Rect rect;
  };
  std::vector<Live> live;
  engine::Scene* scene = engine::World::Get().activeScene();
  std::vector<engine::GameObject*> roots = scene ? scene->rootObjects() : std::vector<engine::GameObject*>{};
  for (engine::GameObject* go : engine::World::Get().persistentScene()->rootObjects()) roots.push_back(go);
  for (engine::GameObject* root : roots)
    for (engine::Button* b : root->GetComponentsInChildren<engine::Button>(false)) {
      auto* g = b->GetComponent<engine::Graphic>();
      auto* rt = b->GetComponent<engine::RectTransform>();
      engine::Canvas* canvas = engine::CanvasOf(b);
      if (!g || !rt || !canvas || g->EffectiveAlpha() < 0.5f || !g->AcceptsPointer()) continue;
      const engine::Rect c = rt->canvasRect();
      const glm::vec2 p0 = canvas->CanvasToScreen({c.x, c.y}), p1 = canvas->CanvasToScreen({c.x + c.width, c.y + c.height});
      const engine::Rect r{p0.x, p0.y, p1.x - p0.x, p1.y - p0.y};
      const engine::Graphic* top = engine::EventSystem::Pick(r.center());
      const bool onBanner = banner && Overlap(r, *banner) && canvas->sortingOrder < sdk::AdOverlay::kBannerSortingOrder;
      if (top != g && !onBanner) continue;  // under a dialog: out of play for now
      const std::string name = "button " + b->transform()->parent()->gameObject()->name() + "/" + b->gameObject()->name();
      if (!Inside(r, screen, 0.5f)) problems.push_back(name + " is not wholly on the screen: " + Describe(r));
      if (onBanner) problems.push_back(name + " lies under the ad banner");
      for (const Live& other : live)
        if (Overlap(r, other.rect, 1.0f))
          problems.push_back(name + " overlaps button " + other.button->gameObject()->name());
      live.push_back({b, r});
    }

  // A panel a player reads: wholly on the screen and clear of the banner.
  auto checkPanel = [&](const engine::RectTransform* rt, const std::string& name) {
    engine::Canvas* canvas = engine::CanvasOf(rt);
    if (!canvas) return;
    const engine::Rect c = rt->canvasRect();
    const glm::vec2 p0 = canvas->CanvasToScreen({c.x, c.y}), p1 = canvas->CanvasToScreen({c.x + c.width, c.y + c.height});
    const engine::Rect r{p0.x, p0.y, p1.x - p0.x, p1.y - p0.y};
    if (!Inside(r, screen, 0.5f)) problems.push_back(name + " is not wholly on the screen: " + Describe(r));
    if (banner && Overlap(r, *banner, 0.5f)) problems.push_back(name + " lies under the ad banner");
  };
  for (engine::GameObject* root : roots) {
    for (UIPopup* popup : root->GetComponentsInChildren<UIPopup>(false))
      for (engine::RectTransform* rt : popup->GetComponentsInChildren<engine::RectTransform>(false))
        if (rt->gameObject()->name() == "Panel" && rt->transform()->parent()->parent() == popup->transform())
          checkPanel(rt, "panel of " + popup->gameObject()->name());
    for (EndScreen* end : root->GetComponentsInChildren<EndScreen>(false))
      for (engine::RectTransform* rt : end->GetComponentsInChildren<engine::RectTransform>(false))
        if (rt->gameObject()->name() == "Card" && rt->transform()->parent() == end->transform())
          checkPanel(rt, "end screen card");
  }

  // A board cell in sight: its plate's six corners (1.1 out) and its tile's far top edge on
  // the screen, and none of them under the banner, a button or a text (the top bar).
  auto checkCell = [&](const engine::Camera* cam, const engine::Transform* cell, const std::string& name) {
    const glm::vec3 c = cell->position();
    std::vector<glm::vec3> outline;
    for (int i = 0; i < 6; ++i) {
      const float a = glm::radians(60.0f * static_cast<float>(i));
      outline.push_back(c + glm::vec3(1.1f * std::cos(a), 0.24f, 1.1f * std::sin(a)));
    }
    outline.push_back(c + glm::vec3(0.0f, 0.75f, 0.8f));
    bool off = false, underBanner = false, underButton = false, underText = false;
    for (const glm::vec3& w : outline) {
      const glm::vec2 p(cam->WorldToScreenPoint(w));
      off = off || !screen.Contains(p);
      underBanner = underBanner || (banner && banner->Contains(p));
      for (const Live& l : live) underButton = underButton || l.rect.Contains(p);
      for (const Placed& t : texts) underText = underText || t.box.Contains(p);
    }
    if (off) problems.push_back(name + " runs off the screen");
    if (underBanner) problems.push_back(name + " lies under the ad banner");
    if (underButton) problems.push_back(name + " lies under a button");
    if (underText) problems.push_back(name + " lies under a text");
  };
  for (engine::GameObject* root : roots) {
    if (const auto* grid = root->GetComponent<GridEditor>())
      for (const GridEditorCell* cell : grid->allCells) checkCell(grid->camera3D, cell->transform(), "editor cell");
    if (const auto* level = root->GetComponent<LevelEditor>())
      for (const GridCell* cell : level->gridCells) checkCell(level->camera3D, cell->transform(), "level editor cell");
  }

  // The board in play, when nothing lies over it.
  GameManager* gm = GameManager::Instance();
  const bool covered = (UIManager::Instance() && UIManager::Instance()->IsShowingPopup()) ||
                       sdk::AdOverlay::IsShowing() || sdk::consent::ConsentForm::IsShowing();
  if (gm && gm->camera3D && gm->camera3D->gameObject()->activeInHierarchy() && gm->gameState == GameState::Play &&
      !covered)
    for (GridCell* cell : gm->gridCells)
      checkCell(gm->camera3D, cell->transform(), "cell " + std::to_string(cell->Col()) + "," + std::to_string(cell->Index()));
  return problems;
}

// Arrows that read: on every tile of the board in play, the arrow's pixels against its face's
// pixels in the picture itself, at least 3:1 (the contrast non-text marks need). Samples in
// the tile's own frame: along the arrow's shaft and head, and on the top face clear of it.
std::vector<std::string> ArrowContrastProblems(const Png& png) {
  std::vector<std::string> problems;
  GameManager* gm = GameManager::Instance();
  const bool covered = (UIManager::Instance() && UIManager::Instance()->IsShowingPopup()) ||
                       sdk::AdOverlay::IsShowing() || sdk::consent::ConsentForm::IsShowing();
  if (!gm || !gm->camera3D || !gm->camera3D->gameObject()->activeInHierarchy() || gm->gameState != GameState::Play ||
      covered)
    return problems;
  const std::optional<engine::Rect> banner = sdk::AdOverlay::BannerScreenRect();
  // The tutorial's hand is drawn over a tile on purpose.
  std::optional<engine::Rect> hand;
  if (gm->tutorialHand && gm->tutorialHand->gameObject()->activeInHierarchy())
    if (engine::Canvas* canvas = engine::CanvasOf(gm->tutorialHand)) {
      const engine::Rect c = gm->tutorialHand->canvasRect();
      const glm::vec2 p0 = canvas->CanvasToScreen({c.x, c.y}), p1 = canvas->CanvasToScreen({c.x + c.width, c.y + c.height});
      hand = engine::Rect{p0.x, p0.y, p1.x - p0.x, p1.y - p0.y};
    }
  constexpr float s = 0.92f, top = 0.46f;  // the tile's radius and the arrow's height
  const std::array<glm::vec2, 5> arrow{{{0, -0.35f * s}, {0, -0.2f * s}, {0, -0.05f * s}, {0, 0.2f * s}, {0, 0.3f * s}}};
  const std::array<glm::vec2, 4> face{{{0.55f * s, -0.3f * s}, {-0.55f * s, -0.3f * s}, {0.5f * s, 0.35f * s},
                                       {-0.5f * s, 0.35f * s}}};
  auto sample = [&](const Hexagon* tile, glm::vec2 local, engine::Color& sum) {
    const glm::vec4 world = tile->transform()->localToWorldMatrix() * glm::vec4(local.x, top, local.y, 1.0f);
    const glm::vec3 p = gm->camera3D->WorldToScreenPoint(glm::vec3(world));
    const int x = static_cast<int>(p.x), y = png.height - 1 - static_cast<int>(p.y);
    if (x < 0 || y < 0 || x >= png.width || y >= png.height || (banner && banner->Contains(glm::vec2(p))) ||
        (hand && hand->Contains(glm::vec2(p))))
      return false;
    const uint8_t* px = &png.rgba[(static_cast<size_t>(y) * static_cast<size_t>(png.width) + static_cast<size_t>(x)) * 4];
    sum.r += px[0] / 255.0f, sum.g += px[1] / 255.0f, sum.b += px[2] / 255.0f;
    return true;
  };
  for (const Hexagon* tile : gm->hexagons) {
    // A bumping tile and its blocker are in motion (the blocker's body is knocked aside).
    if (tile->isCompleted || tile->isInvalidMoving || tile->IsReacting() || !tile->gameObject()->activeInHierarchy())
      continue;
    engine::Color a{0, 0, 0, 1}, f{0, 0, 0, 1};
    bool seen = true;
    for (glm::vec2 q : arrow) seen = sample(tile, q, a) && seen;
    for (glm::vec2 q : face) seen = sample(tile, q, f) && seen;
    if (!seen) continue;
    a = {a.r / arrow.size(), a.g / arrow.size(), a.b / arrow.size(), 1.0f};
    f = {f.r / face.size(), f.g / face.size(), f.b / face.size(), 1.0f};
    if (const float c = Contrast(a, f); c < 3.0f)
      problems.push_back("the arrow of a tile of colour " + std::to_string(tile->color) + " has a contrast of " +
                         std::to_string(c).substr(0, 4) + " to its face");
  }
  return problems;
}

// ---- the fixture: the real start scene (ads, consent, popups) in an offscreen window

class WindowFlowTest : public GameFixture {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }

  void SetUp() override {
    if (!OffscreenDriverBuiltIn()) GTEST_SKIP() << "this SDL has no offscreen video driver";
    GameFixture::SetUp();
    storeFile_ = tempDir + "/prefs.sqlite";
    UseContentCopy();
  }

  void TearDown() override {
    if (tempDir.empty()) return;  // skipped before the fixture was set up
    window_.reset();
    engine::Application::set_headless(true);
    GameFixture::TearDown();
  }

  // The editors write into the content folder: give them a copy, never the source tree's.
  void UseContentCopy() {
    const fs::path source = fs::path(HEXODUS_SOURCE_DIR) / "content";
    const fs::path copy = fs::path(tempDir) / "content";
    fs::create_directories(copy);
    fs::copy(source / "Resources", copy / "Resources", fs::copy_options::recursive);
    fs::copy_file(source / "settings.json", copy / "settings.json");
    fs::create_directory_symlink(source / "sounds", copy / "sounds");
    engine::Resources::SetContentRoot(copy.string());
  }

  void OpenWindow(int width, int height) {
    window_.reset();
    engine::WindowOptions o;
    o.width = width;
    o.height = height;
    o.audio = false;
    std::string error;
    window_ = engine::Window::Open(o, &error);
    ASSERT_TRUE(window_) << error;
  }

  // Progress and the consent answer, as a player who has been here before has them.
  static void SetProgress(int highestCompleted, bool tutorialDone, bool consentAnswered = true) {
    auto& store = engine::KeyValueStore::Get();
    store.SetInt(UserData::TutorialCompletedKey, tutorialDone ? 1 : 0);
    store.SetInt(UserData::HighestCompletedLevelKey, highestCompleted);
    if (consentAnswered) {
      store.SetInt(sdk::consent::ConsentInformation::kStatusKey,
                   static_cast<int>(sdk::consent::ConsentStatus::Obtained));
      store.SetInt(sdk::consent::ConsentInformation::kAnswerKey, 1);
    }
  }

  // The game as it starts: the start scene, which loads "Game".
  void Boot() { engine::World::Get().LoadScene(kStartSceneName); }

  // One frame of the window: its events, a tick, and (unless `draw` is off) a drawn frame.
  // While `watchScreen_` is on, every frame also compares the picture on the screen with what
  // drawing every frame would show.
  void Step(bool draw = true) {
    window_->PumpEvents();
    if (!draw) {
      engine::RunFrame(kStep);
    } else if (!watchScreen_) {
      window_->Frame(kStep);
    } else {
      window_->Frame(kStep, true);
      std::vector<uint8_t> continuous;
      ASSERT_TRUE(window_->DrawUnshown(continuous));
      if (continuous != window_->lastPixels() && staleFrames_.size() < 10)
        staleFrames_.push_back(watchedFrames_);
      ++watchedFrames_;
    }
  }
  // Both also stop after twice the frames the game time asks for, should the clock stand
  // still (a paused window does not tick).
  void Wait(float seconds, bool draw = true) {
    const double end = engine::Time::time + seconds - 1e-4;
    for (int frames = static_cast<int>(seconds * 120.0f) + 2; engine::Time::time < end && frames > 0; --frames)
      Step(draw);
  }
  bool WaitFor(const std::function<bool()>& pred, float maxSeconds, bool draw = true) {
    const double end = engine::Time::time + maxSeconds;
    for (int frames = static_cast<int>(maxSeconds * 120.0f) + 2; !pred(); --frames) {
      if (engine::Time::time > end || frames <= 0) return false;
      Step(draw);
    }
    return true;
  }

  // A left click at a screen point (pixels, origin bottom-left), pushed into SDL's queue as
  // the window system would deliver it, then read by the window.
  void Click(glm::vec2 screen) {
    const glm::ivec2 win = window_->windowSize(), d = window_->drawableSize();
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = static_cast<int>(screen.x * static_cast<float>(win.x) / static_cast<float>(d.x));
    e.button.y = static_cast<int>((static_cast<float>(d.y) - screen.y) * static_cast<float>(win.y) /
                                  static_cast<float>(d.y));
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);
    window_->PumpEvents();
  }

  // SDL's window point for a screen point (pixels, origin bottom-left).
  glm::ivec2 WindowPoint(glm::vec2 screen) const {
    const glm::ivec2 win = window_->windowSize(), d = window_->drawableSize();
    return {static_cast<int>(screen.x * static_cast<float>(win.x) / static_cast<float>(d.x)),
            static_cast<int>((static_cast<float>(d.y) - screen.y) * static_cast<float>(win.y) / static_cast<float>(d.y))};
  }

  // A press at `from`, `steps` mouse moves to `to` and the release there, as SDL delivers them.
  void DragMouse(glm::vec2 from, glm::vec2 to, int steps) {
    SDL_Event e{};
    const glm::ivec2 a = WindowPoint(from);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = a.x;
    e.button.y = a.y;
    SDL_PushEvent(&e);
    for (int k = 1; k <= steps; ++k) {
      const glm::ivec2 p = WindowPoint(glm::mix(from, to, static_cast<float>(k) / static_cast<float>(steps)));
      SDL_Event m{};
      m.type = SDL_MOUSEMOTION;
      m.motion.x = p.x;
      m.motion.y = p.y;
      m.motion.state = SDL_BUTTON_LMASK;
      SDL_PushEvent(&m);
    }
    const glm::ivec2 b = WindowPoint(to);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.x = b.x;
    e.button.y = b.y;
    SDL_PushEvent(&e);
    window_->PumpEvents();
  }

  // A key press and release as the keyboard delivers them, read by the window at once.
  void PressKey(SDL_Keycode key, Uint16 mod = KMOD_NONE, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
    window_->PumpEvents();
  }

  // The element's rectangle on the screen, in pixels (origin bottom-left).
  static engine::Rect ScreenRect(const engine::Component* element) {
    auto* rt = element->GetComponent<engine::RectTransform>();
    engine::Canvas* canvas = engine::CanvasOf(element);
    if (!rt || !canvas) return {};
    const engine::Rect r = rt->canvasRect();
    const glm::vec2 a = canvas->CanvasToScreen({r.x, r.y});
    const glm::vec2 b = canvas->CanvasToScreen({r.x + r.width, r.y + r.height});
    return {a.x, a.y, b.x - a.x, b.y - a.y};
  }
  bool OnScreen(const engine::Rect& r) const {
    return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= engine::Screen::width + 0.5f &&
           r.y + r.height <= engine::Screen::height + 0.5f;
  }
  // Clicks an element at the centre of its screen rectangle, after checking it is on screen.
  void ClickElement(const engine::Component* element) {
    ASSERT_NE(element, nullptr);
    const engine::Rect r = ScreenRect(element);
    EXPECT_TRUE(OnScreen(r)) << element->gameObject()->name() << " at " << r.x << "," << r.y << " " << r.width
                             << "x" << r.height;
    Click(r.center());
  }

  // The button of a kit button or icon button named `name` under `root`.
  static engine::Button* ButtonNamed(const engine::Component* root, std::string_view name) {
    for (engine::Button* b : root->gameObject()->GetComponentsInChildren<engine::Button>(true)) {
      const engine::Transform* parent = b->transform()->parent();
      if (b->gameObject()->name() == name || (parent && parent->gameObject()->name() == name)) return b;
    }
    return nullptr;
  }

  // The same, anywhere in the active scene.
  static engine::Button* ButtonInScene(std::string_view name) {
    engine::Scene* scene = engine::World::Get().activeScene();
    for (engine::GameObject* go : scene ? scene->rootObjects() : std::vector<engine::GameObject*>{})
      if (engine::Button* b = ButtonNamed(go->transform(), name)) return b;
    return nullptr;
  }

  static bool PopupOpen(const UIPopup* popup) { return popup && popup->gameObject()->activeSelf(); }
  template <class T>
  static T* Popup() {
    UIManager* ui = UIManager::Instance();
    return ui ? ui->GetPopup<T>() : nullptr;
  }

  bool WaitForPlay(float maxSeconds = 10.0f, bool draw = true) {
    return WaitFor([] {
      GameManager* gm = GameManager::Instance();
      return gm && gm->gameState == GameState::Play;
    }, maxSeconds, draw);
  }

  // Clicks the cell of the first tile whose way out is free (one the banner does not cover).
  bool ClickFreeTile() {
    GameManager* gm = GameManager::Instance();
    if (!gm) return false;
    const std::optional<engine::Rect> banner = sdk::AdOverlay::BannerScreenRect();
    for (GridCell* cell : gm->gridCells) {
      Hexagon* tile = cell->Hexagon();
      if (!tile || tile->isCompleted || tile->isInvalidMoving || !tile->CanMove()) continue;
      const glm::vec2 p = ScreenPointOf(cell->transform()->position());
      if (banner && banner->Contains(p)) continue;
      Click(p);
      return true;
    }
    return false;
  }
  // Clicks free tiles until the board is clear; false if it got stuck.
  bool ClearBoard(bool draw = true) {
    for (int guard = 0; guard < 400; ++guard) {
      GameManager* gm = GameManager::Instance();
      if (!gm || gm->IsCompleted()) return true;
      if (gm->gameState == GameState::Play && !ClickFreeTile()) return false;
      Wait(0.1f, draw);
    }
    return false;
  }
  // Clicks the tutorial's cell under the hand until level 1 is clear.
  bool ClearTutorial(bool draw = true) {
    for (int guard = 0; guard < 400; ++guard) {
      GameManager* gm = GameManager::Instance();
      if (!gm || gm->IsCompleted()) return true;
      if (gm->tutorialGridCell && gm->tutorialHand->gameObject()->activeInHierarchy())
        Click(ScreenPointOf(gm->tutorialGridCell->transform()->position()));
      Wait(0.15f, draw);
    }
    return false;
  }

  // Closes a full-screen test ad through its close button, as a player does.
  void CloseAdIfShowing(bool draw = true) {
    if (!sdk::AdOverlay::IsShowing()) return;
    ASSERT_TRUE(WaitFor([] { return sdk::AdOverlay::CanClose(); }, 10.0f, draw));
    const std::optional<glm::vec2> at = sdk::AdOverlay::CloseButtonScreenPoint();
    ASSERT_TRUE(at);
    Click(*at);
    ASSERT_TRUE(WaitFor([] { return !sdk::AdOverlay::IsShowing(); }, 2.0f, draw));
  }

  // The frame as it stands, drawn and written as a PNG.
  void Shot(const fs::path& file) {
    window_->Redraw(true);
    std::string error;
    ASSERT_TRUE(window_->WriteScreenshot(file.string(), &error)) << file << ": " << error;
  }

  std::string storeFile_;
  std::unique_ptr<engine::Window> window_;
  bool watchScreen_ = false;
  int watchedFrames_ = 0;
  std::vector<int> staleFrames_;  // watched frames whose screen was not what continuous drawing shows
};

// A whole level in the window: the opening swing moves the picture, clicks on the tiles
// clear the board, "COMPLETED" is drawn on its gold ribbon, the end screen comes, and a click
// on its NEXT button (after closing the interstitial it asked for) starts the next level.
TEST_F(WindowFlowTest, ALevelFromTheSwingToTheNextLevel) {
  SetProgress(1, true);
  OpenWindow(540, 960);
  Boot();
  ASSERT_TRUE(WaitFor([] { return GameManager::Instance() && GameManager::Instance()->levelNumber != 0; }, 5.0f));
  GameManager* gm = GameManager::Instance();
  ASSERT_EQ(gm->GetLevelNumber(), 2);

  // The swing: the rig turns from its start angles to rest, and the drawn frames change.
  auto turned = [gm] {
    const glm::vec3 a = gm->cameraRoot->localEulerAngles();
    float most = 0.0f;
    for (int i = 0; i < 3; ++i) most = std::max(most, std::fabs(std::remainder(a[i], 360.0f)));
    return most;
  };
  Step();
  ASSERT_EQ(gm->gameState, GameState::None);
  EXPECT_GT(turned(), 5.0f);
  EXPECT_FALSE(gm->playScreen->gameObject()->activeSelf()) << "no play screen during the swing";
  window_->Frame(kStep, true);
  const std::vector<uint8_t> early = window_->lastPixels();
  Wait(0.3f);
  window_->Frame(kStep, true);
  EXPECT_NE(window_->lastPixels(), early) << "the swing moves the board on the screen";
  ASSERT_TRUE(WaitForPlay(3.0f));
  EXPECT_LT(turned(), 0.01f);
  EXPECT_TRUE(gm->playScreen->gameObject()->activeInHierarchy());

  ASSERT_TRUE(ClearBoard());
  BlinkMessage* blink = gm->playScreen->blinkMessage;
  ASSERT_TRUE(WaitFor([blink] { return blink->canvasGroup->alpha >= 0.999f; }, 3.0f));
  EXPECT_EQ(blink->text->text, "COMPLETED");
  window_->Frame(kStep, true);
  {
    // The ribbon's gold fills the message's rectangle on the screen.
    const engine::Rect r = ScreenRect(blink);
    const auto& px = window_->lastPixels();
    const glm::ivec2 d = window_->drawableSize();
    int gold = 0, samples = 0;
    for (float y = r.y + r.height * 0.2f; y < r.y + r.height * 0.8f; y += 3.0f)
      for (float x = r.x + r.width * 0.1f; x < r.x + r.width * 0.9f; x += 3.0f) {
        const size_t row = static_cast<size_t>(d.y - 1 - static_cast<int>(y));
        const uint8_t* p = &px[(row * static_cast<size_t>(d.x) + static_cast<size_t>(x)) * 4];
        gold += p[0] > 220 && p[1] > 160 && p[1] < 230 && p[2] < 120;
        ++samples;
      }
    EXPECT_GT(gold, samples / 3) << "the COMPLETED ribbon is drawn";
  }

  ASSERT_TRUE(WaitFor([gm] { return gm->endScreen->gameObject()->activeInHierarchy(); }, 4.0f));
  EXPECT_EQ(gm->endScreen->titleText->text, "COMPLETED");
  EXPECT_EQ(gm->endScreen->nextButtonText->text, "NEXT");
  EXPECT_FALSE(gm->playScreen->gameObject()->activeSelf());
  CloseAdIfShowing();
  Wait(1.0f);
  EXPECT_EQ(gm->endScreen->scoreText->text, "SCORE: 30");

  engine::Button* next = gm->endScreen->nextButtonText->transform()->parent()->gameObject()->GetComponent<engine::Button>();
  ASSERT_NE(next, nullptr);
  engine::Ref<GameManager> before(gm);
  ClickElement(next);
  ASSERT_TRUE(WaitFor([] { return GameManager::Instance() != nullptr && GameManager::Instance()->levelNumber != 0 &&
                                  GameManager::Instance()->GetLevelNumber() != 2; }, 2.0f));
  EXPECT_FALSE(before) << "the end screen's button reloaded the Game scene";
  gm = GameManager::Instance();
  EXPECT_EQ(gm->GetLevelNumber(), 3);
  EXPECT_EQ(gm->gameState, GameState::None) << "the next level begins with its swing";
  ASSERT_TRUE(WaitForPlay(3.0f));
  EXPECT_FALSE(gm->hexagons.empty());
}

// Drawing follows change: through a scripted level (the swing, a bump, a popup, taps, the win,
// the end screen with its count and celebration) the screen at every frame shows what drawing every frame would
// show, while the frames in which nothing changed draw nothing.
TEST_F(WindowFlowTest, DrawingOnChangeShowsWhatDrawingEveryFrameShows) {
  SetProgress(2, true);  // level 3: four tiles, one blocked at the start
  OpenWindow(360, 640);
  watchScreen_ = true;
  Boot();
  ASSERT_TRUE(WaitForPlay());
  GameManager* gm = GameManager::Instance();
  ASSERT_EQ(gm->GetLevelNumber(), 3);
  Wait(0.5f);

  // Still: nothing is drawn, the picture stays.
  uint64_t drawn = engine::DrawnFrameCount();
  Wait(0.5f);
  EXPECT_EQ(engine::DrawnFrameCount(), drawn) << "a still board draws nothing";

  // A blocked tile bumps and comes back.
  Hexagon* blocked = nullptr;
  for (GridCell* cell : gm->gridCells) {
    Hexagon* tile = cell->Hexagon();
    if (!tile || tile->CanMove()) continue;
    Click(ScreenPointOf(cell->transform()->position()));
    blocked = tile;
    break;
  }
  ASSERT_NE(blocked, nullptr) << "level 3 has a blocked tile at the start";
  drawn = engine::DrawnFrameCount();
  Step();
  EXPECT_TRUE(blocked->isInvalidMoving) << "the tap started the bump";
  EXPECT_EQ(engine::DrawnFrameCount(), drawn + 1) << "the frame of the tap is drawn";
  Wait(1.0f);
  EXPECT_FALSE(blocked->isInvalidMoving) << "the bump is over";

  // A popup drops in over the board, stands still, and goes.
  UIManager::Instance()->ShowNotify("The video is not available now, please try it later!", nullptr);
  Wait(1.0f);
  ASSERT_TRUE(PopupOpen(Popup<NotifyPopup>()));
  drawn = engine::DrawnFrameCount();
  Wait(0.5f);
  EXPECT_EQ(engine::DrawnFrameCount(), drawn) << "a still popup draws nothing";
  UIManager::Instance()->HidePopup<NotifyPopup>();
  Wait(1.0f);
  ASSERT_FALSE(PopupOpen(Popup<NotifyPopup>()));

  // Taps to the win, the end screen counting up, then a popup over it.
  ASSERT_TRUE(ClearBoard());
  ASSERT_TRUE(WaitFor([gm] { return gm->endScreen->gameObject()->activeInHierarchy(); }, 5.0f));
  CloseAdIfShowing();
  Wait(1.5f);

  EXPECT_TRUE(staleFrames_.empty()) << staleFrames_.size() << " frame(s) showed a stale picture, the first at frame "
                                    << staleFrames_.front() << " of " << watchedFrames_;
  EXPECT_LT(static_cast<int>(engine::DrawnFrameCount()), watchedFrames_) << "some frames were not drawn";
}

// The settings switches, clicked in the window, change the stored settings, and a second
// run on the same store shows them as they were left.
TEST_F(WindowFlowTest, SettingsSwitchesChangeAndSurviveARestart) {
  SetProgress(3, true);
  OpenWindow(540, 960);
  Boot();
  ASSERT_TRUE(WaitForPlay());
  ASSERT_TRUE(SettingUtils::IsVibration());
  ASSERT_TRUE(AudioManager::Instance()->SoundOn());
  ASSERT_FALSE(SettingUtils::IsAutoSave());

  auto* settings = Popup<SettingPopup>();
  ASSERT_NE(settings, nullptr);
  ClickElement(ButtonNamed(GameManager::Instance()->playScreen, "SettingButton"));
  ASSERT_TRUE(PopupOpen(settings));
  Wait(0.5f);  // the drop-in is over
  for (UISwitch* sw : {settings->soundSwitch, settings->vibrationSwitch, settings->autoSaveSwitch}) {
    ClickElement(sw);
    Wait(0.25f);
  }
  EXPECT_FALSE(AudioManager::Instance()->SoundOn());
  EXPECT_TRUE(AudioManager::Instance()->MusicOn());
  EXPECT_FALSE(SettingUtils::IsVibration());
  EXPECT_TRUE(SettingUtils::IsAutoSave());
  EXPECT_FLOAT_EQ(settings->soundSwitch->circle->transform()->localPosition().x, -UISwitch::KnobX);
  ClickElement(ButtonNamed(settings, "CloseButton"));
  ASSERT_TRUE(WaitFor([settings] { return !PopupOpen(settings); }, 1.0f));

  // A restart: everything gone, the store closed and opened again from its file.
  window_.reset();
  engine::World::Get().Reset();
  engine::KeyValueStore::Get().Close();
  ASSERT_TRUE(engine::KeyValueStore::Get().Open(storeFile_));
  OpenWindow(540, 960);
  Boot();
  ASSERT_TRUE(WaitForPlay());
  settings = Popup<SettingPopup>();
  ClickElement(ButtonNamed(GameManager::Instance()->playScreen, "SettingButton"));
  Wait(0.5f);
  struct Expect {
    UISwitch* sw;
    bool on;
  };
  for (const Expect& e : {Expect{settings->soundSwitch, false}, Expect{settings->musicSwitch, true},
                          Expect{settings->vibrationSwitch, false}, Expect{settings->autoSaveSwitch, true}}) {
    EXPECT_EQ(e.sw->isOn, e.on);
    EXPECT_FLOAT_EQ(e.sw->circle->transform()->localPosition().x, e.on ? UISwitch::KnobX : -UISwitch::KnobX);
    EXPECT_EQ(e.sw->border->color, e.on ? e.sw->colorOn : e.sw->colorOff);
  }
  EXPECT_FALSE(AudioManager::Instance()->SoundOn());
  EXPECT_FALSE(SettingUtils::IsVibration());
}

// The replay button asks first; No keeps the level as it is, Yes plays it again afresh.
// Level 150 half played in the window, with a bump: a click on the hint opens "NEED A
// HAND?", WATCH plays the rewarded test ad, and closing it once it has granted the reward
// clears the board with no further bump; the end screen lights two stars, with or without the
// bump, and says why.
TEST_F(WindowFlowTest, TheHintsVideoClearsAHalfPlayedLevelWithoutABump) {
  // With one bump before the video, and with none: the video's help earns at most two stars.
  for (int bumps : {1, 0}) {
    SCOPED_TRACE(std::to_string(bumps) + " bumps");
    engine::World::Get().Reset();
    engine::KeyValueStore::Get().DeleteAll();
    SetProgress(149, true);
    OpenWindow(540, 960);
    Boot();
    ASSERT_TRUE(WaitForPlay(10.0f, false));
    GameManager* gm = GameManager::Instance();
    ASSERT_EQ(gm->GetLevelNumber(), 150);
    Wait(1.0f, false);  // the banner and the rewarded ad have loaded
    auto left = [gm] {
      int n = 0;
      for (const Hexagon* h : gm->hexagons) n += !h->isCompleted;
      return n;
    };
    const int tiles = left();
    // The bump: a click on a tile whose way is blocked.
    for (GridCell* cell : gm->gridCells)
      if (Hexagon* h = cell->Hexagon(); bumps > 0 && h && !h->CanMove()) {
        Click(ScreenPointOf(cell->transform()->position()));
        break;
      }
    Wait(1.5f, false);
    ASSERT_EQ(gm->bumpCount, bumps);
    while (left() > tiles / 2) {
      ASSERT_TRUE(ClickFreeTile());
      Wait(0.1f, false);
    }

    engine::Button* hint = ButtonNamed(gm->playScreen, "HintButton");
    ASSERT_NE(hint, nullptr);
    ClickElement(hint);
    auto* offer = Popup<VideoRewardPopup>();
    ASSERT_TRUE(PopupOpen(offer)) << "the hint opens the video offer";
    Wait(0.8f, false);
    ClickElement(ButtonNamed(offer, "WatchButton"));
    ASSERT_TRUE(sdk::AdOverlay::IsShowing()) << "a rewarded test ad plays";
    CloseAdIfShowing(false);
    ASSERT_TRUE(WaitFor([gm] { return gm->gameState == GameState::End; }, 60.0f, false));
    EXPECT_FALSE(PopupOpen(offer));
    EXPECT_EQ(left(), 0);
    EXPECT_EQ(gm->bumpCount, bumps) << "the solve never bumps";
    ASSERT_TRUE(WaitFor([gm] { return gm->endScreen->gameObject()->activeInHierarchy(); }, 6.0f, false));
    const auto& stars = gm->endScreen->winStars;
    ASSERT_EQ(stars.size(), 3u);
    EXPECT_EQ(stars[1]->color, ui_kit::palette::Gold);
    EXPECT_EQ(stars[2]->color, ui_kit::palette::Mist) << "two stars at most";
    EXPECT_EQ(gm->endScreen->bumpText->text, bumps == 1 ? "1 bump, hint used" : "No bumps, hint used");
  }
}

TEST_F(WindowFlowTest, ReplayAsksFirstNoKeepsTheLevelYesReloadsIt) {
  SetProgress(4, true);
  OpenWindow(540, 960);
  Boot();
  ASSERT_TRUE(WaitForPlay());
  GameManager* gm = GameManager::Instance();
  ASSERT_EQ(gm->GetLevelNumber(), 5);
  ASSERT_TRUE(ClickFreeTile());
  Wait(1.0f);
  auto taken = [] {
    GameManager* now = GameManager::Instance();
    if (!now) return -1;
    int n = 0;
    for (const Hexagon* h : now->hexagons) n += h->isCompleted;
    return n;
  };
  ASSERT_EQ(taken(), 1);

  auto* confirm = Popup<ConfirmPopup>();
  ASSERT_NE(confirm, nullptr);
  engine::Button* replay = ButtonNamed(gm->playScreen, "ReplayButton");
  ClickElement(replay);
  ASSERT_TRUE(PopupOpen(confirm));
  EXPECT_EQ(confirm->text->text, "Replay the current level?");
  Wait(0.5f);
  ClickElement(ButtonNamed(confirm, "NoButton"));
  ASSERT_TRUE(WaitFor([confirm] { return !PopupOpen(confirm); }, 1.0f));
  EXPECT_EQ(GameManager::Instance(), gm) << "No keeps the level";
  EXPECT_EQ(taken(), 1);

  ClickElement(replay);
  ASSERT_TRUE(PopupOpen(confirm));
  Wait(0.5f);
  engine::Ref<GameManager> before(gm);
  ClickElement(ButtonNamed(confirm, "YesButton"));
  ASSERT_TRUE(WaitFor([&before] { return !before && GameManager::Instance() != nullptr; }, 2.0f));
  CloseAdIfShowing();
  ASSERT_TRUE(WaitForPlay());
  gm = GameManager::Instance();
  EXPECT_EQ(gm->GetLevelNumber(), 5);
  EXPECT_EQ(taken(), 0) << "the level starts again with every tile";
  EXPECT_EQ(UserData::GetHighestCompletedLevel(), 4);
}

// Back (Escape on a desktop, the phone's Back key) closes the top thing on the screen as its
// own close button would: never the consent form, which needs an answer; a test ad as its X
// does, not while a reward counts down; then the popups from the top down. With nothing open
// it does nothing.
TEST_F(WindowFlowTest, BackClosesTheTopThingAsItsCloseButtonDoes) {
  SetProgress(3, true, /*consentAnswered=*/false);
  OpenWindow(540, 960);
  Boot();
  using sdk::consent::ConsentForm;
  using sdk::consent::ConsentInformation;
  ASSERT_TRUE(WaitFor([] { return ConsentForm::IsShowing(); }, 5.0f));
  auto& store = engine::KeyValueStore::Get();
  for (SDL_Keycode key : {SDLK_ESCAPE, SDLK_AC_BACK}) {
    PressKey(key);
    Wait(0.5f);
    EXPECT_TRUE(ConsentForm::IsShowing()) << "Back answered the consent form";
    EXPECT_FALSE(store.HasKey(ConsentInformation::kAnswerKey));
  }
  Click(*ConsentForm::AcceptButtonScreenPoint());
  ASSERT_TRUE(WaitForPlay());
  ASSERT_TRUE(WaitFor([] { return AdManager::Instance()->adNetwork()->IsInterstitialAvailable(); }, 5.0f));

  // Nothing open: the level goes on and nothing opens or quits.
  GameManager* gm = GameManager::Instance();
  PressKey(SDLK_ESCAPE);
  Wait(0.5f);
  EXPECT_EQ(GameManager::Instance(), gm);
  EXPECT_EQ(gm->gameState, GameState::Play);
  EXPECT_FALSE(UIManager::Instance()->IsShowingPopup());
  EXPECT_FALSE(engine::Application::quitRequested());

  // Two popups: the settings dialog is drawn over the replay question (it comes later under
  // the manager), so Back closes it first; a second press at once closes the question,
  // whose close button only hides it (neither answer runs).
  auto* settings = Popup<SettingPopup>();
  auto* confirm = Popup<ConfirmPopup>();
  int answers = 0;
  ClickElement(ButtonNamed(gm->playScreen, "ReplayButton"));
  ASSERT_TRUE(PopupOpen(confirm));
  Wait(0.4f);
  confirm->onYes = [&answers] { ++answers; };
  confirm->onNo = [&answers] { ++answers; };
  UIManager::Instance()->ShowPopup<SettingPopup>();
  Wait(0.5f);
  ASSERT_TRUE(PopupOpen(settings));
  PressKey(SDLK_ESCAPE, KMOD_NONE, /*repeat=*/true);  // a held key's repeats are not presses
  Wait(0.5f);
  EXPECT_TRUE(PopupOpen(settings));
  PressKey(SDLK_AC_BACK);
  Step();
  PressKey(SDLK_ESCAPE);
  Step();
  EXPECT_TRUE(PopupOpen(settings)) << "closes with its transition, as its close button does";
  ASSERT_TRUE(WaitFor([&] { return !PopupOpen(settings) && !PopupOpen(confirm); }, 1.0f))
      << "settings open: " << PopupOpen(settings) << ", question open: " << PopupOpen(confirm);
  EXPECT_EQ(answers, 0);
  EXPECT_EQ(GameManager::Instance(), gm);

  // The consent form opened again from the settings still wants its answer: Back leaves the
  // form and the settings under it.
  UIManager::Instance()->ShowPopup<SettingPopup>();
  Wait(0.5f);
  ClickElement(ButtonNamed(settings, "PrivacyChoicesButton"));
  ASSERT_TRUE(WaitFor([] { return ConsentForm::IsShowing(); }, 1.0f));
  PressKey(SDLK_AC_BACK);
  Wait(0.5f);
  EXPECT_TRUE(ConsentForm::IsShowing());
  EXPECT_TRUE(PopupOpen(settings));
  Click(*ConsentForm::AcceptButtonScreenPoint());
  ASSERT_TRUE(WaitFor([] { return !ConsentForm::IsShowing(); }, 1.0f));

  // A test ad over a popup: Back closes the ad as its X does, and only the ad.
  engine::LogCapture closedLog;
  AdManager::Instance()->ShowInterstitial();
  ASSERT_TRUE(WaitFor([] { return sdk::AdOverlay::CanClose(); }, 2.0f));
  PressKey(SDLK_ESCAPE);
  ASSERT_TRUE(WaitFor([] { return !sdk::AdOverlay::IsShowing(); }, 1.0f));
  ASSERT_TRUE(WaitFor([&closedLog] { return closedLog.Contains("Interstitial ad full screen content closed."); }, 1.0f));
  Wait(0.5f);
  EXPECT_TRUE(PopupOpen(settings));

  // A rewarded ad has no X while its reward counts down: Back leaves it (and the popup below).
  std::optional<RewardedStatus> reward;
  ASSERT_TRUE(WaitFor([] { return AdManager::Instance()->IsRewardedAvailable(); }, 5.0f));
  AdManager::Instance()->ShowRewarded([&reward](RewardedStatus s) { reward = s; });
  ASSERT_TRUE(sdk::AdOverlay::IsShowing());
  Wait(0.5f);
  PressKey(SDLK_AC_BACK);
  Wait(0.5f);
  EXPECT_TRUE(sdk::AdOverlay::IsShowing());
  EXPECT_TRUE(PopupOpen(settings));
  ASSERT_TRUE(WaitFor([] { return sdk::AdOverlay::CanClose(); }, 10.0f));
  PressKey(SDLK_AC_BACK);
  ASSERT_TRUE(WaitFor([&reward] { return reward.has_value(); }, 2.0f));
  EXPECT_EQ(*reward, RewardedStatus::UserEarnedReward);
  Wait(0.5f);
  EXPECT_TRUE(PopupOpen(settings));
  PressKey(SDLK_ESCAPE);
  ASSERT_TRUE(WaitFor([&] { return !PopupOpen(settings); }, 1.0f));
}

// The settings dialog's PRIVACY CHOICES opens the consent form again where consent applies;
// the new answer is stored and the ads requested from then on follow it, while an ad that was
// requested before keeps the answer it was asked under. Where consent does not apply, the
// entry is not there.
TEST_F(WindowFlowTest, PrivacyChoicesChangeTheConsentAnswerForLaterAds) {
  using sdk::consent::ConsentForm;
  using sdk::consent::ConsentInformation;
  SetProgress(3, true);  // consent given on an earlier run
  OpenWindow(540, 960);
  Boot();
  ASSERT_TRUE(WaitForPlay());
  auto* admob = AdManager::Instance()->GetComponent<AdmobManager>();
  ASSERT_NE(admob, nullptr);
  ASSERT_TRUE(WaitFor([admob] { return admob->IsInterstitialAvailable() && admob->banner(); }, 5.0f));
  const std::shared_ptr<sdk::ads::InterstitialAd> before = admob->interstitial()->interstitialAdForTesting();
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->personalized());

  auto* settings = Popup<SettingPopup>();
  ClickElement(ButtonNamed(GameManager::Instance()->playScreen, "SettingButton"));
  Wait(0.5f);
  engine::Button* choices = ButtonNamed(settings, "PrivacyChoicesButton");
  ASSERT_NE(choices, nullptr);
  ASSERT_TRUE(choices->isActiveAndEnabled());
  EXPECT_EQ(choices->GetComponentInChildren<engine::Text>()->text, "PRIVACY CHOICES");
  ClickElement(choices);
  ASSERT_TRUE(WaitFor([] { return ConsentForm::IsShowing(); }, 1.0f));
  Wait(0.3f);
  Click(*ConsentForm::DeclineButtonScreenPoint());
  ASSERT_TRUE(WaitFor([] { return !ConsentForm::IsShowing(); }, 1.0f));
  auto& store = engine::KeyValueStore::Get();
  EXPECT_EQ(store.GetInt(ConsentInformation::kAnswerKey, -1), 0);
  EXPECT_EQ(ConsentInformation::GetConsentStatus(), sdk::consent::ConsentStatus::Obtained);
  EXPECT_TRUE(PopupOpen(settings)) << "the player comes back to the settings";

  // The ad loaded before keeps its answer; the next request follows the new one.
  EXPECT_TRUE(before->personalized());
  admob->LoadInterstitial();
  ASSERT_TRUE(WaitFor([admob, &before] {
    return admob->IsInterstitialAvailable() && admob->interstitial()->interstitialAdForTesting() != before;
  }, 5.0f));
  EXPECT_FALSE(admob->interstitial()->interstitialAdForTesting()->personalized());
  admob->LoadBanner();
  Wait(1.0f);
  EXPECT_FALSE(admob->banner()->bannerViewForTesting()->personalized());

  // And back again: consent given anew, the next ad is personalised.
  ClickElement(choices);
  ASSERT_TRUE(WaitFor([] { return ConsentForm::IsShowing(); }, 1.0f));
  Wait(0.3f);
  Click(*ConsentForm::AcceptButtonScreenPoint());
  ASSERT_TRUE(WaitFor([] { return !ConsentForm::IsShowing(); }, 1.0f));
  EXPECT_EQ(store.GetInt(ConsentInformation::kAnswerKey, -1), 1);
  admob->LoadInterstitial();
  Wait(1.0f);
  ASSERT_TRUE(admob->IsInterstitialAvailable());
  EXPECT_TRUE(admob->interstitial()->interstitialAdForTesting()->personalized());
  ClickElement(ButtonNamed(settings, "CloseButton"));
  ASSERT_TRUE(WaitFor([settings] { return !PopupOpen(settings); }, 1.0f));

  // Where consent does not apply to this player, the settings offer no privacy choices.
  window_.reset();
  engine::World::Get().Reset();
  ConsentInformation::Reset();
  sdk::AppSettings::Mutable().adsStandIn.consentRequired = false;
  OpenWindow(540, 960);
  Boot();
  ASSERT_TRUE(WaitForPlay());
  ASSERT_TRUE(WaitFor([] { return ConsentInformation::GetConsentStatus() ==
                                  sdk::consent::ConsentStatus::NotRequired; }, 5.0f));
  settings = Popup<SettingPopup>();
  ClickElement(ButtonNamed(GameManager::Instance()->playScreen, "SettingButton"));
  Wait(0.5f);
  choices = ButtonNamed(settings, "PrivacyChoicesButton");
  ASSERT_NE(choices, nullptr);
  EXPECT_FALSE(choices->isActiveAndEnabled());
  EXPECT_TRUE(ButtonNamed(settings, "PrivacyButton")->isActiveAndEnabled());
}

// The real game binary in a window with SDL's disk audio driver: the sound of the taps and
// the wins of two autoplayed levels reaches the device as samples that are not silence.
TEST_F(WindowFlowTest, TapsAndWinsAreHeardOnTheAudioDevice) {
  const std::string binary = HEXODUS_BINARY_DIR "/hexodus";
  ASSERT_TRUE(fs::exists(binary)) << binary;
  const fs::path audio = fs::path(tempDir) / "audio.raw";
  const fs::path out = fs::path(tempDir) / "game.out";
  const fs::path settings = fs::path(tempDir) / "settings.json";
  std::ofstream(settings) << R"({"configUrl": ""})";
  {
    // The music off (it plays at volume 0): only the effects reach the device, with silence
    // between them.
    engine::KeyValueStore store;
    ASSERT_TRUE(store.Open(tempDir + "/game/" + engine::KeyValueStore::kFileName));
    store.SetInt(AudioManager::MusicOnKey, 0);
  }
  Child game({binary, "--autoplay", "2", "--data-dir", tempDir + "/game", "--settings", settings.string(), "--seed",
              "3", "--frames", "7200"},
             {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio.string()},
             out.string());
  const std::optional<int> status = game.Wait(std::chrono::seconds(90));
  ASSERT_TRUE(status) << "the game did not end; its output:\n" << ReadAll(out);
  ASSERT_EQ(*status, 0) << ReadAll(out);
  const std::string log = ReadAll(out);
  EXPECT_NE(log.find("level 1: tiles 7"), std::string::npos) << log;
  EXPECT_NE(log.find("level 2: tiles 3"), std::string::npos) << log;

  // Signed 16-bit stereo at 44.1 kHz: silence is zero, and the clips peak far above any
  // rounding noise. Sound comes in bursts (the taps' hops, "COMPLETED", the end screen's win)
  // with silence between them, so one stuck noise would not pass.
  const std::string raw = ReadAll(audio);
  constexpr size_t kFrameBytes = 4, kRate = 44100, kWindow = kRate / 100;  // 10 ms
  ASSERT_GT(raw.size(), kRate * kFrameBytes) << "at least a second of audio was written";
  size_t loud = 0, bursts = 0, quietWindows = 100;
  int peak = 0;
  for (size_t w = 0; (w + 1) * kWindow * kFrameBytes <= raw.size(); ++w) {
    bool any = false;
    for (size_t i = w * kWindow * kFrameBytes; i < (w + 1) * kWindow * kFrameBytes; i += 2) {
      int16_t v = 0;
      std::memcpy(&v, &raw[i], 2);
      const int a = std::abs(static_cast<int>(v));
      peak = std::max(peak, a);
      loud += a > 256;
      any = any || a > 256;
    }
    if (any && quietWindows >= 10) ++bursts;  // after a tenth of a second of silence
    quietWindows = any ? 0 : quietWindows + 1;
  }
  EXPECT_GT(peak, 2000);
  EXPECT_GT(loud, kRate / 10) << "a tenth of a second of sound at least";
  EXPECT_GE(bursts, 3u) << "taps and wins sound apart, with silence between";
}

// The music reaches SDL's disk audio device with the MUSIC switch on, and nothing does with
// it off (off plays at volume 0). No tap is made, so no effect sounds meanwhile.
TEST_F(WindowFlowTest, TheMusicIsHeardWithTheSwitchOnAndSilentWithItOff) {
  const std::string binary = HEXODUS_BINARY_DIR "/hexodus";
  ASSERT_TRUE(fs::exists(binary)) << binary;
  const fs::path settings = fs::path(tempDir) / "settings.json";
  std::ofstream(settings) << R"({"configUrl": ""})";
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "music on" : "music off");
    const std::string data = tempDir + (on ? "/music_on" : "/music_off");
    {
      engine::KeyValueStore store;
      ASSERT_TRUE(store.Open(data + "/" + engine::KeyValueStore::kFileName));
      store.SetInt(AudioManager::MusicOnKey, on ? 1 : 0);
      store.SetInt(UserData::TutorialCompletedKey, 1);
      store.SetInt(UserData::HighestCompletedLevelKey, 4);
    }
    const fs::path audio = fs::path(data) / "audio.raw";
    const fs::path out = fs::path(data) / "game.out";
    Child game({binary, "--data-dir", data, "--settings", settings.string(), "--seed", "3", "--frames", "150"},
               {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio.string()},
               out.string());
    const std::optional<int> status = game.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(status) << ReadAll(out);
    ASSERT_EQ(*status, 0) << ReadAll(out);
    // Signed 16-bit stereo at 44.1 kHz.
    const std::string raw = ReadAll(audio);
    ASSERT_GT(raw.size(), 44100u * 4u / 2u) << "half a second of audio at least";
    int peak = 0;
    size_t sounding = 0;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
      int16_t v = 0;
      std::memcpy(&v, &raw[i], 2);
      peak = std::max(peak, std::abs(static_cast<int>(v)));
      sounding += std::abs(static_cast<int>(v)) > 64;
    }
    if (on) {
      EXPECT_GT(peak, 1000) << "the music plays";
      EXPECT_GT(sounding, raw.size() / 2 / 4) << "a quarter of the samples at least";
    } else {
      EXPECT_LE(peak, 64) << "the music plays at volume 0";
    }
  }
}

// A launch in a landscape window and a live resize through every shape: after each, the large
// board is whole between the top bar and the banner, the settings dialog and the end screen
// are whole and clear of the banner, and the banner is 54 points high, a point being a pixel
// of a 360 by 640 point phone fitted into the window: 50.6 pixels at 900x600 (0.9375 a
// point), 64.8 at 1024x768, 81 at 540x960.
TEST_F(WindowFlowTest, ALiveResizeKeepsEveryShapeInPlace) {
  SetProgress(99, true);
  OpenWindow(900, 600);
  Boot();
  ASSERT_TRUE(WaitForPlay(10.0f, false));
  ASSERT_TRUE(WaitFor([] { return sdk::AdOverlay::BannerVisible(); }, 5.0f, false));
  GameManager* gm = GameManager::Instance();
  ASSERT_EQ(gm->GetLevelNumber(), 100);
  struct Shape {
    int width, height;
    float bannerPx;
  };
  for (const Shape& shape : {Shape{900, 600, 54.0f * 600 / 640}, {1024, 768, 64.8f}, {768, 1024, 54.0f * 1024 / 640},
                             {1000, 1000, 54.0f * 1000 / 640}, {1080, 2400, 162.0f}, {540, 960, 81.0f}}) {
    SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height));
    window_->SetSize(shape.width, shape.height);
    Wait(0.1f);
    if (window_->drawableSize() != glm::ivec2(shape.width, shape.height)) GTEST_SKIP() << "this video driver keeps the window size";
    const std::optional<engine::Rect> banner = sdk::AdOverlay::BannerScreenRect();
    ASSERT_TRUE(banner);
    // Within a pixel and a half: the banner's size is made in whole pixels at the launch size.
    EXPECT_NEAR(banner->height, shape.bannerPx, 1.5f);
    EXPECT_NEAR(banner->width, static_cast<float>(shape.width), 0.5f);
    std::string list;
    for (const std::string& p : LookProblems(shape.width, shape.height)) list += "\n  " + p;
    EXPECT_TRUE(list.empty()) << "the board shows:" << list;
    SettingPopup* settings = Popup<SettingPopup>();
    ClickElement(ButtonNamed(gm->playScreen, "SettingButton"));
    ASSERT_TRUE(PopupOpen(settings));
    Wait(0.8f, false);
    list.clear();
    for (const std::string& p : LookProblems(shape.width, shape.height)) list += "\n  " + p;
    EXPECT_TRUE(list.empty()) << "the settings dialog shows:" << list;
    settings->Hide();
    ASSERT_TRUE(WaitFor([settings] { return !PopupOpen(settings); }, 2.0f, false));
  }
  // The end screen, then a resize under it.
  gm->EndGame(false);
  ASSERT_TRUE(WaitFor([gm] { return gm->endScreen->gameObject()->activeInHierarchy(); }, 4.0f, false));
  CloseAdIfShowing(false);
  for (auto [w, h] : {std::pair{900, 600}, {1024, 768}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    window_->SetSize(w, h);
    Wait(0.5f);
    std::string list;
    for (const std::string& p : LookProblems(w, h)) list += "\n  " + p;
    EXPECT_TRUE(list.empty()) << "the end screen shows:" << list;
  }
}

// The gallery: every screen, dialog, overlay and editor drawn at phone sizes, each a PNG that
// reads back at the window's size, is not one flat colour and shows none of LookProblems.
// HEXODUS_GALLERY_DIR keeps the pictures (scripts/screenshots sets it), HEXODUS_GALLERY_SIZES
// (e.g. "540x960,1080x1920") picks the sizes; by default every shape the game fits (kShapes)
// into a temporary folder.
class GalleryTest : public WindowFlowTest {
 protected:
  // Phones from 9:16 to 9:20, a 3:4 tablet both ways, 3:2, 16:10 and a square window.
  static constexpr const char* kShapes = "540x960,1080x1920,1080x2400,768x1024,1024x768,900x600,1440x900,1000x1000";
  struct Size {
    int width, height;
    std::string Suffix() const { return std::to_string(width) + "x" + std::to_string(height); }
  };
  static std::vector<Size> Sizes() {
    const char* env = std::getenv("HEXODUS_GALLERY_SIZES");
    std::vector<Size> sizes;
    std::istringstream in(env && *env ? env : kShapes);
    for (std::string item; std::getline(in, item, ',');) {
      Size s{};
      if (std::sscanf(item.c_str(), "%dx%d", &s.width, &s.height) == 2 && s.width >= 64 && s.height >= 64)
        sizes.push_back(s);
    }
    return sizes;
  }

  // Writes the shot and checks it: right size, more than one colour.
  void Keep(const std::string& name, const Size& size) {
    const fs::path file = folder_ / (name + "_" + size.Suffix() + ".png");
    Shot(file);
    Png png;
    ASSERT_TRUE(ReadPng(file, png)) << file;
    EXPECT_EQ(glm::ivec2(png.width, png.height), window_->drawableSize()) << file;
    EXPECT_GT(DistinctColours(png.rgba), 8u) << file << " is (nearly) one flat colour";
    std::string list;
    for (const std::string& p : LookProblems(png.width, png.height)) list += "\n  " + p;
    for (const std::string& p : ArrowContrastProblems(png)) list += "\n  " + p;
    EXPECT_TRUE(list.empty()) << file.filename().string() << " shows:" << list;
    written_.push_back(file);
  }

  // Shows a popup, lets its entrance finish, keeps the shot, and closes it again.
  template <class T>
  void KeepPopup(const std::string& name, const Size& size, const std::function<void()>& show) {
    T* popup = Popup<T>();
    ASSERT_NE(popup, nullptr);
    show();
    ASSERT_TRUE(PopupOpen(popup)) << name;
    Wait(0.8f, false);
    Keep(name, size);
    popup->Hide();
    ASSERT_TRUE(WaitFor([popup] { return !PopupOpen(popup); }, 2.0f, false));
  }

  void RunGallery(const Size& size);

  fs::path folder_;
  std::vector<fs::path> written_;
};

std::set<GridEditorCell*> SelectedCells(const GridEditor* grid) {
  std::set<GridEditorCell*> out;
  for (GridEditorCell* cell : grid->allCells)
    if (cell->IsSelected()) out.insert(cell);
  return out;
}

void GalleryTest::RunGallery(const Size& size) {
  // A first start: the consent form over the tutorial.
  engine::World::Get().Reset();
  engine::KeyValueStore::Get().Close();
  fs::remove(storeFile_);
  ASSERT_TRUE(engine::KeyValueStore::Get().Open(storeFile_));
  engine::Random::Seed(11);
  OpenWindow(size.width, size.height);
  Boot();
  ASSERT_TRUE(WaitFor([] { return sdk::consent::ConsentForm::IsShowing(); }, 10.0f, false));
  Wait(0.2f, false);
  Keep("consent", size);
  Click(*sdk::consent::ConsentForm::AcceptButtonScreenPoint());
  ASSERT_TRUE(WaitFor([] { return !sdk::consent::ConsentForm::IsShowing(); }, 2.0f, false));

  // The tutorial with its hand, cleared; "COMPLETED" at full strength, then the end screen.
  ASSERT_TRUE(WaitFor([] {
    GameManager* gm = GameManager::Instance();
    return gm && gm->tutorialHand->gameObject()->activeInHierarchy();
  }, 5.0f, false));
  Wait(1.0f, false);  // the banner has loaded by now
  Keep("play_tutorial", size);
  ASSERT_TRUE(ClearTutorial(false));
  GameManager* gm = GameManager::Instance();
  BlinkMessage* blink = gm->playScreen->blinkMessage;
  ASSERT_TRUE(WaitFor([blink] { return blink->canvasGroup->alpha >= 0.999f; }, 4.0f, false));
  Keep("play_completed", size);
  ASSERT_TRUE(WaitFor([gm] { return gm->endScreen->gameObject()->activeInHierarchy(); }, 4.0f, false));
  Wait(2.5f, false);  // the scores have counted up
  Keep("end_win_tutorial", size);

  // A mid-game board: the play screen and every dialog over it.
  SetProgress(11, true);
  ClickElement(gm->endScreen->nextButtonText->transform()->parent()->gameObject()->GetComponent<engine::Button>());
  ASSERT_TRUE(WaitForPlay(5.0f, false));
  gm = GameManager::Instance();
  ASSERT_EQ(gm->GetLevelNumber(), 12);
  Wait(0.5f, false);
  Keep("play", size);
  KeepPopup<ConfirmPopup>("popup_confirm", size,
                          [this, gm] { ClickElement(ButtonNamed(gm->playScreen, "ReplayButton")); });
  KeepPopup<NotifyPopup>("popup_notify", size, [] {
    UIManager::Instance()->ShowNotify("The video is not available now, please try it later!", nullptr);
  });
  KeepPopup<VideoRewardPopup>("popup_video_reward", size,
                              [] { UIManager::Instance()->ShowPopup<VideoRewardPopup>(); });
  KeepPopup<RatePopup>("popup_rate", size, [] { UIManager::Instance()->ShowPopup<RatePopup>(); });
  KeepPopup<RatePopup>("popup_rate_touched", size, [this] {
    UIManager::Instance()->ShowPopup<RatePopup>();
    Wait(0.8f, false);
    ClickElement(Popup<RatePopup>()->starButtons.at(3)->image);
  });
  KeepPopup<SettingPopup>("popup_settings", size,
                          [this, gm] { ClickElement(ButtonNamed(gm->playScreen, "SettingButton")); });
  // A low rating is thanked too.
  KeepPopup<NotifyPopup>("popup_thanks", size, [this] {
    UIManager::Instance()->ShowPopup<RatePopup>();
    Wait(0.8f, false);
    ClickElement(Popup<RatePopup>()->starButtons.at(1)->image);
    ClickElement(Popup<RatePopup>()->rateButton);
    Wait(0.6f, false);
  });

  // The first bump: the blocker flashes over its marked cell, and the tip shows above the
  // banner. The level had 1 star before, so its 2 stars now are a new best.
  engine::KeyValueStore::Get().SetInt("best_stars_12", 1);
  Hexagon* bumper = nullptr;
  for (GridCell* cell : gm->gridCells)
    if (Hexagon* tile = cell->Hexagon(); tile && !tile->isCompleted && !tile->CanMove()) {
      Click(ScreenPointOf(cell->transform()->position()));
      bumper = tile;
      break;
    }
  ASSERT_NE(bumper, nullptr) << "level 12 has a blocked tile at the start";
  ASSERT_TRUE(WaitFor([gm] {
    return std::any_of(gm->hexagons.begin(), gm->hexagons.end(), [](const Hexagon* h) { return h->IsReacting(); });
  }, 1.0f, false));
  Keep("play_bump", size);
  ASSERT_TRUE(WaitFor([bumper] { return !bumper->isInvalidMoving; }, 1.0f, false));

  // The win: the interstitial it asks for, then the end screen with each celebration.
  ASSERT_TRUE(ClearBoard(false));
  ASSERT_TRUE(WaitFor([gm] { return gm->endScreen->gameObject()->activeInHierarchy(); }, 6.0f, false));
  if (sdk::AdOverlay::IsShowing()) {
    Wait(0.3f, false);
    Keep("ad_interstitial", size);
    CloseAdIfShowing(false);
  } else {
    ADD_FAILURE() << "the first won level after the tutorial asked for no interstitial";
  }
  Wait(2.5f, false);
  Keep("end_win", size);
  EndScreen* end = gm->endScreen;
  for (size_t i = 0; i < end->winEffects.size(); ++i) {
    for (size_t j = 0; j < end->winEffects.size(); ++j) end->winEffects[j]->SetActive(i == j);
    Wait(0.3f, false);
    Keep("end_win_effect" + std::to_string(i + 1), size);
  }

  // A big board, then a loss.
  SetProgress(99, true);
  ClickElement(end->nextButtonText->transform()->parent()->gameObject()->GetComponent<engine::Button>());
  ASSERT_TRUE(WaitForPlay(5.0f, false));
  gm = GameManager::Instance();
  ASSERT_EQ(gm->GetLevelNumber(), 100);
  Wait(0.5f, false);
  Keep("play_large", size);
  // The tip's strip over a big board stays clear of its cells.
  gm->playScreen->ShowLine(GameManager::BumpTipText, GameManager::TipSeconds);
  Wait(0.4f, false);
  Keep("play_large_tip", size);
  gm->EndGame(false);
  ASSERT_TRUE(WaitFor([gm] { return gm->endScreen->gameObject()->activeInHierarchy(); }, 4.0f, false));
  CloseAdIfShowing(false);
  Wait(1.0f, false);
  Keep("end_lose", size);

  // A rewarded test ad counting down.
  AdManager::Instance()->ShowRewarded(nullptr);
  ASSERT_TRUE(sdk::AdOverlay::IsShowing()) << "a rewarded test ad was loaded at start";
  Wait(1.2f, false);
  Keep("ad_rewarded", size);
  CloseAdIfShowing(false);

  // The editors, opened on their own as designers open them (no ads, no popups): a selection
  // in the grid editor, carried into the level editor. Each size saves as if for the first
  // time: an earlier size's files would wait for a second save to be replaced.
  engine::World::Get().Reset();
  for (const char* folder : {"GridLayouts", "Levels"})
    std::filesystem::remove(engine::Paths::Join(engine::Paths::DataPath(), std::string("Resources/") + folder + "/temp.json"));
  engine::World::Get().LoadScene(kGridEditorSceneName);
  GridEditor* grid = nullptr;
  ASSERT_TRUE(WaitFor([&grid] {
    engine::Scene* scene = engine::World::Get().activeScene();
    for (engine::GameObject* go : scene ? scene->rootObjects() : std::vector<engine::GameObject*>{})
      if ((grid = go->GetComponent<GridEditor>()) && !grid->allCells.empty()) return true;
    return false;
  }, 2.0f, false));
  for (GridEditorCell* cell : grid->allCells) {
    const glm::vec3 p = cell->transform()->localPosition();
    const int col = static_cast<int>(std::lround(p.x / 1.74f));
    if (col >= 2 && col <= 6 && p.z >= 4.0f && p.z <= 15.0f)
      Click(glm::vec2(grid->camera3D->WorldToScreenPoint(cell->transform()->position())));
  }
  Step(false);
  Keep("editor_grid", size);
  // A drag down column 8 paints a run of cells; S saves, and the strip shows "OK" over the
  // path written; Ctrl+Z takes the run back.
  const std::set<GridEditorCell*> before = SelectedCells(grid);
  auto cellPoint = [grid](int c, int i) {
    return glm::vec2(grid->camera3D->WorldToScreenPoint(
        grid->allCells.at(static_cast<size_t>(c * GridEditor::CellsPerColumn + i))->transform()->position()));
  };
  DragMouse(cellPoint(8, 2), cellPoint(8, 8), 12);
  EXPECT_EQ(SelectedCells(grid).size(), before.size() + 7);
  PressKey(SDLK_s);
  Step(false);
  ASSERT_EQ(grid->messages->messages().size(), 2u);
  EXPECT_EQ(grid->messages->messages()[0].text, "OK");
  Keep("editor_grid_saved", size);
  PressKey(SDLK_z, KMOD_LCTRL);
  EXPECT_EQ(SelectedCells(grid), before);
  ClickElement(ButtonInScene("LevelEditorButton"));
  LevelEditor* level = nullptr;
  ASSERT_TRUE(WaitFor([&level] {
    engine::Scene* scene = engine::World::Get().activeScene();
    for (engine::GameObject* go : scene ? scene->rootObjects() : std::vector<engine::GameObject*>{})
      if ((level = go->GetComponent<LevelEditor>()) && !level->gridCells.empty()) return true;
    return false;
  }, 2.0f, false));
  Step(false);
  Keep("editor_level", size);
  ClickElement(level->touchMode);
  Step(false);
  EXPECT_TRUE(level->touchMode->expanded);
  Keep("editor_level_dropdown", size);
  // A press beside the list closes it; then A plays tiles off until the board is stuck:
  // "Not found" in the warning colour, and the readout says it cannot be cleared.
  Click(glm::vec2(window_->drawableSize()) * glm::vec2(0.5f, 0.97f));
  ASSERT_FALSE(level->touchMode->expanded);
  for (int k = 0; k < 60 && (level->messages->messages().empty() || level->messages->messages()[0].text != "Not found"); ++k) {
    PressKey(SDLK_a);
    Step(false);
  }
  ASSERT_FALSE(level->messages->messages().empty());
  EXPECT_EQ(level->messages->messages()[0].text, "Not found");
  EXPECT_NE(level->readout->text.find("cannot be cleared"), std::string::npos) << level->readout->text;
  Keep("editor_level_stuck", size);
  window_.reset();
}

TEST_F(GalleryTest, EveryScreenIsDrawnAtEveryWindowShape) {
  const char* keep = std::getenv("HEXODUS_GALLERY_DIR");
  folder_ = keep && *keep ? fs::path(keep) : fs::path(tempDir) / "gallery";
  fs::create_directories(folder_);
  const std::vector<Size> sizes = Sizes();
  ASSERT_FALSE(sizes.empty());
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.Suffix());
    RunGallery(size);
    if (HasFatalFailure()) return;
  }
  // The play screen and the won end screen are real, different pictures.
  Png play, end;
  ASSERT_TRUE(ReadPng(folder_ / ("play_" + sizes[0].Suffix() + ".png"), play));
  ASSERT_TRUE(ReadPng(folder_ / ("end_win_" + sizes[0].Suffix() + ".png"), end));
  EXPECT_GT(DistinctColours(play.rgba), 8u);
  EXPECT_GT(DistinctColours(end.rgba), 8u);
  EXPECT_NE(play.rgba, end.rgba);
  for (const Size& size : sizes)
    for (const char* name : {"play", "end_win", "end_lose", "popup_confirm", "popup_notify", "popup_video_reward",
                             "popup_rate", "popup_settings", "popup_thanks", "play_bump", "play_large_tip", "consent", "ad_interstitial", "ad_rewarded",
                             "editor_grid", "editor_grid_saved", "editor_level", "editor_level_stuck"})
      EXPECT_TRUE(fs::exists(folder_ / (std::string(name) + "_" + size.Suffix() + ".png"))) << name;
}

}  // namespace
