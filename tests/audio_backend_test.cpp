// The audio backends: SDL_mixer on a real device (SDL's disk driver writes what it mixes to a
// file) and the null backend; both keep the same playing states in game time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/log.h"

namespace {

namespace fs = std::filesystem;

// A mono 16-bit sine tone.
void WriteWav(const fs::path& path, float seconds, int rate = 22050) {
  // 0.3 s at 22050 Hz gives 6615 samples, or 13230 bytes of sound.
  const uint32_t n = static_cast<uint32_t>(seconds * static_cast<float>(rate));
  std::ofstream f(path, std::ios::binary);
  // Numbers are written in the machine's own byte order, which matches the little-endian WAVE
  // format on a little-endian machine.
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("RIFF", 4);
  // The size counts all that follows this field: 4 bytes of WAVE, 24 of the format chunk, 8 of the
  // data header and the samples. For the 0.3 s tone that is 13266.
  u32(36 + n * 2);
  f.write("WAVEfmt ", 8);
  // The format chunk has 16 bytes: PCM, one channel, samples per second, bytes per second, bytes
  // per sample frame and bits per sample.
  u32(16);
  u16(1);
  u16(1);
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate) * 2);
  u16(2);
  u16(16);
  f.write("data", 4);
  u32(n * 2);
  // The peak of 12000 fits into 16 bits and is far above the level the tests take for sound. The
  // value goes through int16_t first, because converting a negative floating-point number straight
  // to an unsigned type is undefined.
  for (uint32_t i = 0; i < n; ++i)
    u16(static_cast<uint16_t>(static_cast<int16_t>(12000.0 * std::sin(i * 2.0 * M_PI * 440.0 / rate))));
}

// Tests run with the headless switch off, which OpenAudioDevice needs before it takes a device.
// SetUp opens none, so a test runs on the null backend until it calls OpenDisk.
class AudioBackendTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { engine::InitEngine(); }
  void SetUp() override {
    engine::World::Get().Reset();
    // The process id keeps test processes running at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("hexodus_audio_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    WriteWav(dir_ / "tone.wav", 0.3f);
    engine::Application::set_headless(false);
  }
  void TearDown() override {
    engine::World::Get().Reset();
    engine::CloseAudioDevice();
    engine::Application::set_headless(true);
    // A driver name left in the environment would decide the backend of later tests in this
    // process.
    unsetenv("SDL_AUDIODRIVER");
    fs::remove_all(dir_);
  }
  bool OpenDisk(const fs::path& out) {
    // SDL reads both variables when it opens its audio, so they are set before the device is
    // opened.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    return engine::OpenAudioDevice();
  }
  static engine::AudioSource* Source(engine::AudioClipRef clip) {
    // The persistent scene is there without a load, so no scene has to be registered for one
    // source.
    auto* s = engine::World::Get().persistentScene()->CreateGameObject("Source")->AddComponent<engine::AudioSource>();
    s->clip = std::move(clip);
    return s;
  }
  // Largest sample magnitude the disk driver wrote.
  static int Loudest(const fs::path& raw) {
    std::ifstream f(raw, std::ios::binary);
    std::vector<char> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    int loudest = 0;
    // A single byte left at the end is ignored. The sample is copied out because the byte buffer
    // need not be aligned for int16_t.
    for (size_t i = 0; i + 1 < d.size(); i += 2) {
      int16_t v;
      std::memcpy(&v, &d[i], 2);
      loudest = std::max(loudest, std::abs(static_cast<int>(v)));
    }
    // -1 means that the file is missing or empty, and 0 that the device ran but wrote silence; the
    // tests must not mistake one for the other.
    return d.empty() ? -1 : loudest;
  }
  fs::path dir_;
};

// The disk driver writes what the mixer plays: silence until a clip plays, sound after; a
// source at volume 0 stays silent.
TEST_F(AudioBackendTest, PlayedClipReachesTheDevice) {
  struct Case {
    const char* name;
    bool play;
    float volume;
    bool audible;
  };
  const Case cases[] = {{"nothing played", false, 1.0f, false},
                        {"clip played", true, 1.0f, true},
                        {"clip at volume 0", true, 0.0f, false}};
  for (const Case& c : cases) {
    const fs::path out = dir_ / (std::string(c.name) + ".raw");
    ASSERT_TRUE(OpenDisk(out)) << c.name;
    ASSERT_TRUE(engine::AudioDeviceOpen());
    engine::AudioClipRef clip = engine::LoadAudioClip((dir_ / "tone.wav").string(), "tone");
    ASSERT_TRUE(clip);
    engine::AudioSource* s = Source(clip);
    s->volume = c.volume;
    if (c.play) s->Play();
    // The device mixes in real time on its own, so the test really waits: 450 ms cover the 300 ms
    // tone and some delay. No frame is run.
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    // The device is closed before the file is read, so that everything it wrote is in there.
    engine::CloseAudioDevice();
    const int loudest = Loudest(out);
    ASSERT_GE(loudest, 0) << c.name << ": the device wrote nothing";
    if (c.audible) {
      // The tone peaks near 12000, so this leaves wide room for changes in level on the way to the
      // device.
      EXPECT_GT(loudest, 1000) << c.name;
    } else {
      EXPECT_EQ(loudest, 0) << c.name;
    }
    engine::World::Get().Reset();
  }
}

