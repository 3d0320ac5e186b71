// The game from its start scene: the managers it carries, the build settings it reads, the
// consent form on a first run, and whole autoplay runs that meet the ads as a player does.
#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BaseLibs/AdManager.h"
#include "BaseLibs/AdmobManager.h"
#include "BaseLibs/ConfigManager.h"
#include "BaseLibs/FirebaseManager.h"
#include "Scripts/support/AppManager.h"
#include "Scripts/support/AudioManager.h"
#include "Scripts/puzzle/AutoPlayer.h"
#include "Scripts/puzzle/GameManager.h"
#include "Scripts/puzzle/GlobalData.h"
#include "Scripts/screens/UIManager.h"
#include "Scripts/support/UserData.h"
#include "engine/input.h"
#include "engine/ui.h"
#include "sdk/ad_overlay.h"
#include "sdk/analytics_store.h"
#include "sdk/consent.h"
#include "scenes/Scenes.h"
#include "scenes/StartScene.h"
#include "support/services_env.h"

// Checks start-up at three depths: managers built in a scene inside the test process, whole
// autoplay runs on simulated frames, and the built program as a child process. Settings and stored
// values are put in place before scene 0 is loaded, because the managers take them over during
// start-up. Results are then read back from live fields, from captured log lines, from the
// analytics store in the data directory, or from a child's exit status and output files. Tests
// that need the program skip themselves when it has not been built.
extern char** environ;

namespace {

using sdk::AnalyticsParameter;
using sdk::AnalyticsStore;
using sdk::consent::ConsentForm;
using services_test::ServicesEnv;

// Adds the game's scenes to the service fixture, whose temporary directory, captured log lines and
// frame helpers the tests use. The scenes are registered in SetUp, after the base has prepared its
// services, so a test can load scene 0 straight away.
class Startup : public ServicesEnv {
 protected:
  void SetUp() override {
    ServicesEnv::SetUp();
    RegisterScenes();
  }
  // With no active scene this gives an empty string, so a comparison with a scene name fails as an
  // ordinary mismatch and no null pointer is followed.
  std::string ActiveScene() const {
    engine::Scene* s = engine::World::Get().activeScene();
    return s ? s->name() : "";
  }
  // The player lives in the persistent scene so that it outlasts the change from the start scene
  // to the game scene. Its level count and callback are set before the next frame runs. The
  // callback holds the fixture's address and appends to report, so the player must not report
  // after the fixture is gone.
  AutoPlayer* StartAutoPlayer(int levels) {
    engine::GameObject* go = engine::World::Get().persistentScene()->CreateGameObject("AutoPlayer");
    auto* player = go->AddComponent<AutoPlayer>();
    player->levelsToPlay = levels;
    player->onLine = [this](const std::string& l) { report.push_back(l); };
    return player;
  }
  std::vector<sdk::StoredEvent> GameEnds(const std::string& dataDir) const {
    std::vector<sdk::StoredEvent> out;
    // Reads the store's file directly, by directory, so the same helper serves the fixture's own
    // data and the data a child process left behind.
    auto events = AnalyticsStore::ReadEvents(dataDir + "/" + AnalyticsStore::kFileName);
    // A read that yields no value becomes an empty list here, so a caller that expects twelve
    // events fails on the count with a clear message.
    for (const auto& e : events.value_or(std::vector<sdk::StoredEvent>{}))
      if (e.name == "game_end") out.push_back(e);
    return out;
  }
  // Twelve wins of the levels 1 to 12, in order.
  void ExpectTwelveWins(const std::vector<sdk::StoredEvent>& ends) const {
    // The size is asserted first because the loop indexes the list. A failed assertion leaves this
    // helper, not the calling test.
    ASSERT_EQ(ends.size(), 12u);
    // Events are matched by position and parameters as a full ordered list: event 0 must hold
    // level 1 and then the win, event 11 level 12. An extra, missing or swapped parameter fails
    // too.
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(ends[static_cast<size_t>(i)].parameters,
                (std::vector<AnalyticsParameter>{AnalyticsParameter::Int("level", i + 1),
                                                 AnalyticsParameter::String("result", "win")}))
          << "event " << i;
  }
  // The stream is a temporary, so the file is flushed and closed when the statement ends and can
  // be loaded on the next line.
  void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

