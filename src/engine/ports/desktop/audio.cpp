// The desktop's sound device: SDL_mixer channels. A voice sounds on one channel; channels are
// reused once their sound ends, so a voice knows its channel only while it still holds it.
#include "engine/audio_backend.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/log.h"

namespace engine::audio_backend {

namespace {
// The two sides of one pairing: a voice holds a channel only while both entries agree. An entry
// may go stale on one side, so lookups go through ChannelOf, which checks both. Owner 0 marks a
// channel that no voice has taken.
struct MixerState {
  std::vector<uint64_t> owner;              // per channel: the voice that holds it
  std::unordered_map<uint64_t, int> channel;  // per voice: its channel
};
MixerState& M() {
  static auto* m = new MixerState();
  return *m;
}

constexpr int kChannels = 32;

// Seconds of sound in a WAV file, decoded without an audio device; < 0 when unreadable.
float WavLength(const std::string& path) {
  SDL_AudioSpec wav;
  Uint8* buf = nullptr;
  Uint32 len = 0;
  if (!SDL_LoadWAV(path.c_str(), &wav, &buf, &len)) return -1.0f;
  SDL_FreeWAV(buf);
  // Bytes for one sample on every channel. 16-bit stereo gives 2 * 2 = 4, so 176400 bytes at 44100
  // Hz are 44100 frames, or 1 second.
  const int frameBytes = (SDL_AUDIO_BITSIZE(wav.format) / 8) * wav.channels;
  if (frameBytes <= 0 || wav.freq <= 0) return -1.0f;
  return static_cast<float>(len / static_cast<Uint32>(frameBytes)) / static_cast<float>(wav.freq);
}

// Measures with the device's format, not the file's, because the mixer converts a sound to that
// format on loading. Gives -1 for a null chunk or when the mixer is not open.
float ChunkLength(const Mix_Chunk* c) {
  int freq = 0, channels = 0;
  Uint16 format = 0;
  if (!c || !Mix_QuerySpec(&freq, &format, &channels) || freq <= 0) return -1.0f;
  const int frameBytes = (SDL_AUDIO_BITSIZE(format) / 8) * channels;
  return frameBytes > 0 ? static_cast<float>(c->alen / static_cast<Uint32>(frameBytes)) / static_cast<float>(freq)
                        : -1.0f;
}

Mix_Chunk* Chunk(Sound* s) { return reinterpret_cast<Mix_Chunk*>(s); }
Sound* SoundOf(Mix_Chunk* c) { return reinterpret_cast<Sound*>(c); }

// Maps 0..1 onto the mixer's 0..128, rounding to nearest: 0.5 becomes 64.
int MixVolume(float v) { return static_cast<int>(std::lround(v * MIX_MAX_VOLUME)); }

// The owner table doubles as the open flag: Open fills it and Close empties it.
bool Opened() { return !M().owner.empty(); }

// The voice's channel while it holds one, else -1.
int ChannelOf(uint64_t voice) {
  MixerState& m = M();
  const auto it = m.channel.find(voice);
  if (it == m.channel.end()) return -1;
  const int ch = it->second;
  return ch >= 0 && ch < static_cast<int>(m.owner.size()) && m.owner[static_cast<size_t>(ch)] == voice ? ch : -1;
}
}  // namespace

bool Open(std::string* why) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *why = SDL_GetError();
    return false;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  // SDL's dummy driver discards the sound, so it counts as a failure and the subsystem is shut
  // down again.
  if (driver && std::strcmp(driver, "dummy") == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    *why = "dummy driver";
    return false;
  }
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    *why = Mix_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  // From here on the device is open; on success the reason string carries the driver's name
  // instead of an error.
  Mix_AllocateChannels(kChannels);
  M().owner.assign(kChannels, 0);
  M().channel.clear();
  *why = driver ? driver : "?";
  return true;
}

void Close() {
  if (!Opened()) return;
  Mix_HaltChannel(-1);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  M().owner.clear();
  M().channel.clear();
}

float Load(const std::string& file, Sound** sound, std::string* why) {
  float length = WavLength(file);
  Mix_Chunk* chunk = nullptr;
  if (Opened()) {
    chunk = Mix_LoadWAV(file.c_str());  // also OGG
    // The mixer's own length replaces the WAV reading, which is -1 for an OGG file. If only the
    // mixer fails, the WAV length still stands and the sound is null.
    if (chunk) length = ChunkLength(chunk);
  }
  if (length < 0.0f) {
    *why = Opened() ? Mix_GetError() : SDL_GetError();
    if (chunk) Mix_FreeChunk(chunk);
    return -1.0f;
  }
  *sound = SoundOf(chunk);
  return length;
}

Sound* Decode(const std::string& file) {
  Mix_Chunk* chunk = Mix_LoadWAV(file.c_str());
  if (!chunk) Log::Error("Cannot decode the sound " + file + ": " + Mix_GetError());
  return SoundOf(chunk);
}

void Free(Sound* sound) {
  if (sound) Mix_FreeChunk(Chunk(sound));
}

bool Start(uint64_t voice, Sound* sound, float volume, bool loop) {
  MixerState& m = M();
  if (!Opened() || !sound) return false;
  int ch = Mix_PlayChannel(-1, Chunk(sound), loop ? -1 : 0);
  if (ch < 0) {  // every channel busy: make room rather than drop the sound
    // An argument of -1 only asks for the count; doubling it, say from 32 to 64, leaves playing
    // channels alone.
    const int n = Mix_AllocateChannels(-1);
    Mix_AllocateChannels(n * 2);
    m.owner.resize(static_cast<size_t>(n) * 2, 0);
    ch = Mix_PlayChannel(-1, Chunk(sound), loop ? -1 : 0);
  }
  if (ch < 0) return false;
  if (static_cast<size_t>(ch) >= m.owner.size()) m.owner.resize(static_cast<size_t>(ch) + 1, 0);
  m.channel.erase(m.owner[static_cast<size_t>(ch)]);  // the voice that had it has ended
  m.owner[static_cast<size_t>(ch)] = voice;
  m.channel[voice] = ch;
  // A channel keeps the volume of its previous sound, so each start must set it.
  Mix_Volume(ch, MixVolume(volume));
  return true;
}

void Pause(uint64_t voice) {
  if (const int ch = ChannelOf(voice); ch >= 0) Mix_Pause(ch);
}

// The paused channel keeps its sound and position, so the remaining arguments are not needed here.
void Resume(uint64_t voice, Sound*, float, bool, double) {
  if (const int ch = ChannelOf(voice); ch >= 0) Mix_Resume(ch);
}

void Stop(uint64_t voice) {
  if (const int ch = ChannelOf(voice); ch >= 0) Mix_HaltChannel(ch);
  // Erased even when the channel has passed to another voice, so no stale entry stays behind.
  M().channel.erase(voice);
}

void SetVolume(uint64_t voice, float volume) {
  if (const int ch = ChannelOf(voice); ch >= 0) Mix_Volume(ch, MixVolume(volume));
}

}  // namespace engine::audio_backend
