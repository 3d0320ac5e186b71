// Sound effects on a growing pool of sources, one music source, and the stored sound and
// music switches applied as volumes.
#pragma once

#include <string>
#include <vector>

#include "Scripts/support/DontDestroyMonoSingleon.h"
#include "engine/audio.h"

class AudioManager : public DontDestroyMonoSingleon<AudioManager> {
 public:
  static constexpr const char* SoundOnKey = "SoundOn";
  static constexpr const char* MusicOnKey = "MusicOn";

  // Set in the start scene.
  std::vector<engine::AudioClipRef> musics;
  std::vector<engine::AudioClipRef> sounds;
  float musicVolume = 0.8f;
  // The music clip started, looping, when the manager comes up (once per run); empty: none.
  std::string startMusic;

  engine::AudioSource* musicAudioSource = nullptr;
  std::vector<engine::AudioSource*> soundAudioSources;

  bool SoundOn() const;
  void SetSoundOn(bool on);
  bool MusicOn() const;
  void SetMusicOn(bool on);

  // The source that plays the clip, or null when no clip has the name.
  engine::AudioSource* PlaySound(const std::string& name, float volume);
  void PlayMusic(const std::string& name, bool loop);
  void PauseMusic();
  void UnPauseMusic();
  void StopMusic();
  engine::AudioSource* GetSoundAudioSource();
  engine::AudioSource* CreateAudioSource();
  void SetAllSoundVolume(float volume);
  void UpdateSoundSetting(bool isOn);
  void UpdateMusicSetting(bool isOn);
  // The music rests while the game is in the background.
  void OnApplicationPause(bool paused) override;

 protected:
  void OnAwake() override;
};
