// The popup manager and the popup base: lookup by exact class, the show / hide protocol with
// its completion counts, and the fade, move and scale transitions.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Scripts/popups/PopupEffectFade.h"
#include "Scripts/popups/PopupEffectMove.h"
#include "Scripts/popups/PopupEffectScale.h"
#include "Scripts/popups/UIPopup.h"
#include "Scripts/popups/UIPopupEffect.h"
#include "Scripts/screens/UIManager.h"
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/screen.h"
#include "engine/tween.h"
#include "engine/ui.h"

using namespace engine;

namespace {

// Tests step the engine by hand in fixed frames, then check the log a probe popup keeps of its
// hooks and the values the transitions write. At 60 frames a second a 0.3 s transition lasts 18
// frames, so checks sit at 17 frames (still running) and 19 (finished). Rounding in the summed
// frame time therefore can't decide a result.
constexpr float kFrame = 1.0f / 60.0f;

// Records every hook with what it could see at that moment.
class ProbePopup : public UIPopup {
 public:
  std::vector<std::string> events;
  std::string lastText;
  // Starts at a value the tests don't expect, as does activeBeforeShow, so a hook that never ran
  // can't pass for one that saw an empty list and a switched-off object.
  size_t effectsSeenBeforeShow = 99;
  bool activeBeforeShow = true;

 protected:
  void OnBeforeShow(const PopupParams* param) override {
    events.push_back("beforeShow");
    lastText = GetParam<std::string>(param, "text");
    effectsSeenBeforeShow = popupEffects.size();
    activeBeforeShow = gameObject()->activeSelf();
  }
  // Reads the text again from the param given here, which shows whether the params outlive the
  // caller's own copy.
  void OnAfterShow(const PopupParams* param) override {
    events.push_back("afterShow:" + GetParam<std::string>(param, "text"));
  }
  void OnBeforeHide() override { events.push_back("beforeHide"); }
  // Logs the active state too, so "afterHide:off" proves that the object was switched off before
  // this hook ran.
  void OnAfterHide() override { events.push_back("afterHide:" + std::string(gameObject()->activeSelf() ? "on" : "off")); }
};
// Is also a ProbePopup by inheritance, so a lookup that accepted subclasses would return it by
// mistake.
class DerivedProbePopup : public ProbePopup {};
class OtherPopup : public UIPopup {};

// Bit flags: kFade | kMove gives 3, and AddPopup tests each bit separately.
enum EffectSet { kNone = 0, kFade = 1, kMove = 2, kScale = 4, kBase = 8 };

class PopupsTest : public testing::Test {
 protected:
  UIManager* manager = nullptr;

  void SetUp() override {
    // Order matters: the reset clears what an earlier test left in the shared world, and the scene
    // must be registered before it can be loaded by name.
    InitEngine();
    World::Get().Reset();
    Screen::width = 1080;
    Screen::height = 1920;
    World::Get().RegisterScene("Popups", [](Scene&) {});
    World::Get().LoadSceneNow("Popups");
    GameObject* root = World::Get().activeScene()->CreateGameObject("UIManager");
    root->AddComponent<RectTransform>();
    root->AddComponent<Canvas>();
    manager = root->AddComponent<UIManager>();
  }
  void TearDown() override { World::Get().Reset(); }

  // Builds a switched-off popup under the manager, with a "Content" child for the move and scale
  // effects to act on. The effects themselves sit on the popup's own object. Pass content to get
  // the child's transform back.
  template <class P>
  P* AddPopup(const std::string& name, int effects, Transform** content = nullptr) {
    Scene& s = *World::Get().activeScene();
    GameObject* go = s.CreateGameObject(name, manager->transform());
    // Switched off before the popup component is added, so the object first switches on in Show.
    // Effects are collected at that moment, which is why those added below, or later by a test,
    // are still found.
    go->SetActive(false);
    go->AddComponent<RectTransform>();
    go->AddComponent<CanvasGroup>();
    P* popup = go->AddComponent<P>();
    GameObject* inner = s.CreateGameObject("Content", go->transform());
    inner->AddComponent<RectTransform>();
    // Away from zero, so a move that returned to the parent's origin instead of the resting place
    // would be noticed.
    inner->transform()->set_localPosition({10.0f, 20.0f, 0.0f});
    if (content) *content = inner->transform();
    if (effects & kFade) go->AddComponent<PopupEffectFade>();
    if (effects & kMove) go->AddComponent<PopupEffectMove>()->moveContent = inner->transform();
    if (effects & kScale) go->AddComponent<PopupEffectScale>()->scaleContent = inner->transform();
    if (effects & kBase) go->AddComponent<UIPopupEffect>();
    return popup;
  }
  // Frames(0) runs nothing, which the tests of immediate completion rely on.
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) RunFrame(kFrame);
  }
  static PopupParams Text(const std::string& t) { return PopupParams{{"text", t}}; }
};