// With a device or without one, a source plays for its clip's decoded length in game time,
// pausing holds the rest back, a looping source plays until stopped.
TEST_F(AudioBackendTest, PlayingStatesFollowGameTimeOnBothBackends) {
  for (bool device : {false, true}) {
    SCOPED_TRACE(device ? "SDL_mixer" : "null backend");
    if (device) {
      ASSERT_TRUE(OpenDisk(dir_ / "states.raw"));
    }
    // The first pass opens no device, so the same steps run once on each backend.
    EXPECT_EQ(engine::AudioDeviceOpen(), device);
    engine::AudioClipRef clip = engine::LoadAudioClip((dir_ / "tone.wav").string(), "tone");
    ASSERT_TRUE(clip);
    EXPECT_NEAR(clip->length, 0.3f, 0.005f) << "length of the decoded sound";
    engine::AudioSource* s = Source(clip);
    engine::RunFrame(0.1f);
    s->Play();
    EXPECT_TRUE(s->isPlaying());
    // 0.1 s of the 0.3 s clip has been played when the pause comes, so 0.2 s are left.
    engine::RunFrame(0.1f);
    s->Pause();
    EXPECT_FALSE(s->isPlaying());
    for (int i = 0; i < 10; ++i) engine::RunFrame(0.1f);  // a second passes while paused
    s->UnPause();
    EXPECT_TRUE(s->isPlaying());
    // 0.15 of the remaining 0.2 s pass here and the next 0.1 s go beyond the end. Had the paused
    // second counted, the clip would already be over.
    engine::RunFrame(0.15f);
    EXPECT_TRUE(s->isPlaying()) << "0.05 s of the clip are left";
    engine::RunFrame(0.1f);
    EXPECT_FALSE(s->isPlaying());

    s->loop = true;
    s->Play();
    // One second is more than three lengths of the clip, so only looping can keep it playing.
    for (int i = 0; i < 10; ++i) engine::RunFrame(0.1f);
    EXPECT_TRUE(s->isPlaying()) << "a loop outlasts its clip";
    s->Stop();
    EXPECT_FALSE(s->isPlaying());
    engine::World::Get().Reset();
    engine::CloseAudioDevice();
  }
}

TEST_F(AudioBackendTest, NoDeviceDummyDriverOrHeadlessRunsTheNullBackend) {
  {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Each block has its own capture, so the counts cover a single attempt to open.
    engine::LogCapture log;
    EXPECT_FALSE(engine::OpenAudioDevice());
    EXPECT_TRUE(log.Contains("No audio device (dummy driver); sounds play silently"));
  }
  {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    engine::LogCapture log;
    EXPECT_FALSE(engine::OpenAudioDevice());
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.ContainsPrefix("No audio device ("));
  }
  {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir_ / "headless.raw").c_str(), 1);
    // The disk driver opens in the other tests, so here only the headless switch can be the reason
    // for the refusal.
    engine::Application::set_headless(true);
    EXPECT_FALSE(engine::OpenAudioDevice()) << "a headless run never takes a device";
    // The missing file shows that the driver was not even started.
    EXPECT_FALSE(fs::exists(dir_ / "headless.raw"));
  }
  EXPECT_FALSE(engine::AudioDeviceOpen());
}

TEST_F(AudioBackendTest, UnreadableClipIsLoggedAndNull) {
  engine::LogCapture log;
  EXPECT_EQ(engine::LoadAudioClip((dir_ / "missing.wav").string(), "missing"), nullptr);
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // load. This file exists but cannot be decoded, which has to end like a missing one: null and
  // one line in the log.
  std::ofstream(dir_ / "junk.wav") << "not a sound";
  EXPECT_EQ(engine::LoadAudioClip((dir_ / "junk.wav").string(), "junk"), nullptr);
  EXPECT_EQ(log.lines().size(), 2u);
  EXPECT_TRUE(log.ContainsPrefix("Cannot load the sound "));
}

}  // namespace
