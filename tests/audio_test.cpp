// The audio manager: clips by name, the growing pool of sound sources, and the sound and
// music switches applied as volumes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Scripts/support/AudioManager.h"
#include "engine/audio.h"
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/resources.h"
#include "engine/storage.h"
#include "scenes/PopupsContent.h"

using namespace engine;

namespace {

// One frame at 60 a second. The tests wait 120 of them, 2 s, for effects to end, which is enough
// because no effect is longer than 1.2 s.
constexpr float kFrame = 1.0f / 60.0f;
const char* const kSounds[] = {"jump", "water_drop", "bad", "win", "lose", "success"};

// Every test gets an empty key-value store in its own folder and the game's real content folder.
// Build is kept out of SetUp because the manager reads its stored switches when it starts, so a
// test that needs them set must write them first.
class AudioTest : public testing::Test {
 protected:
  std::string dir;
  AudioManager* audio = nullptr;

  void SetUp() override {
    InitEngine();
    World::Get().Reset();
    std::string pattern = (std::filesystem::temp_directory_path() / "hexodus_audio_XXXXXX").string();
    // mkdtemp replaces the six X in the string itself, so the real folder name is only known
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    KeyValueStore::Get().Open(dir + "/prefs.sqlite");
    KeyValueStore::Get().DeleteAll();
    Resources::SetContentRoot(HEXODUS_SOURCE_DIR "/content");
  }
  void TearDown() override {
    // The scene goes first, then the store in which its manager keeps the switches, and last the
    // folder with the store's file.
    World::Get().Reset();
    KeyValueStore::Get().Close();
    std::filesystem::remove_all(dir);
  }
  void Build() {
    World::Get().RegisterScene("AudioStart", [](Scene& s) { BuildAudioManager(s); });
    World::Get().LoadSceneNow("AudioStart");
    // The load has already started the manager, so it can be asked for here.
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
    // At 88200 bytes a second these limits allow about 8.9 to 105.9 kB. The upper one also has to
    // stay below the 2 s for which other tests wait.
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
    // All sources sit on the manager's own object, so they live exactly as long as it does.
    EXPECT_EQ(s->gameObject(), audio->gameObject());
    EXPECT_FALSE(s->playOnAwake);
    EXPECT_FLOAT_EQ(s->volume, 1.0f);
  }
  // Six sounds at once fit into the ten sources, so the pool does not have to grow here.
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
  // The start-up track plays on untouched.
  const uint64_t play = audio->musicAudioSource->playId;
  const AudioClipRef clip = audio->musicAudioSource->clip;
  audio->PlayMusic("theme", true);
  // playId changes when a source is started, so the same value shows that the track was not
  // restarted, which isPlaying alone could not tell.
  EXPECT_EQ(audio->musicAudioSource->playId, play);
  EXPECT_EQ(audio->musicAudioSource->clip, clip);
  for (AudioSource* s : audio->soundAudioSources) EXPECT_FALSE(s->isPlaying());
}

TEST_F(AudioTest, TheEleventhSoundAtOnceGrowsThePoolWhichThenStays) {
  Build();
  // No frame passes between the calls, so all ten sources are still busy when the eleventh sound
  // is asked for.
  for (int i = 0; i < 10; ++i) audio->PlaySound("win", 0.8f);
  EXPECT_EQ(audio->soundAudioSources.size(), 10u);
  AudioSource* eleventh = audio->PlaySound("win", 0.8f);
  EXPECT_EQ(audio->soundAudioSources.size(), 11u);
  EXPECT_EQ(audio->soundAudioSources.back(), eleventh);
  for (int i = 0; i < 120; ++i) RunFrame(kFrame);  // every clip has ended
  AudioSource* reused = audio->PlaySound("jump", 0.8f);
  // The search begins at the front of the list. The added source is kept, so the pool stays at the
  // largest number of sounds that ever played together.
  EXPECT_EQ(reused, audio->soundAudioSources.front()) << "the first free source is taken";
  EXPECT_EQ(audio->soundAudioSources.size(), 11u);
}

TEST_F(AudioTest, SoundOffStillPlaysSilentlyAndOnRestoresTheRequestedVolume) {
  Build();
  audio->SetSoundOn(false);
  for (AudioSource* s : audio->soundAudioSources) EXPECT_EQ(s->volume, 0.0f);
  // A muted sound still takes a source for the length of its clip; together with the nine below it
  // fills the pool.
  AudioSource* muted = audio->PlaySound("jump", 0.8f);
  ASSERT_NE(muted, nullptr);
  EXPECT_TRUE(muted->isPlaying());
  EXPECT_EQ(muted->volume, 0.0f);
  for (int i = 0; i < 9; ++i) audio->PlaySound("win", 0.8f);
  AudioSource* grown = audio->PlaySound("win", 0.8f);
  EXPECT_EQ(audio->soundAudioSources.size(), 11u);
  EXPECT_EQ(grown->volume, 0.0f) << "a new source follows the switch";

  audio->SetSoundOn(true);
  // The switch sets every source to 1, including those that were started with 0.8. A requested
  // volume only takes effect with the next PlaySound.
  for (AudioSource* s : audio->soundAudioSources) EXPECT_EQ(s->volume, 1.0f);
  // After 2 s every source is free, so the next sound reuses one that was muted and must set its
  // volume anew.
  for (int i = 0; i < 120; ++i) RunFrame(kFrame);
  AudioSource* next = audio->PlaySound("bad", 0.8f);
  EXPECT_FLOAT_EQ(next->volume, 0.8f);
}

TEST_F(AudioTest, MusicSwitchSetsTheMusicVolumeWhetherOrNotATrackPlays) {
  Build();
  audio->SetMusicOn(false);
  EXPECT_EQ(audio->musicAudioSource->volume, 0.0f);
  // The default of -1 tells a stored 0 from a value that was not stored.
  EXPECT_EQ(KeyValueStore::Get().GetInt("MusicOn", -1), 0);
  audio->SetMusicOn(true);
  EXPECT_FLOAT_EQ(audio->musicAudioSource->volume, audio->musicVolume);
}

TEST_F(AudioTest, StoredSwitchesApplyWhenTheManagerStarts) {
  // Written before Build, since the manager takes the switches over when it starts.
  KeyValueStore::Get().SetInt("SoundOn", 0);
  KeyValueStore::Get().SetInt("MusicOn", 0);
  Build();
  for (AudioSource* s : audio->soundAudioSources) EXPECT_EQ(s->volume, 0.0f);
  EXPECT_EQ(audio->musicAudioSource->volume, 0.0f);
}

TEST_F(AudioTest, MusicPlaysLoopsPausesAndStops) {
  Build();
  // The clip has no samples, only a name and a length. That is enough because playing states
  // follow game time, and no frame passes in this test.
  auto track = std::make_shared<AudioClip>();
  track->name = "theme";
  track->length = 10.0f;
  // The empty entry stands before the track, so the search by name has to get past it.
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
  // The same builder runs again and brings a second manager. The first outlives the load with its
  // pool and its playing sound, so the pointers taken before it stay valid.
  World::Get().LoadSceneNow("AudioStart");
  EXPECT_EQ(AudioManager::Instance(), audio);
  EXPECT_EQ(audio->soundAudioSources.size(), 10u);
  EXPECT_TRUE(first->isPlaying());
}

// The samples of a 16-bit mono PCM wave file, read by hand (RIFF chunks), and its rate.
bool ReadMonoWave(const std::string& path, std::vector<int16_t>& samples, int& rate) {
  std::ifstream f(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  // 12 bytes hold the RIFF mark, the size and the WAVE mark; a shorter file is refused before the
  // second mark is read.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return false;
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  int channels = 0, bits = 0;
  // Chunks may come in any order, and unknown ones are stepped over. The condition makes sure that
  // the 8 bytes of name and size can be read.
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = u32(at + 4);
    // Counted from the chunk's start, the channels are at byte 10, the rate at 12 and the bits per
    // sample at 22, since 8 bytes of header and the format code come first.
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
      uint16_t c = 0, b = 0;
      std::memcpy(&c, bytes.data() + at + 10, 2);
      std::memcpy(&b, bytes.data() + at + 22, 2);
      channels = c, bits = b, rate = static_cast<int>(u32(at + 12));
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      // The stated size is cut to what the file really holds, so a damaged length does not make
      // the copy read past the end.
      const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
      samples.resize(n);
      std::memcpy(samples.data(), bytes.data() + at + 8, n * 2);
    }
    // Chunks start at even positions: one of 5 bytes is followed by a padding byte and moves the
    // position on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return channels == 1 && bits == 16 && rate > 0 && !samples.empty();
}

double Rms(const std::vector<int16_t>& s, size_t from, size_t count) {
  double sum = 0.0;
  // The range must lie inside the samples and must not be empty, as the sum is divided by count.
  // For 3 and -4 the result is the root of 25 / 2, about 3.5.
  for (size_t i = from; i < from + count; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(count));
}

// The music: 30 to 60 s, under 1 MB, quieter than every effect, and without a seam: the step
// from its last sample to its first is no bigger than the steps around it, and the sound does
// not drop at the loop point.
TEST_F(AudioTest, TheMusicIsACalmSeamlessLoopUnderAMegabyte) {
  const std::string path = HEXODUS_SOURCE_DIR "/content/sounds/calm.wav";
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_LT(std::filesystem::file_size(path), 1000000u);
  std::vector<int16_t> music;
  int rate = 0;
  ASSERT_TRUE(ReadMonoWave(path, music, rate));
  const double seconds = static_cast<double>(music.size()) / rate;
  EXPECT_GE(seconds, 30.0);
  EXPECT_LE(seconds, 60.0);

  const double musicRms = Rms(music, 0, music.size());
  EXPECT_GT(musicRms, 100.0) << "not silence";
  for (const char* name : kSounds) {
    std::vector<int16_t> effect;
    int effectRate = 0;
    ASSERT_TRUE(ReadMonoWave(HEXODUS_SOURCE_DIR "/content/sounds/" + std::string(name) + ".wav", effect, effectRate));
    // Every effect has to be more than twice as strong as the music on average.
    EXPECT_LT(musicRms * 2.0, Rms(effect, 0, effect.size())) << name << " stands out over the music";
  }

  const size_t n = music.size(), around = static_cast<size_t>(rate) / 100;  // 10 ms
  int biggestStep = 0;
  // Each round takes one step from the beginning and one from the end; for i = 1 these are samples
  // 0 to 1 and n - 2 to n - 1. The step across the loop point is left out, because it is the one
  // being judged.
  for (size_t i = 1; i < around; ++i) {
    biggestStep = std::max(biggestStep, std::abs(music[i] - music[i - 1]));
    biggestStep = std::max(biggestStep, std::abs(music[n - i] - music[n - i - 1]));
  }
  // With a largest step of 100 the jump may be 100 * 3 / 2 + 8 = 158. The added 8 keeps the limit
  // from falling to 0 when the ends are almost flat.
  EXPECT_LE(std::abs(music.front() - music.back()), biggestStep * 3 / 2 + 8) << "a click at the loop point";
  // What rings at the end carries on over the loop point instead of a fresh start from
  // silence: the first 2 ms are at least nearly as loud as the last 2 ms.
  const size_t window = static_cast<size_t>(rate) / 500;
  // At 44100 Hz the window is 88 samples. A fade-in from silence would pass the step test above
  // but fail here.
  EXPECT_GE(Rms(music, 0, window), 0.7 * Rms(music, n - window, window)) << "the sound drops at the loop point";
}

// Started once when the manager comes up, looping; a later scene load (which brings a second
// manager) does not restart it; the MUSIC switch sets its volume at once both ways while it
// plays on; in the background it rests and comes back where it was.
TEST_F(AudioTest, TheMusicStartsOnceLoopsThroughLoadsAndFollowsTheSwitchAndTheBackground) {
  Build();
  // The pointer is kept over the second load, which works because the first manager is the one
  // that stays.
  AudioSource* music = audio->musicAudioSource;
  ASSERT_TRUE(music->clip);
  EXPECT_EQ(music->clip->name, "calm");
  EXPECT_TRUE(music->isPlaying());
  EXPECT_TRUE(music->loop);
  // The id of this one start is compared after the load and after the pause, to tell a track that
  // plays on from one that was started again.
  const uint64_t play = music->playId;

  // The track is a second into its length, so a restart by the load would really throw it back.
  for (int i = 0; i < 60; ++i) RunFrame(kFrame);
  World::Get().LoadSceneNow("AudioStart");
  for (int i = 0; i < 60; ++i) RunFrame(kFrame);
  EXPECT_EQ(AudioManager::Instance(), audio);
  EXPECT_EQ(music->playId, play) << "the track was started again";
  EXPECT_TRUE(music->isPlaying());

  audio->SetMusicOn(false);
  EXPECT_EQ(music->volume, 0.0f);
  EXPECT_TRUE(music->isPlaying()) << "off plays on at volume 0";
  audio->SetMusicOn(true);
  EXPECT_FLOAT_EQ(music->volume, audio->musicVolume);

  World::Get().SendApplicationPause(true);
  EXPECT_FALSE(music->isPlaying());
  World::Get().SendApplicationPause(false);
  EXPECT_TRUE(music->isPlaying());
  // Coming back resumes the paused track and does not start a new one.
  EXPECT_EQ(music->playId, play);
}

}  // namespace