TEST_F(PopupsTest, LookupFindsTheFirstPopupOfExactlyThatClassOnceTheManagerStarted) {
  // Added ahead of the plain probes, so a lookup by "is a" would meet it first.
  DerivedProbePopup* derived = AddPopup<DerivedProbePopup>("Derived", kFade);
  ProbePopup* first = AddPopup<ProbePopup>("First", kFade);
  ProbePopup* second = AddPopup<ProbePopup>("Second", kFade);
  EXPECT_EQ(manager->GetPopup<ProbePopup>(), nullptr) << "nothing is collected before the first frame";
  Frames(1);
  ASSERT_EQ(manager->popups.size(), 3u) << "switched-off popups are collected too";
  EXPECT_EQ(manager->GetPopup<ProbePopup>(), first);
  EXPECT_EQ(manager->GetPopup<DerivedProbePopup>(), derived);
  EXPECT_NE(manager->GetPopup<ProbePopup>(), second);

  manager->ShowPopup<OtherPopup>();  // no popup of that class: nothing changes
  EXPECT_FALSE(manager->IsShowingPopup());
  // No expectation follows: hiding a class that has no popup just has to return normally.
  manager->HidePopup<OtherPopup>();

  manager->ShowPopup<ProbePopup>();
  EXPECT_TRUE(first->gameObject()->activeSelf());
  EXPECT_FALSE(second->gameObject()->activeSelf());
  EXPECT_FALSE(derived->gameObject()->activeSelf());
}

TEST_F(PopupsTest, ShowRunsItsHooksAroundTheTransitionsAndHideSwitchesOffAtTheEnd) {
  ProbePopup* popup = AddPopup<ProbePopup>("Probe", kFade | kMove);
  Frames(1);
  PopupParams param = Text("hello");
  manager->ShowPopup<ProbePopup>(&param);
  param.clear();  // the popup keeps its own copy for OnAfterShow
  EXPECT_FALSE(popup->activeBeforeShow);
  EXPECT_EQ(popup->effectsSeenBeforeShow, 0u) << "effects are collected when the object first switches on";
  EXPECT_EQ(popup->popupEffects.size(), 2u);
  EXPECT_EQ(popup->lastText, "hello");
  Frames(17);
  EXPECT_EQ(popup->events, (std::vector<std::string>{"beforeShow"}));
  Frames(2);
  EXPECT_EQ(popup->events, (std::vector<std::string>{"beforeShow", "afterShow:hello"}));

  popup->Hide();
  Frames(17);
  EXPECT_TRUE(manager->IsShowingPopup()) << "still on during the hide transition";
  Frames(2);
  EXPECT_FALSE(manager->IsShowingPopup());
  EXPECT_EQ(popup->events,
            (std::vector<std::string>{"beforeShow", "afterShow:hello", "beforeHide", "afterHide:off"}));
  // A completion reported twice would add a fifth event during these extra frames.
  Frames(30);
  EXPECT_EQ(popup->events.size(), 4u) << "each step completes once";
}

// The show ends at frame 18 and the hide, begun at frame 6, at frame 24. The checks fall at frames
// 19 and 25. With one shared count, the show's completions could be taken for the hide's and
// switch the popup off too early.
TEST_F(PopupsTest, AHideStartedDuringAShowKeepsBothCountsApart) {
  ProbePopup* popup = AddPopup<ProbePopup>("Probe", kFade | kScale | kMove);
  Frames(1);
  PopupParams param = Text("x");
  popup->Show(&param);
  Frames(6);  // 0.1 s into the show
  popup->Hide();
  Frames(13);  // the show's transitions end at 0.3 s
  EXPECT_EQ(popup->events, (std::vector<std::string>{"beforeShow", "beforeHide", "afterShow:x"}));
  EXPECT_TRUE(popup->gameObject()->activeSelf());
  Frames(6);  // the hide ends 0.3 s after it began
  EXPECT_EQ(popup->events, (std::vector<std::string>{"beforeShow", "beforeHide", "afterShow:x", "afterHide:off"}));
}

