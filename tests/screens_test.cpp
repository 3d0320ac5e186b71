// The play and end screens in the real "Game" scene: captions, the blink message's timeline,
// the replay and settings buttons, the end screen's texts and effects, the score count-up,
// the rating offer and the interstitial request.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BaseLibs/AdManager.h"
#include "BaseLibs/IAdNetwork.h"
#include "Scripts/popups/ConfirmPopup.h"
#include "Scripts/popups/RatePopup.h"
#include "Scripts/popups/SettingPopup.h"
#include "Scripts/puzzle/GameManager.h"
#include "Scripts/screens/BlinkMessage.h"
#include "Scripts/screens/EndScreen.h"
#include "Scripts/screens/PlayScreen.h"
#include "Scripts/screens/UIManager.h"
#include "Scripts/support/AudioManager.h"
#include "Scripts/support/UserData.h"
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/random.h"
#include "engine/render_list.h"
#include "engine/text.h"
#include "engine/resources.h"
#include "engine/screen.h"
#include "engine/storage.h"
#include "engine/ui.h"
#include "scenes/GameScene.h"
#include "scenes/PopupsContent.h"
#include "support/fake_ad_network.h"

using namespace engine;

namespace {

// Loads the shipped Game scene on top of a start scene with the shared managers, then calls the
// screens' own methods and reads back texts, alpha, active flags and counted ad calls. SetUp
// prepares a temporary store before loading the scenes, because the level and total score come
// from it, and keeps pointers to the controller and its two screens. Tests overwrite the
// controller's fields through Pretend before showing a screen, then step time by hand with Frames.
// Table tests call Restart between cases so that saved progress and ad counts don't carry over.
constexpr float kFrame = 1.0f / 60.0f;

// The raw pointers belong to the loaded scenes. They go stale when the Game scene reloads, and
// SetUp is what fetches them again.
class ScreensTest : public testing::Test {
 protected:
  std::string dir;
  FakeAdNetwork* ads = nullptr;
  GameManager* game = nullptr;
  PlayScreen* play = nullptr;
  EndScreen* end = nullptr;