  std::vector<std::string> report;
};

TEST_F(Startup, TheStartSceneComesFirstAndCarriesThePersistentManagers) {
  engine::World& world = engine::World::Get();
  // Other tests load the start scene by the number 0, so its place in the scene list is part of
  // what start-up relies on.
  ASSERT_EQ(world.SceneIndexOf(kStartSceneName), 0);
  world.LoadScene(0);
  // Three frames must be enough for the start scene to hand over to the game scene; the checks
  // below look at the state after that change.
  Frames(3);
  EXPECT_EQ(ActiveScene(), kGameSceneName);
  // The unary plus makes a temporary value of the constant, since EXPECT_EQ binds its arguments by
  // reference.
  EXPECT_EQ(engine::Application::sleepTimeout(), +engine::Application::NeverSleep);
  EXPECT_EQ(engine::Application::targetFrameRate(), 60);
  ASSERT_NE(AppManager::Instance(), nullptr);
  ASSERT_NE(ConfigManager::Instance(), nullptr);
  ASSERT_NE(FirebaseManager::Instance(), nullptr);
  ASSERT_NE(GlobalData::Instance(), nullptr);
  ASSERT_NE(AudioManager::Instance(), nullptr);
  ASSERT_NE(UIManager::Instance(), nullptr);
  ASSERT_NE(GameManager::Instance(), nullptr);
  AdManager* ads = AdManager::Instance();
  ASSERT_NE(ads, nullptr);
  // The adapter shares the facade's object, which is how the facade finds it.
  auto* admob = ads->GetComponent<AdmobManager>();
  ASSERT_NE(admob, nullptr);
  // The cast compares both sides as interface pointers, which matters because a base part of an
  // object can have another address than the object itself.
  EXPECT_EQ(ads->adNetwork(), static_cast<IAdNetwork*>(admob));
  // These four services must sit in the persistent scene to outlive scene changes. The other
  // managers above are checked for existence alone.
  for (engine::Component* c : std::vector<engine::Component*>{AppManager::Instance(), ConfigManager::Instance(), ads,
                                                                FirebaseManager::Instance()})
    EXPECT_EQ(c->gameObject()->scene(), world.persistentScene()) << c->gameObject()->name();

  // The shipped settings reach the scene's fields.
  const sdk::AppSettings& s = sdk::AppSettings::Get();
  // The expected values come from the loaded settings and not from fixed numbers, so this part
  // tests the hand-over; the release values themselves are pinned in the next test.
  EXPECT_EQ(ads->enableBanner, s.enableBanner);
  EXPECT_EQ(ads->enableRewarded, s.enableRewarded);
  EXPECT_EQ(ads->delayShowInterstitial, s.delayShowInterstitial);
  EXPECT_EQ(admob->androidInterstitialId, s.android.interstitial);
  EXPECT_EQ(admob->amazonAppOpenAdId, s.amazon.appOpen);
  EXPECT_EQ(admob->iOSBannerId, s.iOS.banner);
  // With the address cleared by the fixture, start-up is done within the first frames.
  EXPECT_TRUE(Has("isLoadConfigDone: True, isLoadConfigTimeout: False")) << Dump();
}

TEST_F(Startup, TheShippedSettingsAreWhatAReleaseNeeds) {
  // The fixture has changed the settings in memory, the config address among them. They are
  // dropped and loaded again without a path so that the shipped file is what gets judged.
  sdk::AppSettings::ResetForTesting();
  ASSERT_TRUE(sdk::AppSettings::Load());
  const sdk::AppSettings& s = sdk::AppSettings::Get();
  EXPECT_TRUE(s.enableBanner);
  EXPECT_TRUE(s.enableInterstitial);
  EXPECT_TRUE(s.enableRewarded);
  EXPECT_FALSE(s.enableAppOpenAd);
  EXPECT_FLOAT_EQ(s.delayShowInterstitial, 180.0f);
  for (const std::string* id : {&s.android.banner, &s.android.interstitial, &s.android.rewarded, &s.android.appOpen,
                                &s.iOS.banner, &s.iOS.interstitial, &s.iOS.rewarded, &s.iOS.appOpen,
                                &s.amazon.banner, &s.amazon.interstitial, &s.amazon.rewarded, &s.amazon.appOpen})
    EXPECT_FALSE(id->empty());
  // No config server is deployed yet: the shipped build must not call a host it does not own.
  EXPECT_TRUE(s.configUrl.empty()) << s.configUrl;
  EXPECT_EQ(s.privacyPolicyUrl.rfind("https://", 0), 0u);
  EXPECT_DOUBLE_EQ(s.adsStandIn.fillRate, 1.0);
  EXPECT_DOUBLE_EQ(s.adsStandIn.latencySeconds, 0.5);
  EXPECT_TRUE(s.adsStandIn.consentRequired);
  // Bad members are reported as log lines, so an empty capture shows that the shipped file was
  // read without complaint.
  EXPECT_TRUE(lines.empty()) << Dump();
}

// Each switch and id reaches its own field: with every value different, a switch or an id
// wired to a neighbour's setting shows. The two patterns between them set every switch both
// ways.
TEST_F(Startup, EachSettingReachesItsOwnAdField) {
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "banner on" : "banner off");
    sdk::AppSettings s;
    s.enableBanner = first;
    s.enableInterstitial = !first;
    s.enableRewarded = first;
    s.enableAppOpenAd = !first;
    s.delayShowInterstitial = first ? 37.0f : 41.0f;
    s.android = {"a-banner", "a-interstitial", "a-rewarded", "a-appopen"};
    s.iOS = {"i-banner", "i-interstitial", "i-rewarded", "i-appopen"};
    s.amazon = {"z-banner", "z-interstitial", "z-rewarded", "z-appopen"};
    s.configUrl = "http://127.0.0.1:1/config";
    // The reset removes the previous round's services. Without it the search below could pick up
    // objects that were built from the other pattern.
    engine::World::Get().Reset();
    engine::Scene& scene = *engine::World::Get().persistentScene();
    // The services are built straight from the local settings object and no frame is run, so the
    // fields still hold what the wiring gave them.
    BuildStartServices(scene, s);
    AdManager* ads = nullptr;
    AdmobManager* admob = nullptr;
    ConfigManager* config = nullptr;
    // The three checks are independent and not an else chain, because one object can carry several
    // of these components: the ad facade and its adapter share theirs.
    for (engine::GameObject* go : scene.rootObjects()) {
      if (auto* a = go->GetComponent<AdManager>()) ads = a;
      if (auto* m = go->GetComponent<AdmobManager>()) admob = m;
      if (auto* c = go->GetComponent<ConfigManager>()) config = c;
    }
    ASSERT_TRUE(ads && admob && config);
    EXPECT_EQ(ads->enableBanner, first);
    EXPECT_EQ(ads->enableInterstitial, !first);
    EXPECT_EQ(ads->enableRewarded, first);
    EXPECT_EQ(ads->enableAppOpenAd, !first);
    EXPECT_FLOAT_EQ(ads->delayShowInterstitial, first ? 37.0f : 41.0f);
    EXPECT_EQ((std::vector<std::string>{admob->androidBannerId, admob->androidInterstitialId, admob->androidRewardedId,
                                        admob->androidAppOpenAdId, admob->iOSBannerId, admob->iOSInterstitialId,
                                        admob->iOSRewardedId, admob->iOSAppOpenAdId, admob->amazonBannerId,
                                        admob->amazonInterstitialId, admob->amazonRewardedId, admob->amazonAppOpenAdId}),
              (std::vector<std::string>{"a-banner", "a-interstitial", "a-rewarded", "a-appopen", "i-banner",
                                        "i-interstitial", "i-rewarded", "i-appopen", "z-banner", "z-interstitial",
                                        "z-rewarded", "z-appopen"}));
    EXPECT_EQ(config->configUrl, "http://127.0.0.1:1/config");
  }
  // Takes away the services with the made-up ids before the fixture is torn down.
  engine::World::Get().Reset();
}

