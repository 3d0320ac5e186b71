// Audio playback: clips loaded from files, and sources with volume, loop, play, pause, stop
// and is-playing. A backend mixes the sources: SDL_mixer when an audio device is open, or
// the null backend, which plays in game time (a source stops when its clip's length has
// passed), so headless runs and tests see the same playing states.
#pragma once

#include <memory>
#include <string>

#include "engine/core.h"

namespace engine {

struct AudioClip {
  std::string name;       // e.g. "jump"
  float length = 0.0f;    // seconds
  std::string path;       // file it was loaded from
  void* backendData = nullptr;  // the backend's decoded chunk
  ~AudioClip();
};
using AudioClipRef = std::shared_ptr<AudioClip>;

// Loads a clip (WAV or OGG); logs and returns null when the file is missing or unreadable.
AudioClipRef LoadAudioClip(const std::string& path, const std::string& name);

class AudioSource : public Component {
 public:
  AudioClipRef clip;
  float volume = 1.0f;
  bool loop = false;
  bool playOnAwake = false;

  void Play();
  void Pause();
  void UnPause();
  void Stop();
  bool isPlaying() const;

  void Update() override;
  void OnDestroy() override;

  // Game time at which the current play ends (null backend), or a mixer channel.
  double endTime = 0.0;
  int channel = -1;
  bool paused = false;
  bool playing = false;
};

// Opens the audio device; false (and one log line) when there is none, after which every
// source plays silently in game time.
bool OpenAudioDevice();
void CloseAudioDevice();
bool AudioDeviceOpen();

}  // namespace engine
