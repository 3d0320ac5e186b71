/*
 * Plays clips by game time and mirrors them on a sound device while one is open. Loaded clips are
 * listed in shared state, so opening the device can decode them and closing it can free their
 * sounds. A source judges by endTime whether it still plays, and its calls reach the backend only
 * while the device is open.
 */
#include "engine/audio.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "engine/app.h"
#include "engine/audio_backend.h"
#include "engine/log.h"
#include "engine/resources.h"

namespace engine {

namespace backend = audio_backend;

namespace {
struct AudioState {
  bool open = false;
  uint64_t nextPlay = 0;
  std::vector<AudioClip*> clips;  // live clips, so the device's sounds follow it open and closed
};
AudioState& S() {
  static auto* s = new AudioState();
  return *s;
}

std::string Resolve(const std::string& path) {
  // With the error_code form a failed lookup counts as not existing instead of throwing.
  std::error_code ec;
  if (std::filesystem::exists(path, ec) || std::filesystem::path(path).is_absolute() || !Resources::HasContent())
    return path;
  return Paths::Join(Resources::ContentRoot(), path);
}

float Volume(float v) { return std::clamp(v, 0.0f, 1.0f); }
}  // namespace

// The list holds raw pointers, so a dying clip must leave it before the device is next opened or
// closed.
AudioClip::~AudioClip() {
  auto& v = S().clips;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  if (sound && S().open) backend::Free(sound);
  sound = nullptr;
}

AudioClipRef LoadAudioClip(const std::string& path, const std::string& name) {
  const std::string file = Resolve(path);
  // Loaders open the file themselves and would block on a FIFO.
  std::string why;
  if (!CheckRegularFile(file, &why)) {
    Log::Error("Cannot load the sound " + file + ": " + why);
    return nullptr;
  }
  backend::Sound* sound = nullptr;
  // Only a negative length means failure; a length of 0 is accepted.
  const float length = backend::Load(file, &sound, &why);
  if (length < 0.0f) {
    Log::Error("Cannot load the sound " + file + ": " + why);
    return nullptr;
  }
  auto c = std::make_shared<AudioClip>();
  c->name = name;
  c->path = file;
  c->length = length;
  c->sound = sound;
  S().clips.push_back(c.get());
  return c;
}

// Closing the device does not reset the sources' voiced flags, so the device state is checked as
// well.
bool AudioSource::Voiced() const { return voiced && S().open; }

void AudioSource::Play() {
  if (!clip) return;
  if (Voiced()) backend::Stop(playId);
  voiced = false;
  playing = true;
  paused = false;
  // A 2 s clip started at time 10 ends at 12.
  endTime = Time::time + clip->length;
  playId = ++S().nextPlay;
  appliedVolume = volume;
  if (S().open && clip->sound) voiced = backend::Start(playId, clip->sound, Volume(volume), loop);
}

void AudioSource::Pause() {
  if (!playing || paused) return;
  paused = true;
  // Pausing that clip at 11.5 leaves 0.5 s; resuming at 20 moves its end to 20.5, with a voice
  // offset of 2 - 0.5 = 1.5 s.
  remaining = std::max(0.0, endTime - Time::time);
  if (Voiced()) backend::Pause(playId);
}

void AudioSource::UnPause() {
  if (!paused) return;
  paused = false;
  endTime = Time::time + remaining;
  if (Voiced() && clip) {
    const double offset = loop ? 0.0 : std::max(0.0, static_cast<double>(clip->length) - remaining);
    backend::Resume(playId, clip->sound, Volume(volume), loop, offset);
  }
}

void AudioSource::Stop() {
  playing = false;
  paused = false;
  if (Voiced()) backend::Stop(playId);
  voiced = false;
}

// Compares the time itself, so the answer is right even before Update has cleared the playing
// flag.
bool AudioSource::isPlaying() const { return playing && !paused && (loop || Time::time < endTime); }

void AudioSource::Update() {
  if (playing && !paused && !loop && Time::time >= endTime) playing = false;
  // volume is a plain public field, so changes are noticed here by comparison and sent once.
  if (Voiced() && volume != appliedVolume) {
    appliedVolume = volume;
    backend::SetVolume(playId, Volume(volume));
  }
}

void AudioSource::OnDestroy() { Stop(); }

bool OpenAudioDevice() {
  AudioState& s = S();
  if (s.open) return true;
  if (Application::isHeadless()) return false;  // a headless run never takes a device
  std::string why;
  if (!backend::Open(&why)) {
    Log::Info("No audio device (" + why + "); sounds play silently");
    return false;
  }
  s.open = true;
  // Clips loaded before the device: decode them now, in the device's format.
  for (AudioClip* c : s.clips)
    if (!c->sound) c->sound = backend::Decode(c->path);
  Log::Info("Audio on " + why);
  return true;
}

void CloseAudioDevice() {
  AudioState& s = S();
  if (!s.open) return;
  for (AudioClip* c : s.clips)
    if (c->sound) {
      backend::Free(c->sound);
      // Null marks the clip as undecoded, so the next OpenAudioDevice decodes it again.
      c->sound = nullptr;
    }
  backend::Close();
  s.open = false;
}

bool AudioDeviceOpen() { return S().open; }

}  // namespace engine
