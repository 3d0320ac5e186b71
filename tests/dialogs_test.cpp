// The message dialogs and the rating dialog, driven through the shipped popup content: the
// confirm answers run once, the notice's callback after its hide, the video offer's reactions
// and the star row with its store link.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BaseLibs/AdManager.h"
#include "BaseLibs/IAdNetwork.h"
#include "Scripts/popups/ConfirmPopup.h"
#include "Scripts/popups/NotifyPopup.h"
#include "Scripts/popups/RatePopup.h"
#include "Scripts/popups/VideoRewardPopup.h"
#include "Scripts/screens/StarButton.h"
#include "Scripts/screens/UIManager.h"
#include "Scripts/support/RateUtils.h"
#include "engine/app.h"
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/render_list.h"
#include "engine/resources.h"
#include "engine/screen.h"
#include "engine/storage.h"
#include "engine/ui.h"
#include "scenes/PopupsContent.h"
#include "support/fake_ad_network.h"

using namespace engine;

namespace {

// The fixed step of every frame here. The frame counts in the tests are times in disguise: 20
// frames are a third of a second.
constexpr float kFrame = 1.0f / 60.0f;

// The descendant at a slash-separated path of names, or null.
Transform* Find(Transform* root, const std::string& path) {
  std::stringstream parts(path);
  std::string name;
  // An empty path yields the root itself. A name that is not found sets this to null, which ends
  // the loop and is returned.
  Transform* at = root;
  while (at && std::getline(parts, name, '/')) {
    Transform* next = nullptr;
    // There is no break, so among children of the same name the last one wins.
    for (Transform* child : at->children())
      if (child->gameObject()->name() == name) next = child;
    at = next;
  }
  return at;
}

// Loads the shipped popups and the audio into an otherwise bare scene, with a preference store in
// a temporary directory and store links caught in a list, so no test touches real settings or
// opens anything.
class DialogsTest : public testing::Test {
 protected:
  UIManager* ui = nullptr;
  Transform* root = nullptr;
  std::string dir;
  std::vector<std::string> opened;

  // The store, the content root and the link opener are set up before the scene loads, so whatever
  // the popups read while they are built already comes from the test's own set-up.
  void SetUp() override {
    InitEngine();
    World::Get().Reset();
    Screen::width = 1080;
    Screen::height = 1920;
    std::string pattern = (std::filesystem::temp_directory_path() / "hexodus_dialogs_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and pattern
    // holds the real directory only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    KeyValueStore::Get().Open(dir + "/prefs.sqlite");
    KeyValueStore::Get().DeleteAll();
    Resources::SetContentRoot(HEXODUS_SOURCE_DIR "/content");
    // The opener is kept outside the fixture and captures this, so TearDown must clear it before
    // the fixture is gone.
    Application::SetUrlOpener([this](const std::string& url) {
      opened.push_back(url);
      return true;
    });
    World::Get().RegisterScene("Start", [](Scene& s) {
      BuildUIManager(s);
      BuildAudioManager(s);
    });
    World::Get().LoadSceneNow("Start");
    ui = UIManager::Instance();
    ASSERT_NE(ui, nullptr);
    root = ui->transform();
    Frames(1);  // the manager collects its popups before its first frame
  }
  void TearDown() override {
    // The scene goes first, while the opener and the store still exist; the store is closed before
    // the directory holding its file is removed.
    World::Get().Reset();
    Application::SetUrlOpener(nullptr);
    KeyValueStore::Get().Close();
    std::filesystem::remove_all(dir);
  }
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) RunFrame(kFrame);
  }
  // Paths start below the UI manager's own object. Null means either that no object is there or
  // that it carries no Button.
  Button* ButtonAt(const std::string& path) {
    Transform* t = Find(root, path);
    return t ? t->gameObject()->GetComponent<Button>() : nullptr;
  }
  // Calls the button directly and sends no touch through the screen, so a button covered by
  // another popup can still be pressed. If the button is missing, the assertion marks the test
  // failed but leaves only this helper; the test itself goes on.
  void Press(const std::string& path) {
    Button* b = ButtonAt(path);
    ASSERT_NE(b, nullptr) << path;
    b->Click();
  }
};

