// The stored settings, the settings dialog with its four switches, the animated switch, the
// privacy link, and the haptic pulse that follows the vibration setting.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Scripts/popups/SettingPopup.h"
#include "Scripts/screens/UIManager.h"
#include "Scripts/screens/UISwitch.h"
#include "Scripts/support/AudioManager.h"
#include "Scripts/support/SettingUtils.h"
#include "Scripts/support/VibrationUtils.h"
#include "engine/app.h"
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/input.h"
#include "engine/ui.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/screen.h"
#include "engine/storage.h"
#include "scenes/PopupsContent.h"
#include "sdk/haptics.h"
#include "sdk/settings.h"

using namespace engine;

namespace {

// One frame at 60 per second. The switch animation of 0.15 s spans about 9 of these, so a wait of
// 10 or more frames outlasts it.
constexpr float kFrame = 1.0f / 60.0f;

// Gives each test an empty store in its own temporary directory, a reset world and a URL opener
// that records instead of launching. The store is process-wide, so the key deletion and the reset
// are what keep one test's settings out of the next.
class SettingsTest : public testing::Test {
 protected:
  std::string dir;
  std::vector<std::string> opened;

  void SetUp() override {
    InitEngine();
    World::Get().Reset();
    Screen::width = 1080;
    Screen::height = 1920;
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string. It
    // holds the real directory name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "hexodus_settings_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    KeyValueStore::Get().Open(dir + "/prefs.sqlite");
    KeyValueStore::Get().DeleteAll();
    Resources::SetContentRoot(HEXODUS_SOURCE_DIR "/content");
    // The opener captures this fixture, so TearDown has to unset it before the fixture is
    // destroyed. Returning true reports the address as opened.
    Application::SetUrlOpener([this](const std::string& url) {
      opened.push_back(url);
      return true;
    });
  }
  void TearDown() override {
    // Objects go first, while the store is still open. The store is then closed before its
    // directory is deleted.
    World::Get().Reset();
    Application::SetUrlOpener(nullptr);
    // Drops changes made through Mutable(), such as the privacy address, which would otherwise
    // carry over into later tests.
    sdk::AppSettings::ResetForTesting();
    KeyValueStore::Get().Close();
    std::filesystem::remove_all(dir);
  }
  // The start scene's managers, after their first frame.
  SettingPopup* BuildPopups() {
    World::Get().RegisterScene("SettingsStart", [](Scene& s) {
      BuildAudioManager(s);
      BuildUIManager(s);
    });
    World::Get().LoadSceneNow("SettingsStart");
    RunFrame(kFrame);
    // This helper never shows the popup. Tests that look at or tap the switches call Show()
    // themselves.
    return UIManager::Instance()->GetPopup<SettingPopup>();
  }
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) RunFrame(kFrame);
  }
  static float KnobX(UISwitch* sw) { return sw->circle->transform()->localPosition().x; }
};

TEST_F(SettingsTest, AnEmptyStoreReadsSoundMusicAndVibrationOnAndAutoSaveOff) {
  EXPECT_TRUE(SettingUtils::IsVibration());
  EXPECT_FALSE(SettingUtils::IsAutoSave());
  SettingPopup* popup = BuildPopups();
  EXPECT_TRUE(AudioManager::Instance()->SoundOn());
  EXPECT_TRUE(AudioManager::Instance()->MusicOn());
  popup->Show();
  struct Row {
    UISwitch* sw;
    bool on;
  } rows[] = {{popup->soundSwitch, true}, {popup->musicSwitch, true}, {popup->vibrationSwitch, true},
              {popup->autoSaveSwitch, false}};
  // No frame has run since Show(), so exact knob positions and colours here mean the switches were
  // placed directly and not animated into position.
  for (const Row& r : rows) {
    EXPECT_EQ(r.sw->isOn, r.on);
    EXPECT_EQ(KnobX(r.sw), r.on ? 50.0f : -50.0f);
    EXPECT_EQ(r.sw->border->color, r.on ? r.sw->colorOn : r.sw->colorOff);
  }
  EXPECT_EQ(popup->version->text, Application::version());
}

