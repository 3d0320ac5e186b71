// The audio manager: clips by name, the growing pool of sound sources, and the sound and
// music switches applied as volumes.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Scripts/AudioManager.h"
#include "engine/app.h"
#include "engine/audio.h"
#include "engine/core.h"
#include "engine/resources.h"
#include "engine/storage.h"
#include "scenes/PopupsContent.h"

using namespace engine;

namespace {

constexpr float kFrame = 1.0f / 60.0f;
const char* const kSounds[] = {"jump", "water_drop", "bad", "win", "lose", "success"};

class AudioTest : public testing::Test {
 protected:
  std::string dir;
  AudioManager* audio = nullptr;

  void SetUp() override {
    InitEngine();
    World::Get().Reset();
    std::string pattern = (std::filesystem::temp_directory_path() / "hexodus_audio_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    KeyValueStore::Get().Open(dir + "/prefs.sqlite");
    KeyValueStore::Get().DeleteAll();
    Resources::SetContentRoot(HEXODUS_SOURCE_DIR "/content");
  }
  void TearDown() override {
    World::Get().Reset();
    KeyValueStore::Get().Close();
    std::filesystem::remove_all(dir);
  }
  void Build() {
    World::Get().RegisterScene("AudioStart", [](Scene& s) { BuildAudioManager(s); });
    World::Get().LoadSceneNow("AudioStart");
    audio = AudioManager::Instance();
    ASSERT_NE(audio, nullptr);
  }
};

TEST_F(AudioTest, TheShippedSoundsExistAsShortWaveFiles) {
  for (const char* name : kSounds) {
    const std::string path = HEXODUS_SOURCE_DIR "/content/sounds/" + std::string(name) + ".wav";
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    const auto bytes = std::filesystem::file_size(path);
    // 44.1 kHz mono 16-bit: 88.2 kB a second, plus a 44-byte header.
    const double seconds = static_cast<double>(bytes - 44) / 88200.0;
    EXPECT_GE(seconds, 0.1) << name;
    EXPECT_LE(seconds, 1.2) << name;
  }
}

TEST_F(AudioTest, StartsWithTenSourcesAndEveryClipOfTheGame) {
  Build();
  EXPECT_EQ(audio->soundAudioSources.size(), 10u);
  ASSERT_NE(audio->musicAudioSource, nullptr);
  EXPECT_FLOAT_EQ(audio->musicAudioSource->volume, 0.8f);
  for (AudioSource* s : audio->soundAudioSources) {
    EXPECT_EQ(s->gameObject(), audio->gameObject());
    EXPECT_FALSE(s->playOnAwake);
    EXPECT_FLOAT_EQ(s->volume, 1.0f);
  }
  for (const char* name : kSounds) {
    AudioSource* s = audio->PlaySound(name, 0.8f);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(s->clip->name, name);
    EXPECT_TRUE(s->isPlaying());
  }
}

TEST_F(AudioTest, AnUnknownNamePlaysNothing) {
  Build();
  EXPECT_EQ(audio->PlaySound("Jump", 0.8f), nullptr) << "names match exactly";
  EXPECT_EQ(audio->PlaySound("", 0.8f), nullptr);
  audio->PlayMusic("theme", true);
  EXPECT_FALSE(audio->musicAudioSource->isPlaying());
  for (AudioSource* s : audio->soundAudioSources) EXPECT_FALSE(s->isPlaying());
}

TEST_F(AudioTest, TheEleventhSoundAtOnceGrowsThePoolWhichThenStays) {
  Build();
  for (int i = 0; i < 10; ++i) audio->PlaySound("win", 0.8f);
  EXPECT_EQ(audio->soundAudioSources.size(), 10u);
  AudioSource* eleventh = audio->PlaySound("win", 0.8f);
  EXPECT_EQ(audio->soundAudioSources.size(), 11u);
  EXPECT_EQ(audio->soundAudioSources.back(), eleventh);
  for (int i = 0; i < 120; ++i) RunFrame(kFrame);  // every clip has ended
  AudioSource* reused = audio->PlaySound("jump", 0.8f);
  EXPECT_EQ(reused, audio->soundAudioSources.front()) << "the first free source is taken";
  EXPECT_EQ(audio->soundAudioSources.size(), 11u);
}

TEST_F(AudioTest, SoundOffStillPlaysSilentlyAndOnRestoresTheRequestedVolume) {
  Build();
  audio->SetSoundOn(false);
  for (AudioSource* s : audio->soundAudioSources) EXPECT_EQ(s->volume, 0.0f);
  AudioSource* muted = audio->PlaySound("jump", 0.8f);
  ASSERT_NE(muted, nullptr);
  EXPECT_TRUE(muted->isPlaying());
  EXPECT_EQ(muted->volume, 0.0f);
  for (int i = 0; i < 9; ++i) audio->PlaySound("win", 0.8f);
  AudioSource* grown = audio->PlaySound("win", 0.8f);
  EXPECT_EQ(audio->soundAudioSources.size(), 11u);
  EXPECT_EQ(grown->volume, 0.0f) << "a new source follows the switch";

  audio->SetSoundOn(true);
  for (AudioSource* s : audio->soundAudioSources) EXPECT_EQ(s->volume, 1.0f);
  for (int i = 0; i < 120; ++i) RunFrame(kFrame);
  AudioSource* next = audio->PlaySound("bad", 0.8f);
  EXPECT_FLOAT_EQ(next->volume, 0.8f);
}

TEST_F(AudioTest, MusicSwitchSetsTheMusicVolumeWhetherOrNotATrackPlays) {
  Build();
  audio->SetMusicOn(false);
  EXPECT_EQ(audio->musicAudioSource->volume, 0.0f);
  EXPECT_EQ(KeyValueStore::Get().GetInt("MusicOn", -1), 0);
  audio->SetMusicOn(true);
  EXPECT_FLOAT_EQ(audio->musicAudioSource->volume, audio->musicVolume);
}

TEST_F(AudioTest, StoredSwitchesApplyWhenTheManagerStarts) {
  KeyValueStore::Get().SetInt("SoundOn", 0);
  KeyValueStore::Get().SetInt("MusicOn", 0);
  Build();
  for (AudioSource* s : audio->soundAudioSources) EXPECT_EQ(s->volume, 0.0f);
  EXPECT_EQ(audio->musicAudioSource->volume, 0.0f);
}

TEST_F(AudioTest, MusicPlaysLoopsPausesAndStops) {
  Build();
  auto track = std::make_shared<AudioClip>();
  track->name = "theme";
  track->length = 10.0f;
  audio->musics.push_back(nullptr);  // empty entries are skipped
  audio->musics.push_back(track);
  audio->PlayMusic("theme", true);
  EXPECT_TRUE(audio->musicAudioSource->isPlaying());
  EXPECT_TRUE(audio->musicAudioSource->loop);
  audio->PauseMusic();
  EXPECT_FALSE(audio->musicAudioSource->isPlaying());
  audio->UnPauseMusic();
  EXPECT_TRUE(audio->musicAudioSource->isPlaying());
  audio->StopMusic();
  EXPECT_FALSE(audio->musicAudioSource->isPlaying());
}

TEST_F(AudioTest, ASecondManagerThatComesWithALaterLoadRemovesItself) {
  Build();
  AudioSource* first = audio->PlaySound("win", 0.8f);
  World::Get().LoadSceneNow("AudioStart");
  EXPECT_EQ(AudioManager::Instance(), audio);
  EXPECT_EQ(audio->soundAudioSources.size(), 10u);
  EXPECT_TRUE(first->isPlaying());
}

}  // namespace