TEST_F(DialogsTest, EveryPopupStartsOffAndCarriesATransition) {
  ASSERT_EQ(ui->popups.size(), 5u);
  // All popups are checked before the next loop starts, because that loop shows them one after
  // another.
  for (UIPopup* p : ui->popups) EXPECT_FALSE(p->gameObject()->activeSelf()) << p->gameObject()->name();
  for (UIPopup* p : ui->popups) {
    p->Show();
    EXPECT_GE(p->popupEffects.size(), 2u) << p->gameObject()->name();
    EXPECT_NE(Find(p->transform(), "Content/CloseButton/Face"), nullptr) << p->gameObject()->name();
  }
}

// A second press during the hide must not answer twice: the count stays at one although the button
// still reacts.
TEST_F(DialogsTest, YesPressedTwiceRunsItsCallbackOnceAndStartsTheHideAgain) {
  int yes = 0;
  ui->ShowConfirm("Replay the current level?", [&] { ++yes; }, nullptr);
  auto* confirm = ui->GetPopup<ConfirmPopup>();
  EXPECT_EQ(confirm->text->text, "Replay the current level?");
  Frames(20);
  Press("ConfirmPopup/Content/YesButton/Face");
  EXPECT_EQ(yes, 1) << "the answer runs at once, while the popup hides";
  EXPECT_TRUE(confirm->gameObject()->activeSelf());
  // Five frames are about 0.08 s, so the hide is still running and the second press meets a popup
  // that is on.
  Frames(5);
  Press("ConfirmPopup/Content/YesButton/Face");
  // Counted from the second press, so there is time for a hide that began anew.
  Frames(20);
  EXPECT_EQ(yes, 1);
  EXPECT_FALSE(confirm->gameObject()->activeSelf());
}

// The null passed for No must simply be skipped, and the popup must close all the same.
TEST_F(DialogsTest, NoWithoutACallbackClosesSilently) {
  int yes = 0;
  ui->ShowConfirm("Sure?", [&] { ++yes; }, nullptr);
  Frames(20);
  Press("ConfirmPopup/Content/NoButton/Face");
  Frames(20);
  EXPECT_EQ(yes, 0);
  EXPECT_FALSE(ui->IsShowingPopup());
}

TEST_F(DialogsTest, NoticeRunsItsCallbackOnceAfterItsHideTransition) {
  int closed = 0;
  ui->ShowNotify("Saved", [&] { ++closed; });
  auto* notify = ui->GetPopup<NotifyPopup>();
  EXPECT_EQ(notify->text->text, "Saved");
  Frames(20);
  Press("NotifyPopup/Content/OkButton/Face");
  EXPECT_EQ(closed, 0) << "not when the button is pressed";
  // 17 frames are 0.283 s and 19 are 0.317 s, so the two checks enclose the end of the hide.
  // Changing the transition's length means changing these counts.
  Frames(17);
  EXPECT_EQ(closed, 0);
  Frames(2);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(notify->gameObject()->activeSelf());
  // Hiding a notice that is already off must not run the old callback again.
  notify->Hide();
  Frames(20);
  EXPECT_EQ(closed, 1);

  // The null callback is tried through the close button, so both ways of dismissing a notice are
  // covered.
  ui->ShowNotify("No callback", nullptr);
  Frames(20);
  Press("NotifyPopup/Content/CloseButton/Face");
  Frames(20);
  EXPECT_FALSE(notify->gameObject()->activeSelf());
}