TEST_F(Startup, ASettingsFileReplacesTheShippedOneAndBadPartsKeepTheirDefaults) {
  struct Case {
    const char* name;
    std::string text;  // empty: no file at all
    // The expected return value of Load. A file that parses to an object counts as read even when
    // single members are refused, which is why the case with wrong types expects true.
    bool whole;        // read as a whole
    bool enableRewarded;
    float delay;
    std::string bannerId;
    // One error line is expected for a file refused as a whole, and one for each refused member.
    // The wrong types case has four: text for a switch, a delay of -5, a fill rate of 7 and text
    // where a list belongs. Its banner id is fine and is still taken.
    int errorLines;
  };
  // A newly constructed object supplies the expected fallbacks, so they follow the defaults in the
  // code and not the values in the shipped file.
  const sdk::AppSettings defaults;
  const std::vector<Case> cases = {
      {"a full file",
       R"({"enableRewarded": false, "delayShowInterstitial": 60, "androidBannerId": "custom",
           "configUrl": "", "adsStandIn": {"fillRate": 0.5, "failLoad": ["banner"]}})",
       true, false, 60.0f, "custom", 0},
      {"missing", "", false, defaults.enableRewarded, defaults.delayShowInterstitial, defaults.android.banner, 1},
      {"not JSON", "enableRewarded = false", false, defaults.enableRewarded, defaults.delayShowInterstitial,
       defaults.android.banner, 1},
      {"not an object", "[1, 2]", false, defaults.enableRewarded, defaults.delayShowInterstitial,
       defaults.android.banner, 1},
      {"wrong types", R"({"enableRewarded": "no", "delayShowInterstitial": -5, "androidBannerId": "ok",
                          "adsStandIn": {"fillRate": 7, "failLoad": "banner"}})",
       true, defaults.enableRewarded, defaults.delayShowInterstitial, "ok", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer difference gives the index of the case, 0 to 4, and so a file name of its own.
    // It works because c is a reference into the vector; a copy would have an unrelated address.
    const std::string file = dir + "/settings-" + std::to_string(&c - cases.data()) + ".json";
    if (!c.text.empty()) WriteFile(file, c.text);
    // Earlier cases leave log lines behind, and the first one even starts a scene. The error count
    // below must cover this one Load.
    lines.clear();
    EXPECT_EQ(sdk::AppSettings::Load(file), c.whole);
    // The cases share one settings object, so their order matters: the first sets the banner id to
    // "custom", and the missing file after it must bring back the default and not keep that value.
    const sdk::AppSettings& s = sdk::AppSettings::Get();
    EXPECT_EQ(s.enableRewarded, c.enableRewarded);
    EXPECT_FLOAT_EQ(s.delayShowInterstitial, c.delay);
    EXPECT_EQ(s.android.banner, c.bannerId);
    int errors = 0;
    for (const auto& l : lines) errors += l.level == engine::LogLevel::Error;
    EXPECT_EQ(errors, c.errorLines) << Dump();
    // The name is a C string, so it is turned into a std::string to compare the text and not the
    // pointers.
    if (std::string(c.name) == "a full file") {
      EXPECT_DOUBLE_EQ(s.adsStandIn.fillRate, 0.5);
      EXPECT_EQ(s.adsStandIn.failLoad, std::vector<std::string>{"banner"});
      EXPECT_EQ(s.android.interstitial, defaults.android.interstitial);  // absent members keep defaults
      // The start scene takes what the file says.
      engine::World::Get().LoadSceneNow(kStartSceneName);
      ASSERT_NE(AdManager::Instance(), nullptr);
      EXPECT_FALSE(AdManager::Instance()->enableRewarded);
      EXPECT_FLOAT_EQ(AdManager::Instance()->delayShowInterstitial, 60.0f);
      EXPECT_EQ(AdManager::Instance()->GetComponent<AdmobManager>()->androidBannerId, "custom");
    }
  }
}

