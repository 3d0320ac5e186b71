// What the player sees and hears, timed to the frame and counted: the opening swing, the end
// delays and fades measured as the first frame at which their end state holds (one frame
// early or late fails), and the sounds and haptic pulses of a hop, an exit, a bump and a win,
// with vibration on and off. Every expected figure is the game's promise written out, not a
// constant read from the code.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Scripts/support/AudioManager.h"
#include "Scripts/screens/BlinkMessage.h"
#include "Scripts/screens/EndScreen.h"
#include "Scripts/screens/PlayScreen.h"
#include "Scripts/support/SettingUtils.h"
#include "engine/audio.h"
#include "engine/ui.h"
#include "support/game_fixture.h"

namespace {

std::vector<int> Column(const std::vector<std::pair<int, int>>& tiles) {
  std::vector<int> p;
  for (size_t i = 0; i < tiles.size(); ++i)
    p.insert(p.end(), {0, static_cast<int>(2 * i), tiles[i].first, tiles[i].second});
  return p;
}
const std::pair<int, int> kEmpty{-1, -1};
std::pair<int, int> Tile(int rotation) { return {1, rotation}; }

// Counts every play of every clip: a source's play id changes with each Play.
class SoundCounter {
 public:
  void Sample() {
    AudioManager* audio = AudioManager::Instance();
    if (!audio) return;
    for (engine::AudioSource* s : audio->soundAudioSources) {
      uint64_t& last = lastPlay_[s];
      if (s->playId != last && s->clip) ++counts_[s->clip->name];
      last = s->playId;
    }
  }
  int operator[](const std::string& name) const {
    auto it = counts_.find(name);
    return it == counts_.end() ? 0 : it->second;
  }