  void SetUp() override {
    InitEngine();
    World::Get().Reset();
    Random::Seed(20240611);  // the win effect and everything else drawn here repeat run to run
    Screen::width = 1080;
    Screen::height = 1920;
    std::string pattern = (std::filesystem::temp_directory_path() / "hexodus_screens_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, and the final folder name is known only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    KeyValueStore::Get().Open(dir + "/prefs.sqlite");
    KeyValueStore::Get().DeleteAll();
    // Level 7 of the numbered levels, no tutorial.
    KeyValueStore::Get().SetInt(UserData::HighestCompletedLevelKey, 6);
    KeyValueStore::Get().SetInt(UserData::TutorialCompletedKey, 1);
    // Comes back as "TOTAL SCORE: 130" in the end screen test.
    KeyValueStore::Get().SetInt(UserData::TotalScoreKey, 130);
    Resources::SetContentRoot(HEXODUS_SOURCE_DIR "/content");

    World::Get().RegisterScene("ScreensStart", [this](Scene& s) {
      BuildGlobalData(s);
      BuildAudioManager(s);
      BuildUIManager(s);
      GameObject* adsGo = s.CreateGameObject("AdManager");
      ads = adsGo->AddComponent<FakeAdNetwork>();
      ads->interstitialReady = true;
      adsGo->AddComponent<AdManager>();
    });
    World::Get().RegisterScene("Game", BuildGameScene);
    // The start scene goes first. Its UI, audio and ad objects are still used by the tests after
    // Game has replaced it, so they outlive the scene change.
    World::Get().LoadSceneNow("ScreensStart");
    World::Get().LoadSceneNow("Game");
    RunFrame(kFrame);  // the controller's start sequence; the popups are collected
    game = GameManager::Instance();
    ASSERT_NE(game, nullptr);
    play = game->playScreen;
    end = game->endScreen;
    ASSERT_EQ(game->GetLevelNumber(), 7);
  }
  void TearDown() override {
    // The order matters: the world goes while the store is still open, and the store closes before
    // its folder is deleted.
    World::Get().Reset();
    KeyValueStore::Get().Close();
    std::filesystem::remove_all(dir);
  }
  // A fresh "Game" scene, store and ad counter, for one case of a table.
  void Restart() {
    // Renews `ads`, `game`, `play` and `end`, so a copy of one of them taken before this call must
    // not be used after it. The emptied store also drops keys that a case has added.
    TearDown();
    SetUp();
  }
  static void Frames(int n, float dt = kFrame) {
    for (int i = 0; i < n; ++i) RunFrame(dt);
  }
  // The level as the end screen should see it.
  void Pretend(int level, bool random, bool tutorial, int score) {
    // Sets just the controller's fields; the board and the saved progress stay those of level 7.
    // The captions are written by Show, so call this before it.
    game->levelNumber = level;
    game->isRandomLevel = random;
    game->isTutorial = tutorial;
    game->score = score;
  }
  static int ActiveCount(const std::vector<GameObject*>& objects) {
    int n = 0;
    for (GameObject* go : objects) n += go->activeSelf() ? 1 : 0;
    return n;
  }
  static bool Playing(const std::string& clip) {
    for (AudioSource* s : AudioManager::Instance()->soundAudioSources)
      if (s->isPlaying() && s->clip && s->clip->name == clip) return true;
    return false;
  }
};

TEST_F(ScreensTest, PlayScreenCaptionShowsTheLevelExceptOnRandomLevels) {
  play->Show();
  EXPECT_TRUE(play->gameObject()->activeSelf());
  EXPECT_EQ(play->levelText->text, "LEVEL 7");
  auto* group = play->GetComponent<CanvasGroup>();
  EXPECT_FLOAT_EQ(group->alpha, 0.0f);
  // Ten frames are about 0.167 s, just past the fade.
  Frames(10);
  EXPECT_FLOAT_EQ(group->alpha, 1.0f) << "fades in over 0.15 s";

  game->isRandomLevel = true;
  play->Show();
  EXPECT_EQ(play->levelText->text, "");
  play->Hide();
  EXPECT_FALSE(play->gameObject()->activeSelf()) << "hidden at once, no fade";
}

// The caption stands on the screen's centre line with the hint button shown and hidden, on
// phones and a desktop window, and the widest caption of the catalogue stays clear of the
// buttons beside it.
TEST_F(ScreensTest, PlayScreenCaptionIsCentredWithAndWithoutTheHint) {
  TextSystem& ts = TextSystem::Get();
  std::string error;
  if (!ts.Init(&error)) GTEST_SKIP() << error;
  // Level 500 stands in for the widest caption; the search for the drawn text below relies on this
  // exact number.
  Pretend(500, false, false, 0);
  play->Show();
  Frames(10);
  // Converts two opposite corners from canvas units to screen pixels and takes the size from their
  // difference, so the result can be compared with the window size and with measured text.
  auto screenRect = [](const Component* c) {
    const Rect r = c->GetComponent<RectTransform>()->canvasRect();
    const glm::vec2 a = CanvasOf(c)->CanvasToScreen({r.x, r.y}), b = CanvasOf(c)->CanvasToScreen({r.x + r.width, r.y + r.height});
    return Rect{a.x, a.y, b.x - a.x, b.y - a.y};
  };
  // Measures the image on the button's last child instead of the button's own rectangle. The
  // button therefore needs at least one child, and the last one must carry an Image.
  auto faceOf = [](GameObject* button) { return button->transform()->children().back()->gameObject()->GetComponent<Image>(); };
  GameObject* settings = nullptr;
  for (Transform* child : play->transform()->children())
    if (child->gameObject()->name() == "SettingButton") settings = child->gameObject();
  ASSERT_NE(settings, nullptr);
  for (auto [w, h] : {std::pair{540, 960}, {1080, 2400}, {1920, 1080}, {1024, 768}}) {
    for (bool hint : {true, false}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (hint ? " with the hint" : " without the hint"));
      Screen::width = w;
      Screen::height = h;
      play->hintButton->SetActive(hint);
      // Gives the new window size and the toggled hint a frame to take effect before anything is
      // measured.
      Frames(1);
      const Rect caption = screenRect(play->levelText);
      EXPECT_NEAR(caption.center().x, w * 0.5f, 1.0f);
      DrawFrame frame;
      BuildDrawFrame(w, h, frame);
      const auto text = std::find_if(frame.ui.begin(), frame.ui.end(),
                                     [](const UiDraw& d) { return d.kind == UiKind::Text && d.text == "LEVEL 500"; });
      ASSERT_NE(text, frame.ui.end());
      // Uses the font size and weight that were really drawn. The label's rectangle supplies the
      // centre, but its width says nothing about how far the letters reach.
      const float half = ts.MeasureLine(text->text, text->fontPx, text->bold) * 0.5f;
      const float left = caption.center().x - half, right = caption.center().x + half;
      const Rect gear = screenRect(faceOf(settings));
      EXPECT_GT(left, gear.x + gear.width) << "the caption runs into the settings button";
      const Rect bulb = screenRect(faceOf(play->hintButton));
      // With the hint hidden there is nothing on the right to run into, so only the settings
      // button on the left counts.
      if (hint) {
        EXPECT_LT(right, bulb.x) << "the caption runs into the hint button";
      }
    }
  }
}

TEST_F(ScreensTest, BlinkMessageFadesInBlinksTenTimesAndFadesOutInAboutTwoSecondsAndAHalf) {
  play->Show();
  // A third of a second lets the play screen's own fade finish before the message starts.
  Frames(20);
  BlinkMessage* blink = play->blinkMessage;
  play->ShowBlinkMessage("COMPLETED");
  EXPECT_EQ(blink->text->text, "COMPLETED");
  EXPECT_TRUE(Playing("success"));
  EXPECT_FLOAT_EQ(blink->canvasGroup->alpha, 0.0f);

  std::vector<double> toggles;
  bool shown = blink->text->enabled();
  double visibleUntil = 0.0;
  const double start = Time::time;
  // Four seconds, well past the expected end at 2.4 s, so a surplus toggle or a late fade would be
  // caught.
  for (int i = 0; i < 240; ++i) {
    RunFrame(kFrame);
    if (blink->text->enabled() != shown) {
      shown = blink->text->enabled();
      toggles.push_back(Time::time - start);
    }
    // The whole ribbon blinks with its text: no empty bar ever flashes.
    ASSERT_NE(blink->backing, nullptr);
    EXPECT_EQ(blink->backing->activeSelf(), blink->text->enabled()) << "at " << Time::time - start;
    if (blink->canvasGroup->alpha > 0.0f) visibleUntil = Time::time - start;
    // Picks out the frame at 0.3 s, the 18th, where the fade-in must be complete.
    if (std::abs(Time::time - start - 0.3) < 1e-3) {
      EXPECT_NEAR(blink->canvasGroup->alpha, 1.0f, 1e-3f);
    }
  }
  // Must hold before the times are compared. The first toggle is due at 0.45 + 0.15 = 0.6 s and
  // the tenth at 1.95 s, each within two frames.
  ASSERT_EQ(toggles.size(), 10u);
  for (size_t i = 0; i < toggles.size(); ++i)
    EXPECT_NEAR(toggles[i], 0.45 + 0.15 * static_cast<double>(i + 1), 2 * kFrame) << "toggle " << i;
  EXPECT_TRUE(blink->text->enabled()) << "ten toggles leave the label shown";
  EXPECT_EQ(blink->blinkCount, 10);
  EXPECT_NEAR(visibleUntil, 2.4, 2 * kFrame);
}

TEST_F(ScreensTest, ASecondBlinkRestartsFromTheBeginning) {
  play->Show();
  BlinkMessage* blink = play->blinkMessage;
  blink->Show("ONE");
  // One second in, the toggles due at 0.6, 0.75 and 0.9 s have passed. An odd number leaves the
  // label hidden, so the second Show has to turn it back on as well as reset the count.
  Frames(60);  // in the middle of the blinking
  ASSERT_GT(blink->blinkCount, 0);
  blink->Show("TWO");
  EXPECT_EQ(blink->blinkCount, 0);
  EXPECT_TRUE(blink->text->enabled());
  EXPECT_FLOAT_EQ(blink->canvasGroup->alpha, 0.0f);
  Frames(20);  // 0.33 s: the old repeat would have blinked by now
  EXPECT_EQ(blink->blinkCount, 0);
  // Together with the 20 frames above this is about 2.8 s since the second Show, enough for the
  // full run including the fade-out.
  Frames(150);
  EXPECT_EQ(blink->blinkCount, 10);
  EXPECT_TRUE(blink->text->enabled());
  EXPECT_FLOAT_EQ(blink->canvasGroup->alpha, 0.0f);
}

TEST_F(ScreensTest, ReplayAsksFirstAndItsYesShowsAnInterstitialAndReloads) {
  UIManager* ui = UIManager::Instance();
  auto* confirm = ui->GetPopup<ConfirmPopup>();

  // The tutorial case comes first, while the popup is still closed; a popup left open by the other
  // case would hide a failure.
  game->isTutorial = true;
  play->OnClickReload();
  EXPECT_FALSE(confirm->gameObject()->activeSelf()) << "the tutorial has no replay";

  game->isTutorial = false;
  play->OnClickReload();
  ASSERT_TRUE(confirm->gameObject()->activeSelf());
  EXPECT_EQ(confirm->text->text, "Replay the current level?");
  EXPECT_FALSE(confirm->onNo);
  confirm->OnClickYes();
  EXPECT_EQ(ads->CountOf("ShowInterstitial"), 1);
  // This static value outlives the controller, so it can carry the level across the reload.
  EXPECT_TRUE(GameManager::replayLevelData.has_value());
  GameManager* before = game;
  RunFrame(kFrame);  // the reload happens at the end of the frame
  RunFrame(kFrame);
  ASSERT_NE(GameManager::Instance(), nullptr);
  EXPECT_NE(GameManager::Instance(), before);
  EXPECT_EQ(GameManager::Instance()->GetLevelNumber(), 7) << "the progress is unchanged";
}

TEST_F(ScreensTest, SettingsButtonOpensTheSettings) {
  play->OnClickSetting();
  EXPECT_TRUE(UIManager::Instance()->GetPopup<SettingPopup>()->gameObject()->activeSelf());
}

TEST_F(ScreensTest, EndScreenTextsEffectsAndInterstitialFollowTheOutcome) {
  struct Case {
    const char* name;
    bool win, random, tutorial;
    const char* title;
    const char* level;
    const char* button;
    const char* sound;
    int interstitials;
  } cases[] = {
      {"win", true, false, false, "COMPLETED", "LEVEL: 7", "NEXT", "win", 1},
      {"loss", false, false, false, "GAME OVER", "LEVEL: 7", "REPLAY", "lose", 1},
      {"random win", true, true, false, "COMPLETED", "LEVEL: RANDOM", "NEXT", "win", 1},
      {"tutorial win", true, false, true, "COMPLETED", "LEVEL: 7", "NEXT", "win", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    // The round's 30 points are set on the controller only and never reach the store, so the total
    // below stays at 130 instead of 160.
    Pretend(7, c.random, c.tutorial, 30);
    end->Show(c.win);
    EXPECT_TRUE(end->gameObject()->activeSelf());
    EXPECT_EQ(end->titleText->text, c.title);
    EXPECT_EQ(end->levelText->text, c.level);
    EXPECT_EQ(end->nextButtonText->text, c.button);
    // Both counters start from zero on Show and climb over the following frames; the final values
    // are checked after the wait.
    EXPECT_EQ(end->scoreText->text, "SCORE: 0");
    EXPECT_EQ(end->totalScoreText->text, "TOTAL SCORE: 0");
    EXPECT_TRUE(Playing(c.sound));
    // The request is made within Show itself, before a frame has run. The tutorial is the one
    // outcome here that makes none.
    EXPECT_EQ(ads->CountOf("ShowInterstitial"), c.interstitials);
    EXPECT_EQ(ActiveCount(end->winEffects), c.win ? 1 : 0);
    EXPECT_EQ(end->winEffect->activeSelf(), c.win);
    EXPECT_EQ(end->loseEffects.front()->activeSelf(), !c.win);
    if (c.tutorial) {
      EXPECT_TRUE(end->winEffects.front()->activeSelf()) << "the tutorial always gets the first";
    }
    EXPECT_FLOAT_EQ(end->GetComponent<CanvasGroup>()->alpha, 0.0f);
    // Two seconds cover both the fade and the count-up. The displayed numbers close in on their
    // targets gradually, so what matters is that they round to the target by then.
    Frames(120);
    EXPECT_FLOAT_EQ(end->GetComponent<CanvasGroup>()->alpha, 1.0f);
    EXPECT_EQ(end->scoreText->text, "SCORE: 30");
    EXPECT_EQ(end->totalScoreText->text, "TOTAL SCORE: 130");
  }
}

// Each win shows one effect drawn evenly from all of them: 900 wins under a fixed seed, one
// effect each, and a chi-square over the effects (2 degrees of freedom for three effects: above
// 25 by chance about once in 270,000 seeds; never drawing one of three scores 450).
TEST_F(ScreensTest, WinEffectIsDrawnFromAllOfThemEvenly) {
  Random::Seed(4242);
  const size_t k = end->winEffects.size();
  // With a single effect the draw could not be uneven and the statistic would be zero whatever the
  // code did.
  ASSERT_GE(k, 2u);
  std::vector<int> picked(k, 0);
  const int rounds = 300 * static_cast<int>(k);
  for (int round = 0; round < rounds; ++round) {
    // Clears the previous round's effect, so that what is active afterwards was switched on by
    // this Show.
    for (GameObject* go : end->winEffects) go->SetActive(false);
    end->Show(true);
    int shown = 0;
    for (size_t i = 0; i < k; ++i) {
      const bool on = end->winEffects[i]->activeSelf();
      picked[i] += on ? 1 : 0;
      shown += on ? 1 : 0;
    }
    ASSERT_EQ(shown, 1) << "a win shows exactly one effect";
  }
  const double expected = static_cast<double>(rounds) / static_cast<double>(k);
  double chi = 0;
  // Sums squared deviation over expectation. With three effects 300 draws each are expected, so
  // counts of 330, 290 and 280 would give (900 + 100 + 400) / 300, about 4.7, far below the limit.
  for (size_t i = 0; i < k; ++i) chi += (picked[i] - expected) * (picked[i] - expected) / expected;
  EXPECT_LT(chi, 25.0) << "draws per effect: " << ::testing::PrintToString(picked);
}

TEST_F(ScreensTest, ScoreDisplaysRoundHalvesToEvenAndLongFramesJumpToTheTarget) {
  // Activated directly instead of through Show, so the test alone decides the targets and the
  // trailing values.
  end->gameObject()->SetActive(true);
  end->score = 10;
  end->totalScore = 10;
  struct Case {
    float follow;
    // The halves tell the rounding rules apart: rounding half up would show 3 for 2.5, while half
    // to even gives 2, and 3.5 gives 4 under both.
    const char* shown;
  } cases[] = {{2.5f, "SCORE: 2"}, {3.5f, "SCORE: 4"}, {2.49f, "SCORE: 2"}, {9.6f, "SCORE: 10"}};
  for (const Case& c : cases) {
    end->followScore = c.follow;
    RunFrame(0.0f);  // no time passes: the display shows the trailing value
    EXPECT_EQ(end->scoreText->text, c.shown) << c.follow;
  }
  // A frame of 0.2 s or more must land exactly on the target. Together with the half step at 0.1 s
  // below, this fits a share of 5 times the frame time, capped at one; without the cap, 0.5 s
  // would overshoot 40 and show 100.
  for (float dt : {0.2f, 0.5f}) {
    end->followScore = 0.0f;
    end->followTotalScore = 0.0f;
    end->score = 40;
    end->totalScore = 1234;
    RunFrame(dt);
    EXPECT_EQ(end->followScore, 40.0f) << dt;
    EXPECT_EQ(end->scoreText->text, "SCORE: 40");
    EXPECT_EQ(end->totalScoreText->text, "TOTAL SCORE: 1234");
  }
  end->followScore = 0.0f;
  end->score = 100;
  RunFrame(0.1f);  // half the distance in a 0.1 s frame
  EXPECT_EQ(end->scoreText->text, "SCORE: 50");
}

TEST_F(ScreensTest, RatingIsOfferedOnlyAfterWinningLevelFiveOrFifteenUnrated) {
  struct Case {
    int level;
    bool win;
    bool rated;
    bool random;
    bool offered;
  } cases[] = {
      {5, true, false, false, true},   {15, true, false, false, true}, {5, true, false, true, true},
      {4, true, false, false, false},  {6, true, false, false, false}, {14, true, false, false, false},
      {16, true, false, false, false}, {5, false, false, false, false}, {15, false, false, false, false},
      {5, true, true, false, false},   {15, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << (c.win ? " win" : " loss") << (c.rated ? " rated" : "")
                                    << (c.random ? " random" : ""));
    Restart();
    // Has to follow Restart, which empties the store, and precede Show, which decides on the
    // offer.
    if (c.rated) KeyValueStore::Get().SetInt("is_rated", 1);
    Pretend(c.level, c.random, false, 10);
    end->Show(c.win);
    EXPECT_EQ(UIManager::Instance()->GetPopup<RatePopup>()->gameObject()->activeSelf(), c.offered);
  }
}

TEST_F(ScreensTest, NextButtonReloadsTheGame) {
  GameManager* before = game;
  end->Show(true);
  end->OnClickNext();
  // The click does not swap the controller at once; the reload needs frames to run before the new
  // instance can be looked up.
  Frames(2);
  ASSERT_NE(GameManager::Instance(), nullptr);
  EXPECT_NE(GameManager::Instance(), before);
}

}  // namespace