// Vibration and auto-save count as on only at exactly 1, so a stored 2 reads as off. Sound and
// music also read 2 as on, and sound reads -1 as off.
TEST_F(SettingsTest, StoredIntegersReadByEachSettingsOwnRule) {
  BuildPopups();
  AudioManager* audio = AudioManager::Instance();
  struct Case {
    const char* key;
    int stored;
    bool on;
  } cases[] = {
      {"is_vibration", 1, true},  {"is_vibration", 0, false}, {"is_vibration", 2, false},
      {"is_auto_save", 1, true},  {"is_auto_save", 2, false}, {"is_auto_save", 0, false},
      {"SoundOn", 2, true},       {"SoundOn", 1, true},       {"SoundOn", 0, false}, {"SoundOn", -1, false},
      {"MusicOn", 2, true},       {"MusicOn", 0, false},
  };
  // Each value is written straight into the store behind the getters, so they pass only if they
  // read the store on every call and keep no cached copy.
  for (const Case& c : cases) {
    KeyValueStore::Get().SetInt(c.key, c.stored);
    const std::string key = c.key;
    // The last branch takes whatever key is left, so a new key in the table needs its own branch
    // here or it would be read as the music setting.
    const bool read = key == "is_vibration" ? SettingUtils::IsVibration()
                      : key == "is_auto_save" ? SettingUtils::IsAutoSave()
                      : key == "SoundOn"      ? audio->SoundOn()
                                              : audio->MusicOn();
    EXPECT_EQ(read, c.on) << c.key << " = " << c.stored;
  }
}

TEST_F(SettingsTest, WritingASettingStoresOneOrZero) {
  BuildPopups();
  AudioManager* audio = AudioManager::Instance();
  SettingUtils::SetIsVibration(false);
  SettingUtils::SetIsAutoSave(true);
  audio->SetSoundOn(false);
  audio->SetMusicOn(true);
  // The fallback of -5 is neither 0 nor 1, so a key that was never written fails the check.
  EXPECT_EQ(KeyValueStore::Get().GetInt("is_vibration", -5), 0);
  EXPECT_EQ(KeyValueStore::Get().GetInt("is_auto_save", -5), 1);
  EXPECT_EQ(KeyValueStore::Get().GetInt("SoundOn", -5), 0);
  EXPECT_EQ(KeyValueStore::Get().GetInt("MusicOn", -5), 1);
}