TEST_F(PopupsTest, ShowingAShownPopupRefillsItAndReplaysItsTransitions) {
  ProbePopup* popup = AddPopup<ProbePopup>("Probe", kFade);
  Frames(1);
  PopupParams first = Text("one");
  popup->Show(&first);
  Frames(20);
  auto* group = popup->GetComponent<CanvasGroup>();
  EXPECT_FLOAT_EQ(group->alpha, 1.0f);
  PopupParams second = Text("two");
  popup->Show(&second);
  EXPECT_EQ(popup->lastText, "two");
  EXPECT_FLOAT_EQ(group->alpha, 0.0f) << "the fade starts again from 0";
  Frames(20);
  EXPECT_EQ(popup->events.back(), "afterShow:two");
}

// An effect that reports completion a set number of frames after it starts, so a popup can
// carry effects of different lengths.
class SlowEffect : public UIPopupEffect {
 public:
  int frames = 30;
  void Show(std::function<void()> onComplete) override { Start(std::move(onComplete)); }
  void Hide(std::function<void()> onComplete) override { Start(std::move(onComplete)); }
  // Counts down one per update while a callback is pending, so frames = 30 completes on the 30th
  // update after the start.
  void Update() override {
    if (pending && --left <= 0) {
      // The callback is taken out and pending cleared before the call, so a callback that starts
      // this effect again keeps its new pending value. Clearing afterwards would drop it.
      auto done = std::move(pending);
      pending = nullptr;
      done();
    }
  }

 private:
  // A start during a running countdown replaces the earlier callback, which is then never called.
  void Start(std::function<void()> onComplete) {
    pending = std::move(onComplete);
    left = frames;
  }
  std::function<void()> pending;
  int left = 0;
};

// The hooks wait for the last effect, not the first: a 0.3 s fade beside a 0.5 s effect.
TEST_F(PopupsTest, HooksWaitForTheLongestEffect) {
  ProbePopup* popup = AddPopup<ProbePopup>("Probe", kFade);
  // Can be added after AddPopup because the object hasn't been switched on yet.
  popup->gameObject()->AddComponent<SlowEffect>()->frames = 30;
  Frames(1);
  PopupParams param = Text("slow");
  popup->Show(&param);
  // 25 frames lie between the fade's end at 18 and the slow effect's at 30; six more pass both.
  Frames(25);  // the fade is long over
  EXPECT_EQ(popup->events, (std::vector<std::string>{"beforeShow"}));
  Frames(6);
  EXPECT_EQ(popup->events, (std::vector<std::string>{"beforeShow", "afterShow:slow"}));

  popup->Hide();
  Frames(25);
  EXPECT_TRUE(popup->gameObject()->activeSelf()) << "still on while the slow effect runs";
  Frames(6);
  EXPECT_EQ(popup->events.back(), "afterHide:off");
}