TEST_F(Startup, AFirstRunAsksForConsentOverTheGameAndALaterRunDoesNot) {
  // Must be set before the scene is loaded, since the consent step runs during start-up.
  sdk::AppSettings::Mutable().adsStandIn.consentRequired = true;
  engine::World::Get().LoadScene(0);
  ASSERT_TRUE(FramesUntil([] { return ConsentForm::IsShowing(); }, 300)) << Dump();
  EXPECT_EQ(ActiveScene(), kGameSceneName);
  // The form lies over the game: a tap in the middle of the screen reaches the form.
  engine::Graphic* top = engine::EventSystem::Pick({engine::Screen::width * 0.5f, engine::Screen::height * 0.5f});
  ASSERT_NE(top, nullptr);
  EXPECT_NE(top->gameObject()->name().find("Panel"), std::string::npos);
  // The ads library may not begin to initialize while the question is still unanswered.
  EXPECT_FALSE(Has("Google Mobile Ads Initializing."));

  // The button's position can be dereferenced because the wait above has established that the form
  // is showing.
  engine::Input::SimulateTap(*ConsentForm::AcceptButtonScreenPoint());
  // The banner is the last link of the chain, so waiting for it gives consent, initialization and
  // loading time to happen; their order is then checked from the log.
  ASSERT_TRUE(FramesUntil([] { return sdk::AdOverlay::BannerVisible(); }, 600)) << Dump();
  ExpectInOrder({"Google Mobile Ads consent updated: Obtained", "Google Mobile Ads Initializing.",
                 "Google Mobile Ads initialization complete.", "Banner view loaded"});

  // The next launch: same store, fresh process state.
  engine::World::Get().Reset();
  lines.clear();
  engine::World::Get().LoadScene(0);
  // Three simulated seconds leave room for a form to appear and for a banner to load. A visible
  // banner with no form shown means the stored answer was used.
  Seconds(3.0);
  EXPECT_EQ(ConsentForm::shownCount(), 0);
  EXPECT_TRUE(sdk::AdOverlay::BannerVisible()) << Dump();
}

