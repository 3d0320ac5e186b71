// Audio playback: clips loaded from files, and sources with volume, loop, play, pause, stop
// and is-playing. Whether a source plays is decided here in game time (a source stops when its
// clip's length has passed), so headless runs, tests and a run without a device see the same
// playing states; when a device is open its backend (engine/audio_backend.h) also sounds it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core.h"

namespace engine {

namespace audio_backend {
struct Sound;
}

struct AudioClip {
  std::string name;       // e.g. "jump"
  float length = 0.0f;    // seconds
  std::string path;       // file it was loaded from
  audio_backend::Sound* sound = nullptr;  // decoded for the device; null while none is open
  ~AudioClip();
};
using AudioClipRef = std::shared_ptr<AudioClip>;

// Loads a clip (WAV; OGG too once a device is open); its length is the decoded sound's. A
// relative path that does not exist as given is looked up in the content folder. Logs and
// returns null when the file is missing or unreadable.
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

  // Game time at which the current play ends; whether the device sounds it (its voice is the
  // play's id).
  double endTime = 0.0;
  bool voiced = false;
  bool paused = false;
  bool playing = false;
  double remaining = 0.0;     // seconds left when paused
  uint64_t playId = 0;        // the current play (each Play is a new one)
  float appliedVolume = -1.0f;  // the volume the voice was last given

 private:
  bool Voiced() const;
};

// Opens the audio device; false (and one log line) when there is none, SDL's dummy driver
// included, after which every source plays silently in game time. Never in a headless run.
bool OpenAudioDevice();
void CloseAudioDevice();
bool AudioDeviceOpen();

}  // namespace engine