TEST_F(DialogsTest, VideoOfferReactsToEachRewardedAnswer) {
  auto* offer = ui->GetPopup<VideoRewardPopup>();
  ui->ShowPopup<VideoRewardPopup>();
  EXPECT_EQ(offer->text->text, "Watch a short video to solve this puzzle");
  Frames(20);

  // The earned reward comes last on purpose: it closes the offer, and the other two rows need it
  // open.
  struct Case {
    RewardedStatus status;
    bool offerStaysOpen;
    bool noticeShown;
  } cases[] = {
      {RewardedStatus::UserCancel, true, false},
      {RewardedStatus::AdNotAvailable, true, true},
      {RewardedStatus::UserEarnedReward, false, false},
  };
  auto* notice = ui->GetPopup<NotifyPopup>();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    offer->OnRewardedStatus(c.status);
    Frames(20);
    EXPECT_EQ(offer->gameObject()->activeSelf(), c.offerStaysOpen);
    EXPECT_EQ(notice->gameObject()->activeSelf(), c.noticeShown);
    if (c.noticeShown) {
      EXPECT_EQ(notice->text->text, "The video is not available now, please try it later!");
    }
    // Puts the notice away so that the next row's check starts with it off; in the rows that
    // showed none this changes nothing.
    notice->Hide();
    Frames(20);
  }
}

// Runs the real facade over a fake network. The flags are set before Init so that initialisation
// finishes at once and rewarded videos are on.
TEST_F(DialogsTest, WatchAsksTheAdFacadeAndHidesOnlyOnceTheRewardWasEarned) {
  GameObject* ads = World::Get().activeScene()->CreateGameObject("AdManager");
  auto* network = ads->AddComponent<FakeAdNetwork>();
  network->completeInitAtOnce = true;
  auto* facade = ads->AddComponent<AdManager>();
  facade->enableRewarded = true;
  facade->Init(false);
  auto* offer = ui->GetPopup<VideoRewardPopup>();
  ui->ShowPopup<VideoRewardPopup>();
  Frames(20);

  Press("VideoRewardPopup/Content/WatchButton/Face");  // nothing ready
  Frames(20);
  EXPECT_TRUE(ui->GetPopup<NotifyPopup>()->gameObject()->activeSelf());
  EXPECT_TRUE(offer->gameObject()->activeSelf());

  network->rewardedReady = true;
  Press("VideoRewardPopup/Content/WatchButton/Face");
  // The count covers both presses, so it also shows that the first one, with nothing ready, asked
  // for no video.
  EXPECT_EQ(network->CountOf("ShowRewarded"), 1);
  // The fake plays no video; the test calls the network's callbacks itself, the reward first and
  // then the close.
  network->earnedReward();
  network->rewardedClosed();
  Frames(20);
  EXPECT_FALSE(offer->gameObject()->activeSelf());
}

TEST_F(DialogsTest, StarsLightUpToTheTouchedOneAndRateWaitsForATouch) {
  auto* rate = ui->GetPopup<RatePopup>();
  ui->ShowPopup<RatePopup>();
  ASSERT_EQ(rate->starButtons.size(), 5u);
  EXPECT_FALSE(rate->rateButton->interactable) << "cannot rate before a star is touched";
  // A button that is not interactable must ignore the click, so nothing is stored.
  Press("RatePopup/Content/RateButton/Face");
  EXPECT_FALSE(RateUtils::IsRated());

  // Five first and then two, so stars 3 to 5 have to go dark again; touching two alone would not
  // show that.
  Press("RatePopup/Content/Star5/Picture");
  Press("RatePopup/Content/Star2/Picture");
  EXPECT_EQ(rate->selectedNumber, 2);
  EXPECT_TRUE(rate->rateButton->interactable);
  for (StarButton* star : rate->starButtons) {
    const Color want = star->GetNumber() <= 2 ? star->onColor : star->offColor;
    EXPECT_EQ(star->image->color, want) << "star " << star->GetNumber();
  }

  ui->ShowPopup<RatePopup>();  // a new show resets the row
  EXPECT_EQ(rate->selectedNumber, 0);
  EXPECT_FALSE(rate->rateButton->interactable);
  for (StarButton* star : rate->starButtons) EXPECT_EQ(star->image->color, star->offColor);
}

