#include "engine/audio.h"

#include "engine/log.h"

namespace engine {

// Null backend: sources play in game time. The window module replaces this file's device
// functions with the SDL_mixer ones.
AudioClip::~AudioClip() = default;

AudioClipRef LoadAudioClip(const std::string& path, const std::string& name) {
  auto c = std::make_shared<AudioClip>();
  c->name = name;
  c->path = path;
  c->length = 0.5f;
  return c;
}

void AudioSource::Play() {
  if (!clip) return;
  playing = true;
  paused = false;
  endTime = Time::time + clip->length;
}
void AudioSource::Pause() { paused = playing; }
void AudioSource::UnPause() { paused = false; }
void AudioSource::Stop() {
  playing = false;
  paused = false;
}
bool AudioSource::isPlaying() const { return playing && !paused; }
void AudioSource::Update() {
  if (playing && !paused && !loop && Time::time >= endTime) playing = false;
}
void AudioSource::OnDestroy() { Stop(); }

bool OpenAudioDevice() { return false; }
void CloseAudioDevice() {}
bool AudioDeviceOpen() { return false; }

}  // namespace engine
