/*
 * Creates its audio sources at start-up, applies the stored switches to them as volumes, then
 * starts the music. Sounds look up a clip by name and borrow the first idle source from the pool.
 * A source's volume doubles as its mute mark: PlaySound reads it to decide whether it may set a
 * new one, so each source must carry the switch's state.
 */
#include "Scripts/support/AudioManager.h"

#include "engine/storage.h"

namespace {
constexpr int kInitialSoundSources = 10;
// A source at or below this volume was muted by the sound switch and stays muted.
constexpr float kMutedVolume = 0.01f;

// Empty entries are skipped, and the first of two clips with the same name wins.
engine::AudioClipRef FindClip(const std::vector<engine::AudioClipRef>& clips, const std::string& name) {
  for (const auto& clip : clips)
    if (clip && clip->name == name) return clip;
  return nullptr;
}
}  // namespace

void AudioManager::OnAwake() {
  DontDestroyMonoSingleon<AudioManager>::OnAwake();
  musicAudioSource = CreateAudioSource();
  musicAudioSource->volume = musicVolume;
  for (int i = 0; i < kInitialSoundSources; ++i) soundAudioSources.push_back(CreateAudioSource());
  // The sources must exist by now, because these two calls only set volumes on those already
  // created.
  UpdateSoundSetting(SoundOn());
  UpdateMusicSetting(MusicOn());
  // The manager outlives every scene load, so the track plays on through them; the MUSIC
  // switch only sets its volume.
  if (!startMusic.empty()) PlayMusic(startMusic, true);
}

void AudioManager::OnApplicationPause(bool paused) {
  if (paused) PauseMusic();
  else UnPauseMusic();
}

// With nothing stored the default of 1 applies, so sound starts switched on.
bool AudioManager::SoundOn() const { return engine::Prefs::GetInt(SoundOnKey, 1) > 0; }

void AudioManager::SetSoundOn(bool on) {
  engine::Prefs::SetInt(SoundOnKey, on ? 1 : 0);
  UpdateSoundSetting(on);
}

bool AudioManager::MusicOn() const { return engine::Prefs::GetInt(MusicOnKey, 1) > 0; }

void AudioManager::SetMusicOn(bool on) {
  engine::Prefs::SetInt(MusicOnKey, on ? 1 : 0);
  UpdateMusicSetting(on);
}

engine::AudioSource* AudioManager::PlaySound(const std::string& name, float volume) {
  engine::AudioClipRef clip = FindClip(sounds, name);
  if (!clip) return nullptr;
  engine::AudioSource* source = GetSoundAudioSource();
  source->clip = clip;
  // A muted source still plays, silently, and is returned like any other.
  if (source->volume > kMutedVolume) source->volume = volume;
  source->Play();
  return source;
}

void AudioManager::PlayMusic(const std::string& name, bool loop) {
  engine::AudioClipRef clip = FindClip(musics, name);
  if (!clip || !musicAudioSource) return;
  musicAudioSource->clip = clip;
  musicAudioSource->loop = loop;
  musicAudioSource->Play();
}

void AudioManager::PauseMusic() {
  if (musicAudioSource) musicAudioSource->Pause();
}

void AudioManager::UnPauseMusic() {
  if (musicAudioSource) musicAudioSource->UnPause();
}

void AudioManager::StopMusic() {
  if (musicAudioSource) musicAudioSource->Stop();
}

engine::AudioSource* AudioManager::GetSoundAudioSource() {
  for (engine::AudioSource* source : soundAudioSources)
    if (!source->isPlaying()) return source;
  // With all ten sources busy, an eleventh sound adds one, which then stays in the pool for reuse.
  engine::AudioSource* source = CreateAudioSource();
  // A new source has missed the earlier switch settings, so it takes the stored one here.
  source->volume = SoundOn() ? 1.0f : 0.0f;
  soundAudioSources.push_back(source);
  return source;
}

engine::AudioSource* AudioManager::CreateAudioSource() {
  auto* source = gameObject()->AddComponent<engine::AudioSource>();
  source->playOnAwake = false;
  return source;
}

void AudioManager::SetAllSoundVolume(float volume) {
  for (engine::AudioSource* source : soundAudioSources) source->volume = volume;
}

void AudioManager::UpdateSoundSetting(bool isOn) { SetAllSoundVolume(isOn ? 1.0f : 0.0f); }

void AudioManager::UpdateMusicSetting(bool isOn) {
  // Switching music off only silences it; the track runs on and is heard again further along.
  if (musicAudioSource) musicAudioSource->volume = isOn ? musicVolume : 0.0f;
}