TEST_F(Startup, AutoplayOfTwelveLevelsReportsTwelveWinsAndMeetsTheInterstitials) {
  sdk::AppSettings::Mutable().adsStandIn.consentRequired = true;  // a first run, as shipped
  engine::World::Get().LoadScene(0);
  // Held through a Ref so that the stop condition can notice when the player object is gone; a
  // plain pointer would dangle.
  engine::Ref<AutoPlayer> player = StartAutoPlayer(12);
  // The frame limit ends a run that is stuck. The loop also stops when the player disappears, so
  // the two assertions below tell that case from an unfinished run.
  engine::RunHeadless(200000, kStep, [&] { return !player || player->finished(); });
  ASSERT_TRUE(player);
  ASSERT_TRUE(player->finished());
  EXPECT_FALSE(player->failed()) << ::testing::PrintToString(report);
  ExpectTwelveWins(GameEnds(dir));
  // The end screens ask for interstitials: the first is shown and closed, then they are paced.
  ExpectInOrder({"Google Mobile Ads consent updated: Obtained", "Interstitial ad loaded", "Showing interstitial ad.",
                 "Interstitial ad full screen content opened.", "Interstitial ad full screen content closed.",
                 "Destroying interstitial ad.", "Loading interstitial ad.", "Interstitial ad loaded",
                 "Skip show interstitial by interval"});
  EXPECT_FALSE(sdk::AdOverlay::IsShowing());
}