TEST_F(SettingsTest, ADoubleTapSwitchesOnceAndReportsTheFinalStateWhenTheAnimationEnds) {
  SettingPopup* popup = BuildPopups();
  popup->Show();
  Frames(20);
  UISwitch* sw = popup->vibrationSwitch;
  std::vector<bool> changes;
  // The popup's own handler is kept and called from the wrapper. Replacing it outright would
  // record the change but never store the setting.
  auto stored = sw->onChange;
  sw->onChange = [&](bool on) {
    changes.push_back(on);
    stored(on);
  };
  const Color from = sw->border->color;
  sw->OnClick();
  Frames(3);
  sw->OnClick();  // within 0.15 s: dropped
  // isOn flips at the tap itself, while the store follows only through onChange at the end. A
  // second tap that was accepted would have turned it back to true.
  EXPECT_FALSE(sw->isOn);
  EXPECT_TRUE(SettingUtils::IsVibration()) << "stored only when the animation ends";
  // 3 + 2 = 5 frames is about 0.083 s of 0.15 s, so the colour must lie strictly between its two
  // ends.
  Frames(2);  // about halfway
  const Color mid = sw->border->color;
  EXPECT_NE(mid, from);
  EXPECT_NE(mid, sw->colorOff);
  // 10 frames since the first tap make about 0.167 s, just past the end of the animation.
  Frames(5);
  EXPECT_EQ(changes, std::vector<bool>{false});
  EXPECT_FALSE(sw->isTweening);
  EXPECT_FALSE(SettingUtils::IsVibration());
  EXPECT_FLOAT_EQ(KnobX(sw), -50.0f);
  EXPECT_EQ(sw->border->color, sw->colorOff);

  sw->OnClick();  // accepted again after the animation
  Frames(10);
  EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

// The whole row takes the tap, through the event system as a finger would: on the label, on
// the row's empty middle and on the switch itself, each toggles its own setting exactly once.
TEST_F(SettingsTest, ATapAnywhereOnASwitchRowTogglesItsSwitchOnce) {
  SettingPopup* popup = BuildPopups();
  popup->Show();
  Frames(40);  // the drop-in has landed
  // Takes a point at fraction fx of the width and half the height, then converts it from canvas to
  // screen units. With x = 100 and width = 200, fx = 0.2 gives canvas x = 140.
  auto screenPoint = [](const Component* c, float fx) {
    auto* rt = c->GetComponent<RectTransform>();
    const Rect r = rt->canvasRect();
    return CanvasOf(c)->CanvasToScreen({r.x + r.width * fx, r.y + r.height * 0.5f});
  };
  struct Case {
    const char* key;
    // A pointer to member lets the table name a switch without a popup instance. It is resolved
    // against the popup inside the loop.
    UISwitch* SettingPopup::*sw;
    const char* where;
  } cases[] = {
      {"SoundOn", &SettingPopup::soundSwitch, "label"},   {"MusicOn", &SettingPopup::musicSwitch, "row"},
      {"is_vibration", &SettingPopup::vibrationSwitch, "label"}, {"is_auto_save", &SettingPopup::autoSaveSwitch, "switch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " by its " + c.where);
    UISwitch* sw = popup->*c.sw;
    const bool before = sw->isOn;
    // The row is the switch's parent, and its Image supplies the rectangle for the tap on the
    // empty middle.
    const Component* row = sw->transform()->parent()->gameObject()->GetComponent<Image>();
    const Component* label = nullptr;
    for (Transform* child : sw->transform()->parent()->children())
      if (child->gameObject()->name() == "Label") label = child->gameObject()->GetComponent<Text>();
    ASSERT_NE(label, nullptr);
    const glm::vec2 at = std::string_view(c.where) == "label"  ? screenPoint(label, 0.2f)
                         : std::string_view(c.where) == "row" ? screenPoint(row, 0.55f)
                                                               : screenPoint(sw, 0.5f);
    Input::SimulateTap(at);
    // 15 frames are 0.25 s, enough for the animation to end and the handler to write the store.
    Frames(15);
    EXPECT_EQ(sw->isOn, !before);
    // The store started empty, so -1 would mean the tap never reached the handler. Sound starts on
    // and must store 0, auto-save starts off and must store 1.
    EXPECT_EQ(KeyValueStore::Get().GetInt(c.key, -1), before ? 0 : 1);
  }
}

TEST_F(SettingsTest, ReopeningShowsTheStoredStateWithoutAnimation) {
  SettingPopup* popup = BuildPopups();
  popup->Show();
  Frames(20);
  popup->soundSwitch->OnClick();
  popup->autoSaveSwitch->OnClick();
  Frames(12);
  EXPECT_FALSE(AudioManager::Instance()->SoundOn());
  EXPECT_TRUE(SettingUtils::IsAutoSave());
  popup->Hide();
  Frames(20);

  SettingUtils::SetIsVibration(false);  // changed elsewhere while closed
  popup->Show();
  // Checked before any frame runs, so Show() itself must reread the settings. Sound and auto-save
  // were changed through their switches, vibration only through the store.
  EXPECT_FALSE(popup->soundSwitch->isOn);
  EXPECT_TRUE(popup->autoSaveSwitch->isOn);
  EXPECT_FALSE(popup->vibrationSwitch->isOn);
  EXPECT_FLOAT_EQ(KnobX(popup->vibrationSwitch), -50.0f) << "placed at once";
  EXPECT_FALSE(popup->vibrationSwitch->isTweening);
}

TEST_F(SettingsTest, TheSoundSwitchMutesThePooledSources) {
  SettingPopup* popup = BuildPopups();
  popup->Show();
  Frames(20);
  popup->soundSwitch->OnClick();
  // The volume changes only once the switch reports its new state, so the animation has to finish
  // first.
  Frames(12);
  for (AudioSource* s : AudioManager::Instance()->soundAudioSources) EXPECT_EQ(s->volume, 0.0f);
  popup->musicSwitch->OnClick();
  Frames(12);
  EXPECT_EQ(AudioManager::Instance()->musicAudioSource->volume, 0.0f);
}

TEST_F(SettingsTest, PrivacyButtonOpensTheConfiguredAddress) {
  SettingPopup* popup = BuildPopups();
  // Set after the popup was built, so the address has to be read at the moment of the call.
  sdk::AppSettings::Mutable().privacyPolicyUrl = "https://example.org/hexodus/privacy";
  popup->OpenPrivacyPolicy();
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/hexodus/privacy"});

  sdk::AppSettings::Mutable().privacyPolicyUrl.clear();
  // Capturing starts before the second call so that its message is caught.
  LogCapture log;
  popup->OpenPrivacyPolicy();
  EXPECT_EQ(opened.size(), 1u) << "no address: nothing opened";
  EXPECT_TRUE(log.Contains("No privacy policy address is set"));
}

// Runs without a scene or popup, since the pulse depends only on the stored value. An absent key
// pulses, as vibration defaults to on, and 2 does not, as only 1 counts as on.
TEST_F(SettingsTest, PeekPulsesOnlyWhileVibrationIsOn) {
  struct Case {
    int stored;  // -1: absent
    int pulses;
  } cases[] = {{-1, 1}, {1, 1}, {0, 0}, {2, 0}};
  for (const Case& c : cases) {
    KeyValueStore::Get().DeleteAll();
    if (c.stored >= 0) KeyValueStore::Get().SetInt("is_vibration", c.stored);
    // Counts are cleared for each case, so the expected number covers a single Peek().
    sdk::Haptics::ResetCounts();
    VibrationUtils::Peek();
    EXPECT_EQ(sdk::Haptics::peekCount(), c.pulses) << "is_vibration " << c.stored;
  }
  VibrationUtils::Init();
  // Both calls are expected to reach the haptics layer, so Init() does not filter out repeats.
  VibrationUtils::Init();
  EXPECT_TRUE(sdk::Haptics::initialised());
  EXPECT_EQ(sdk::Haptics::initCount(), 2);
}

}  // namespace