TEST_F(DialogsTest, AnyRatingMarksTheGameRatedAndOnlyFourStarsOrMoreOpenTheStore) {
  const std::string store = "market://details?id=" + Application::identifier();
  for (int stars = 1; stars <= 5; ++stars) {
    SCOPED_TRACE(stars);
    // Clears the flag left by the previous round, so a stored rating can only come from this one.
    KeyValueStore::Get().DeleteAll();
    opened.clear();
    ui->ShowPopup<RatePopup>();
    Frames(20);
    Press("RatePopup/Content/Star" + std::to_string(stars) + "/Picture");
    Press("RatePopup/Content/RateButton/Face");
    EXPECT_TRUE(RateUtils::IsRated());
    EXPECT_EQ(KeyValueStore::Get().GetInt("is_rated"), 1);
    if (stars > 3) {
      // Comparing the whole list also checks that the store was opened just once.
      EXPECT_EQ(opened, std::vector<std::string>{store});
    } else {
      EXPECT_TRUE(opened.empty());
    }
    Frames(20);
    EXPECT_FALSE(ui->GetPopup<RatePopup>()->gameObject()->activeSelf());
  }
}

// Every rating is answered with thanks, one star as five; only four or more open the store.
TEST_F(DialogsTest, EveryRatingIsThanked) {
  auto* notice = ui->GetPopup<NotifyPopup>();
  for (int stars = 1; stars <= 5; ++stars) {
    SCOPED_TRACE(stars);
    // The list grows over the rounds; without this, five stars would find the link from four stars
    // still in it.
    opened.clear();
    ui->ShowPopup<RatePopup>();
    Frames(20);
    Press("RatePopup/Content/Star" + std::to_string(stars) + "/Picture");
    Press("RatePopup/Content/RateButton/Face");
    Frames(30);
    EXPECT_FALSE(ui->GetPopup<RatePopup>()->gameObject()->activeSelf());
    EXPECT_TRUE(notice->gameObject()->activeSelf()) << "the rating closed with no word";
    EXPECT_EQ(notice->text->text, "Thank you for rating!");
    EXPECT_EQ(notice->title->text, "THANK YOU");
    EXPECT_EQ(opened.size(), stars > 3 ? 1u : 0u);
    Press("NotifyPopup/Content/OkButton/Face");
    Frames(30);
    // A later notice without a title of its own is a notice again.
    ui->ShowNotify("Saved", nullptr);
    // The title set by the thanks must not stick to the popup, which is shared by all notices.
    EXPECT_EQ(notice->title->text, "NOTICE");
    notice->Hide();
    Frames(30);
  }
}

// The video offer shows the hint button's picture, the bulb, and no star.
TEST_F(DialogsTest, TheVideoOfferShowsTheHintsBulb) {
  // Checks what is drawn rather than the scene's objects: the frame is built as for the screen and
  // the names of its sprites are collected.
  ui->ShowPopup<VideoRewardPopup>();
  Frames(40);
  DrawFrame frame;
  BuildDrawFrame(1080, 1920, frame);
  std::vector<std::string> sprites;
  for (const UiDraw& d : frame.ui)
    if (d.kind == UiKind::Sprite) sprites.emplace_back(d.sprite);
  EXPECT_NE(std::find(sprites.begin(), sprites.end(), "bulb"), sprites.end());
  EXPECT_EQ(std::find(sprites.begin(), sprites.end(), "star"), sprites.end());
}

// A touched star is only a choice; leaving by the close button must store nothing and open
// nothing, even at four stars.
TEST_F(DialogsTest, ClosingTheRatingLeavesTheGameUnrated) {
  ui->ShowPopup<RatePopup>();
  Frames(20);
  Press("RatePopup/Content/Star4/Picture");
  Press("RatePopup/Content/CloseButton/Face");
  Frames(20);
  EXPECT_FALSE(RateUtils::IsRated());
  EXPECT_TRUE(opened.empty());
}

// Only the exact value 1 counts as rated, so 2 and -1 read as unrated although they are not zero.
TEST_F(DialogsTest, RatedFlagCountsOnlyAStoredOne) {
  struct Case {
    int stored;
    bool rated;
  } cases[] = {{0, false}, {1, true}, {2, false}, {-1, false}};
  // Must come before the loop, while the key has not been written in this test.
  EXPECT_FALSE(RateUtils::IsRated()) << "absent reads as not rated";
  for (const Case& c : cases) {
    KeyValueStore::Get().SetInt("is_rated", c.stored);
    EXPECT_EQ(RateUtils::IsRated(), c.rated) << c.stored;
  }
}

}  // namespace