// A popup that could never finish finishes at once: no effects, or only the base effect,
// which has no transition of its own.
TEST_F(PopupsTest, PopupsWithoutARealTransitionCompleteAtOnce) {
  struct Case {
    const char* name;
    int effects;
    int framesToShown;
  } cases[] = {{"no effects", kNone, 0}, {"base effect only", kBase, 0}, {"base beside a fade", kBase | kFade, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round leaves its popup in the scene. The calls go straight to the new one, so the
    // lookup by class plays no part.
    ProbePopup* popup = AddPopup<ProbePopup>(c.name, c.effects);
    PopupParams param = Text("p");
    popup->Show(&param);
    Frames(c.framesToShown);
    EXPECT_EQ(popup->events, (std::vector<std::string>{"beforeShow", "afterShow:p"}));
    popup->Hide();
    Frames(c.framesToShown);
    EXPECT_FALSE(popup->gameObject()->activeSelf());
    EXPECT_EQ(popup->events.back(), "afterHide:off");
  }
}

TEST_F(PopupsTest, FadeShowStartsFromZeroAndHideFromTheCurrentAlpha) {
  ProbePopup* popup = AddPopup<ProbePopup>("Probe", kFade);
  auto* group = popup->GetComponent<CanvasGroup>();
  // Neither 0 nor 1, so the check after Show proves that the fade sets its own start value.
  group->alpha = 0.7f;
  popup->Show();
  EXPECT_FLOAT_EQ(group->alpha, 0.0f);
  Frames(9);  // half of 0.3 s
  EXPECT_NEAR(group->alpha, 0.75f, 1e-3f);  // OutQuad(0.5) = 1 - 0.5^2
  Frames(10);
  EXPECT_FLOAT_EQ(group->alpha, 1.0f);

  // A hide that began from 1 would be at 0.75 halfway, not 0.6.
  group->alpha = 0.8f;
  popup->Hide();
  Frames(9);
  EXPECT_NEAR(group->alpha, 0.6f, 1e-3f);  // 0.8 * (1 - InQuad(0.5) = 0.25)
  Frames(10);
  EXPECT_FLOAT_EQ(group->alpha, 0.0f);
}

TEST_F(PopupsTest, MoveDropsInFromAboveAndLeavesToTheSamePlace) {
  Transform* content = nullptr;
  ProbePopup* popup = AddPopup<ProbePopup>("Probe", kMove, &content);
  const glm::vec3 origin{10.0f, 20.0f, 0.0f};
  const glm::vec3 above = origin + glm::vec3(0.0f, 500.0f, 0.0f);
  // The second round begins with the content still at y = 520, where the hide left it. If Show
  // took that as the resting place, it would start from 1020 instead.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    popup->Show();
    EXPECT_EQ(content->localPosition(), above);
    Frames(9);
    // OutBack(0.5) = 1.087697: 520 - 500 * 1.087697, a little past the resting place.
    EXPECT_NEAR(content->localPosition().y, -23.85f, 0.05f);
    Frames(10);
    EXPECT_EQ(content->localPosition(), origin);

    popup->Hide();
    Frames(9);
    // InBack(0.5) = -0.087698: 20 + 500 * -0.087698, a little below before it rises.
    EXPECT_NEAR(content->localPosition().y, -23.85f, 0.05f);
    Frames(10);
    EXPECT_EQ(content->localPosition(), above);
    EXPECT_FALSE(popup->gameObject()->activeSelf());
  }
}

TEST_F(PopupsTest, ScaleShowPopsFromOneAndAHalfAndItsHideCompletesAtOnce) {
  Transform* content = nullptr;
  ProbePopup* popup = AddPopup<ProbePopup>("Probe", kFade | kScale, &content);
  // A resting scale of 2 gives a start of 2 * 1.5 = 3. The drop back is exactly 1, so the eased
  // fraction is subtracted from 3 as it is.
  content->set_localScale({2.0f, 2.0f, 2.0f});
  popup->Show();
  EXPECT_EQ(content->localScale(), glm::vec3(3.0f));
  Frames(9);
  EXPECT_NEAR(content->localScale().x, 2.021634f, 1e-3f);  // 3 - OutElastic(0.5) = 0.978366
  Frames(10);
  EXPECT_EQ(content->localScale(), glm::vec3(2.0f));

  // The scale effect reports completion at once, so the fade alone keeps the object on for its 18
  // frames.
  popup->Hide();
  EXPECT_EQ(content->localScale(), glm::vec3(2.0f));
  Frames(19);
  EXPECT_FALSE(popup->gameObject()->activeSelf()) << "gone by the fade alone, at the resting scale";
  EXPECT_EQ(content->localScale(), glm::vec3(2.0f));
}

TEST_F(PopupsTest, ScaleReadsTheRestingScaleAtEveryShow) {
  Transform* content = nullptr;
  ProbePopup* popup = AddPopup<ProbePopup>("Probe", kScale, &content);
  popup->Show();
  Frames(3);
  const float midway = content->localScale().x;
  // If the scale were exactly 1 here, the last check couldn't tell a scale read afresh from the
  // original one.
  ASSERT_NE(midway, 1.0f);
  // Takes the midway scale as its resting scale. It started three frames after the first pop and
  // so ends after it, which makes its end value the one that stays.
  popup->Show();  // a new pop beside the running one
  Frames(40);
  EXPECT_NEAR(content->localScale().x, midway, 1e-4f);
}

}  // namespace