TEST_F(Startup, ARandomLevelSendsNoGameEnd) {
  std::string reason;
  const std::optional<std::string> total = engine::Resources::LoadText("Levels/total", &reason);
  ASSERT_TRUE(total) << reason;
  // With the highest completed level equal to the number of numbered levels, there is no numbered
  // level left to play and the game turns to random ones. This has to be stored before scene 0 is
  // loaded.
  engine::KeyValueStore::Get().SetInt(UserData::HighestCompletedLevelKey, std::stoi(*total));
  engine::KeyValueStore::Get().SetInt(UserData::TutorialCompletedKey, 1);
  engine::World::Get().LoadScene(0);
  engine::Ref<AutoPlayer> player = StartAutoPlayer(2);
  engine::RunHeadless(100000, kStep, [&] { return !player || player->finished(); });
  ASSERT_TRUE(player && player->finished());
  // Two levels give two report lines, and the count is asserted before the first line is indexed.
  ASSERT_EQ(report.size(), 2u);
  EXPECT_NE(report[0].find("(random)"), std::string::npos) << report[0];
  EXPECT_TRUE(GameEnds(dir).empty());
}

// The shipped program, as a player starts it: ./play --headless --autoplay 12 --data-dir D.
TEST_F(Startup, TheGameProgramAutoplaysTwelveLevelsIntoTheAnalyticsStore) {
  const std::string program = std::string(HEXODUS_BINARY_DIR) + "/hexodus";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "build the hexodus target first";
  const std::string data = dir + "/player";
  const std::string logFile = dir + "/run.log";
  // No network: the shipped config address fails fast or times out, and start-up goes on.
  std::vector<std::string> args = {program, "--headless", "--autoplay", "12", "--data-dir", data,
                                   "--log-file", logFile, "--seed", "7"};
  // posix_spawn takes a null-terminated array of mutable char pointers. They point into args, so
  // args must not change until the child has been started.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's terminal output is thrown away, because this test judges the log file and the
  // analytics store.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit code has a meaning only for a process that ended by itself, so a death by signal must
  // fail here first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The store is read after the child has been waited for, when nothing writes to it any more.
  ExpectTwelveWins(GameEnds(data));
  std::ifstream in(logFile);
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* line : {"isLoadConfigDone: ", "Showing interstitial ad.", "Interstitial ad full screen content closed.",
                           "Skip show interstitial by interval"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

// The shipped program started with only the given environment (no DISPLAY unless listed),
// its stdout and stderr in files. Ends it after `limit` if it has not ended by then, or as
// soon as `stopWhen` shows in its stderr; returns its exit status, or -1 when it was ended.
int RunScrubbed(const std::vector<std::string>& args, std::vector<std::string> env, const std::string& out,
                const std::string& err, std::chrono::seconds limit, const std::string& stopWhen = {}) {
  const std::string program = std::string(HEXODUS_BINARY_DIR) + "/hexodus";
  std::vector<std::string> all = {program};
  // The arguments are copied because argv needs mutable characters; env is taken by value for the
  // same reason.
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is empty, so the child cannot sit waiting for someone to type.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // A failed start returns -2, which neither an exit status nor the -1 of an ended run can equal.
  if (spawned != 0) return -2;
  // The steady clock keeps the limit right even if the system time is changed during the run.
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    // With WNOHANG the call returns 0 while the child still runs, so the loop goes on to its stop
    // checks. A death by signal is reported as 128 plus the signal's number, for example 139 for
    // signal 11.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    bool stop = std::chrono::steady_clock::now() >= end;
    if (!stopWhen.empty()) {
      // The whole file is read again each round, since the child may have written just part of the
      // awaited text at the last look.
      std::ifstream in(err);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      stop = stop || text.find(stopWhen) != std::string::npos;
    }
    if (stop) {
      // SIGKILL cannot be caught or ignored, so the blocking wait that follows returns and
      // collects the child, leaving no zombie.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A file that cannot be opened gives an empty string, which the callers' checks on the text then
// report.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A machine with no display: `./play` with no options says so in one line and plays ten
// levels in the terminal, one line each, then ends well. Options that only say where the
// data, the log or the seed come from change nothing about that; runs that want a window's
// work (a frame count, an explicit SDL_VIDEODRIVER) keep the window as before.
TEST_F(Startup, WithNoDisplayThePlainProgramPlaysInTheTerminal) {
  const std::string program = std::string(HEXODUS_BINARY_DIR) + "/hexodus";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "build the hexodus target first";
  const std::string noDisplay = "No display found, so Hexodus plays in the terminal: ";
  // Used with regex_match, so the whole line must fit: a level line with further words after the
  // bump count is not counted as played.
  const std::regex levelLine(R"(level (\d+): tiles \d+, score \d+, total \d+, taps \d+, bumps \d+)");
  struct Case {
    const char* name;
    std::vector<std::string> env;   // beyond PATH and HOME
    std::vector<std::string> args;  // beyond --data-dir
    int levels;                     // levels played in the terminal; -1: a window as before
  };
  const std::vector<Case> cases = {
      {"nothing set", {}, {}, 10},
      {"empty display variables, log file and seed", {"DISPLAY=", "WAYLAND_DISPLAY="},
       {"--log-file", dir + "/run.log", "--seed", "5"}, 10},
      {"autoplay asks for two", {}, {"--autoplay", "2"}, 2},
      {"a frame count wants a window", {}, {"--frames", "30"}, -1},
      {"SDL_VIDEODRIVER=offscreen", {"SDL_VIDEODRIVER=offscreen"}, {}, -1},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own directory, run1 to run5, with its own home and data. With a shared
    // store a later case would carry on from an earlier one's progress and not begin at level 1.
    const std::string base = dir + "/run" + std::to_string(++run);
    std::filesystem::create_directories(base + "/home");
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + base + "/home"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    std::vector<std::string> args = {"--data-dir", base + "/data"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string out = base + "/out.txt", err = base + "/err.txt";
    // A window run goes on until it is closed: it is ended once its window is up.
    const int status = RunScrubbed(args, env, out, err, std::chrono::seconds(180), c.levels < 0 && c.args.empty()
                                                                                       ? "Window on offscreen"
                                                                                       : "");
    const std::string stdoutText = FileText(out), stderrText = FileText(err);
    std::vector<std::string> outLines;
    std::istringstream in(stdoutText);
    for (std::string line; std::getline(in, line);) outLines.push_back(line);
    // Both window cases must print neither the notice nor a level line. The one without arguments
    // must also have been ended from outside, hence -1; the exit status of the frame count case is
    // not checked.
    if (c.levels < 0) {
      EXPECT_EQ(stdoutText.find(noDisplay), std::string::npos) << stdoutText;
      EXPECT_EQ(stdoutText.find("level 1:"), std::string::npos) << stdoutText;
      if (c.args.empty()) {
        EXPECT_EQ(status, -1) << "the window run ended by itself\n" << stderrText;
        EXPECT_NE(stderrText.find("Window on offscreen"), std::string::npos) << stderrText;
      }
      continue;
    }
    EXPECT_EQ(status, 0) << stderrText;
    ASSERT_FALSE(outLines.empty()) << stderrText;
    // The notice must be the first line and name the number of levels, for example 10 with no
    // options and 2 after --autoplay 2.
    EXPECT_EQ(outLines[0], noDisplay + std::to_string(c.levels) + " levels by itself.");
    int levels = 0;
    for (const std::string& line : outLines) {
      std::smatch m;
      if (!std::regex_match(line, m, levelLine)) continue;
      // The counter rises with each matching line and is the expected level number, so a gap, a
      // repeat or a start other than level 1 fails here; the total is checked after the loop.
      EXPECT_EQ(std::stoi(m[1]), ++levels) << line;
    }
    EXPECT_EQ(levels, c.levels) << stdoutText;
    EXPECT_EQ(stderrText.find("[info]"), std::string::npos) << "the log's information lines stay off the terminal";
  }
}

}  // namespace
