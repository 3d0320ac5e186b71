// The sound device under the audio front end (audio.cpp): SDL_mixer on the desktop
// (ports/desktop/audio.cpp), Web Audio in the browser (ports/web/audio.cpp). The front end
// holds the rules (a source plays for its clip's length in game time, with or without a
// device); a backend only decodes clips and sounds voices.
#pragma once

#include <cstdint>
#include <string>

namespace engine::audio_backend {

struct Sound;  // one clip decoded for the device

// Opens the device. False with the reason in *why when there is none (SDL's dummy driver
// counts as none); true with the device's name in *why.
bool Open(std::string* why);
// Stops every voice and closes the device. The front end frees the clips' sounds first.
void Close();

// Seconds of sound in the file (a regular file), < 0 with the reason in *why when it is not a
// sound. With the device open it is also decoded into *sound (null before the device opens).
float Load(const std::string& file, Sound** sound, std::string* why);
// Decodes a clip loaded before the device opened; null (one error line) when it cannot.
Sound* Decode(const std::string& file);
void Free(Sound* sound);

// Voices are numbered by the front end's play: one play, one voice. Start returns false when
// the device could not sound it (the play goes on silently).
bool Start(uint64_t voice, Sound* sound, float volume, bool loop);
// Pause and Resume keep the voice's place; Resume is told where the play stands in case the
// device had to let the voice go.
void Pause(uint64_t voice);
void Resume(uint64_t voice, Sound* sound, float volume, bool loop, double offset);
void Stop(uint64_t voice);
void SetVolume(uint64_t voice, float volume);  // volume already within [0, 1]

}  // namespace engine::audio_backend