 private:
  std::map<const engine::AudioSource*, uint64_t> lastPlay_;
  std::map<std::string, int> counts_;
};

class TimingsTest : public GameFixture {
 protected:
  // Seconds of game time from now to the first frame at which `done` holds.
  static double SecondsUntil(const std::function<bool()>& done, double limit = 10.0) {
    const double start = engine::Time::time;
    while (!done()) {
      if (engine::Time::time - start > limit) return -1.0;
      Frame();
    }
    return engine::Time::time - start;
  }
};

// One frame of slack below a frame: an end that comes a whole frame early or late fails.
constexpr double kHalfFrame = 0.5 / 60.0;

TEST_F(TimingsTest, TheOpeningSwingLastsNineTenthsOfASecond) {
  UseLevels({{1, LevelJson(Column({Tile(3), Tile(0)}))}, {2, LevelJson(Column({Tile(3)}))}}, "2");
  engine::Prefs::SetInt("is_tutorial_completed", 1);
  GameManager* gm = StartGame(false);
  ASSERT_NE(gm, nullptr);
  ASSERT_EQ(gm->gameState, GameState::None) << "play began before the swing";
  // StartGame(false) returns on the frame the level was chosen, when the swing starts.
  const double swing = SecondsUntil([gm] { return gm->gameState == GameState::Play; });
  EXPECT_NEAR(swing, 0.9, kHalfFrame) << "swing of " << swing << " s";
}

TEST_F(TimingsTest, EndDelaysAndFadesEndOnTheirFrame) {
  struct Case {
    const char* name;
    bool win;
  } cases[] = {{"loss", false}, {"win", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::World::Get().Reset();
    GameManager* gm = PlayBoard(Column({Tile(3), Tile(0)}));
    double fromEnd = 0.0;
    if (c.win) {
      TouchCell(0);  // both face out of the board
      TouchCell(1);
      auto* blink = gm->playScreen->blinkMessage;
      ASSERT_GE(SecondsUntil([blink] { return blink->text->text == "COMPLETED"; }), 0.0);
    } else {
      gm->EndGame(false);
    }
    // 2 s from "COMPLETED" (or from the loss) to the end screen.
    fromEnd = SecondsUntil([gm] { return gm->endScreen->gameObject()->activeSelf(); });
    EXPECT_NEAR(fromEnd, 2.0, kHalfFrame);
    EXPECT_FALSE(gm->playScreen->gameObject()->activeSelf());
    // Then its fade in over 0.15 s, nine frames, the first of them the frame it was switched on
    // in: OutQuad(1/9) = 1 - (8/9)^2 there, full eight frames later.
    auto* group = gm->endScreen->GetComponent<engine::CanvasGroup>();
    ASSERT_NE(group, nullptr);
    EXPECT_NEAR(group->alpha, 1.0f - (8.0f / 9.0f) * (8.0f / 9.0f), 1e-3f);
    const double fade = SecondsUntil([group] { return group->alpha >= 1.0f; });
    EXPECT_NEAR(fade, 0.15 - 1.0 / 60.0, kHalfFrame);
  }
}

// A hop is one arc 1.5 high, reached halfway (frame 6 of 12); a refused tile is first lifted
// by 0.1 and hops from there.
TEST_F(TimingsTest, HopsArcOneAndAHalfHighAndABounceStartsATenthUp) {
  struct Case {
    const char* name;
    std::vector<int> board;
    int tap;
    float lift;
  } cases[] = {
      {"a leaving hop", Column({kEmpty, Tile(3), Tile(0)}), 1, 0.0f},
      {"a bounce", Column({Tile(0), Tile(1)}), 0, 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::World::Get().Reset();
    PlayBoard(c.board);
    Hexagon* tile = TileAt(c.tap);
    const float restY = tile->transform()->position().y;
    TouchCell(c.tap);
    EXPECT_NEAR(tile->transform()->position().y, restY + c.lift, 1e-4f) << "in the frame of the tap";
    float peak = restY;
    for (int i = 0; i < 12; ++i) {
      Frame();
      peak = std::max(peak, tile->transform()->position().y);
    }
    EXPECT_NEAR(peak, restY + c.lift + 1.5f, 0.02f);
  }
}

// The tutorial waits 0.1 s between an accepted tap and the next step's hand; the step routine
// sees the tap on the next frame (it waits until the step's cell was taken), then waits.
TEST_F(TimingsTest, TheTutorialShowsTheNextStepATenthOfASecondAfterATap) {
  GameManager* gm = StartGame();
  ASSERT_TRUE(gm->IsTutorial());
  auto shown = [gm] { return gm->tutorialHand->gameObject()->activeSelf(); };
  ASSERT_GE(SecondsUntil(shown, 2.0), 0.0);
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    GridCell* cell = gm->tutorialGridCell;
    ASSERT_NE(cell, nullptr);
    gm->OnTouchGridCell(cell);
    ASSERT_FALSE(shown());
    EXPECT_NEAR(SecondsUntil(shown, 2.0), 1.0 / 60.0 + 0.1, kHalfFrame);
  }
}

TEST_F(TimingsTest, SoundsAndPulsesPerHopExitBumpAndWin) {
  struct Case {
    const char* name;
    std::vector<int> board;
    std::vector<int> taps;  // in this order, one frame apart
    bool vibration;
    int jumps, drops, bads, pulses;
    bool won;
  } cases[] = {
      // Two hops (over the empty cell, then off the board): a jump sound per hop, one drop.
      {"two hops and out", Column({kEmpty, Tile(3), Tile(0)}), {1}, true, 2, 1, 0, 0, false},
      // A bump on the neighbour: one hop, one bad sound, one pulse; the way back is silent.
      {"bump, vibration on", Column({Tile(0), Tile(1)}), {0}, true, 1, 0, 1, 1, false},
      {"bump, vibration off", Column({Tile(0), Tile(1)}), {0}, false, 1, 0, 1, 0, false},
      // Both tiles face out and leave in one hop each; the last one out wins: one pulse.
      {"win, vibration on", Column({Tile(3), Tile(0)}), {0, 1}, true, 2, 2, 0, 1, true},
      {"win, vibration off", Column({Tile(3), Tile(0)}), {0, 1}, false, 2, 2, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::World::Get().Reset();
    GameManager* gm = PlayBoard(c.board);
    SettingUtils::SetIsVibration(c.vibration);
    sdk::Haptics::ResetCounts();
    SoundCounter sounds;
    sounds.Sample();  // what played before the taps does not count
    for (int tap : c.taps) {
      TouchCell(tap);
      sounds.Sample();
      Frame();
      sounds.Sample();
    }
    for (int i = 0; i < 5 * 60; ++i) {
      Frame();
      sounds.Sample();
      if (gm->endScreen->gameObject()->activeSelf()) break;
    }
    EXPECT_EQ(sounds["jump"], c.jumps);
    EXPECT_EQ(sounds["water_drop"], c.drops);
    EXPECT_EQ(sounds["bad"], c.bads);
    EXPECT_EQ(sdk::Haptics::peekCount(), c.pulses);
    EXPECT_EQ(gm->gameState == GameState::End, c.won);
  }
}

}  // namespace
