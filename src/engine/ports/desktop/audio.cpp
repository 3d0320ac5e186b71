#include "engine/audio.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "engine/app.h"
#include "engine/log.h"
#include "engine/resources.h"

namespace engine {

// Two backends behind one set of sources. Whether a source is playing is always decided in
// game time (its clip's length after Play), so a run with a device and one without see the
// same states; with a device the clip also sounds on a mixer channel.
namespace {
struct AudioState {
  bool open = false;
  std::vector<uint64_t> owner;  // per mixer channel: the play that holds it
  uint64_t nextPlay = 0;
  std::vector<AudioClip*> clips;  // live clips, so closing the device frees their chunks
};
AudioState& S() {
  static auto* s = new AudioState();
  return *s;
}

constexpr int kChannels = 32;

std::string Resolve(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec) || std::filesystem::path(path).is_absolute() || !Resources::HasContent())
    return path;
  return Paths::Join(Resources::ContentRoot(), path);
}

// Seconds of sound in a WAV file, decoded without an audio device; < 0 when unreadable.
float WavLength(const std::string& path) {
  SDL_AudioSpec wav;
  Uint8* buf = nullptr;
  Uint32 len = 0;
  if (!SDL_LoadWAV(path.c_str(), &wav, &buf, &len)) return -1.0f;
  SDL_FreeWAV(buf);
  const int frameBytes = (SDL_AUDIO_BITSIZE(wav.format) / 8) * wav.channels;
  if (frameBytes <= 0 || wav.freq <= 0) return -1.0f;
  return static_cast<float>(len / static_cast<Uint32>(frameBytes)) / static_cast<float>(wav.freq);
}

float ChunkLength(const Mix_Chunk* c) {
  int freq = 0, channels = 0;
  Uint16 format = 0;
  if (!c || !Mix_QuerySpec(&freq, &format, &channels) || freq <= 0) return -1.0f;
  const int frameBytes = (SDL_AUDIO_BITSIZE(format) / 8) * channels;
  return frameBytes > 0 ? static_cast<float>(c->alen / static_cast<Uint32>(frameBytes)) / static_cast<float>(freq)
                        : -1.0f;
}

Mix_Chunk* Chunk(AudioClip& clip) {
  if (!S().open) return nullptr;
  if (!clip.backendData) {
    // Loaded before the device opened: decode now, in the device's format.
    clip.backendData = Mix_LoadWAV(clip.path.c_str());
    if (!clip.backendData) Log::Error("Cannot decode the sound " + clip.path + ": " + Mix_GetError());
  }
  return static_cast<Mix_Chunk*>(clip.backendData);
}

int MixVolume(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME)); }
}  // namespace

AudioClip::~AudioClip() {
  auto& v = S().clips;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  if (backendData && S().open) Mix_FreeChunk(static_cast<Mix_Chunk*>(backendData));
  backendData = nullptr;
}

AudioClipRef LoadAudioClip(const std::string& path, const std::string& name) {
  const std::string file = Resolve(path);
  // SDL's loaders open the file themselves and would block on a FIFO.
  if (std::string why; !CheckRegularFile(file, &why)) {
    Log::Error("Cannot load the sound " + file + ": " + why);
    return nullptr;
  }
  float length = WavLength(file);
  Mix_Chunk* chunk = nullptr;
  if (S().open) {
    chunk = Mix_LoadWAV(file.c_str());  // also OGG
    if (chunk) length = ChunkLength(chunk);
  }
  if (length < 0.0f) {
    Log::Error("Cannot load the sound " + file + ": " + (S().open ? Mix_GetError() : SDL_GetError()));
    if (chunk) Mix_FreeChunk(chunk);
    return nullptr;
  }
  auto c = std::make_shared<AudioClip>();
  c->name = name;
  c->path = file;
  c->length = length;
  c->backendData = chunk;
  S().clips.push_back(c.get());
  return c;
}

bool AudioSource::OwnsChannel() const {
  const auto& owner = S().owner;
  return S().open && channel >= 0 && channel < static_cast<int>(owner.size()) &&
         owner[static_cast<size_t>(channel)] == playId;
}

void AudioSource::Play() {
  if (!clip) return;
  if (OwnsChannel()) Mix_HaltChannel(channel);
  channel = -1;
  playing = true;
  paused = false;
  endTime = Time::time + clip->length;
  playId = ++S().nextPlay;
  if (Mix_Chunk* chunk = Chunk(*clip)) {
    int ch = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
    if (ch < 0) {  // every channel busy: make room rather than drop the sound
      const int n = Mix_AllocateChannels(-1);
      Mix_AllocateChannels(n * 2);
      S().owner.resize(static_cast<size_t>(n) * 2, 0);
      ch = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
    }
    if (ch >= 0) {
      if (static_cast<size_t>(ch) >= S().owner.size()) S().owner.resize(static_cast<size_t>(ch) + 1, 0);
      S().owner[static_cast<size_t>(ch)] = playId;
      channel = ch;
      appliedVolume = volume;
      Mix_Volume(ch, MixVolume(volume));
    }
  }
}

void AudioSource::Pause() {
  if (!playing || paused) return;
  paused = true;
  remaining = std::max(0.0, endTime - Time::time);
  if (OwnsChannel()) Mix_Pause(channel);
}

void AudioSource::UnPause() {
  if (!paused) return;
  paused = false;
  endTime = Time::time + remaining;
  if (OwnsChannel()) Mix_Resume(channel);
}

void AudioSource::Stop() {
  playing = false;
  paused = false;
  if (OwnsChannel()) Mix_HaltChannel(channel);
  channel = -1;
}

bool AudioSource::isPlaying() const { return playing && !paused && (loop || Time::time < endTime); }

void AudioSource::Update() {
  if (playing && !paused && !loop && Time::time >= endTime) playing = false;
  if (OwnsChannel() && volume != appliedVolume) {
    appliedVolume = volume;
    Mix_Volume(channel, MixVolume(volume));
  }
}

void AudioSource::OnDestroy() { Stop(); }

bool OpenAudioDevice() {
  AudioState& s = S();
  if (s.open) return true;
  if (Application::isHeadless()) return false;  // a headless run never takes a device
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Log::Info(std::string("No audio device (") + SDL_GetError() + "); sounds play silently");
    return false;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver && std::strcmp(driver, "dummy") == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    Log::Info("No audio device (dummy driver); sounds play silently");
    return false;
  }
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    Log::Info(std::string("No audio device (") + Mix_GetError() + "); sounds play silently");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  Mix_AllocateChannels(kChannels);
  s.owner.assign(kChannels, 0);
  s.open = true;
  Log::Info(std::string("Audio on ") + (driver ? driver : "?"));
  return true;
}

void CloseAudioDevice() {
  AudioState& s = S();
  if (!s.open) return;
  Mix_HaltChannel(-1);
  for (AudioClip* c : s.clips)
    if (c->backendData) {
      Mix_FreeChunk(static_cast<Mix_Chunk*>(c->backendData));
      c->backendData = nullptr;
    }
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  s.owner.clear();
  s.open = false;
}

bool AudioDeviceOpen() { return S().open; }

}  // namespace engine
