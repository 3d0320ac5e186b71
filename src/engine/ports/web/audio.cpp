// Audio in the browser: Web Audio plays the clips, decoded by the browser from the same WAV
// files. A sound is a number the page keeps a buffer under; a voice a buffer source through a
// gain. The front end decides in game time whether a source plays, so the game sees the same
// states whether the browser has started its sound yet or not.
#include "engine/audio_backend.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "engine/ports/web/page.h"

namespace engine::audio_backend {
namespace {

// The context is made, and the clips decoded, at the first tap: before it a browser would
// not sound them anyway, and the start-up does not wait on the audio system.
EM_JS(int, hx_audio_open, (), {
  if (!(window.AudioContext || window.webkitAudioContext)) return 0;
  Module.hxAudio = {ctx: null, buffers: {}, voices: {}, pending: []};
  return 1;
});

EM_JS(void, hx_audio_unlock, (), {
  const a = Module.hxAudio;
  if (!a) return;
  if (!a.ctx) {
    try {
      a.ctx = new (window.AudioContext || window.webkitAudioContext)();
    } catch (e) {
      console.error("No audio: " + e);
      return;
    }
    const decode = function(id, copy) {
      a.ctx.decodeAudioData(copy).then(function(b) { if (Module.hxAudio === a) a.buffers[id] = b; },
                                       function(e) { console.error("Cannot decode a sound: " + e); });
    };
    a.decode = decode;
    a.pending.forEach(function(p) { decode(p[0], p[1]); });
    a.pending = [];
  }
  if (a.ctx.state !== "running") a.ctx.resume();
});

EM_JS(void, hx_audio_close, (), {
  const a = Module.hxAudio;
  if (a && a.ctx) a.ctx.close();
  Module.hxAudio = null;
});

EM_JS(void, hx_audio_load, (int id, const uint8_t* bytes, int length), {
  const a = Module.hxAudio;
  if (!a) return;
  const copy = HEAPU8.slice(bytes, bytes + length).buffer;
  if (a.decode) a.decode(id, copy);
  else a.pending.push([id, copy]);
});

EM_JS(void, hx_audio_free, (int id), {
  const a = Module.hxAudio;
  if (a) delete a.buffers[id];
});

// A voice is a buffer source through a gain; pausing stops it and remembers the offset.
EM_JS(void, hx_audio_start, (int voice, int id, float volume, int loop, double offset), {
  const a = Module.hxAudio;
  if (!a || !a.ctx || !a.buffers[id]) return;
  const old = a.voices[voice];
  if (old && old.src) { try { old.src.stop(); } catch (e) {} }
  const gain = a.ctx.createGain();
  gain.gain.value = volume;
  gain.connect(a.ctx.destination);
  const src = a.ctx.createBufferSource();
  src.buffer = a.buffers[id];
  src.loop = !!loop;
  src.connect(gain);
  const duration = src.buffer.duration;
  const at = loop ? offset % duration : Math.min(offset, duration);
  src.start(0, at);
  a.voices[voice] = {src: src, gain: gain, started: a.ctx.currentTime - at, id: id, loop: !!loop};
  src.onended = function() { if (a.voices[voice] && a.voices[voice].src === src) delete a.voices[voice]; };
});

EM_JS(double, hx_audio_stop, (int voice), {
  const a = Module.hxAudio;
  const v = a && a.ctx && a.voices[voice];
  if (!v) return 0;
  delete a.voices[voice];
  try { v.src.stop(); } catch (e) {}
  return a.ctx.currentTime - v.started;
});

EM_JS(void, hx_audio_volume, (int voice, float volume), {
  const a = Module.hxAudio;
  const v = a && a.voices[voice];
  if (v) v.gain.gain.value = volume;
});

bool open = false;
int nextSound = 0;

std::vector<uint8_t> ReadFile(const std::string& file, bool* bad) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bad) *bad = in.bad();
  return bytes;
}

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Seconds of sound in a RIFF WAV file's bytes; < 0 when they are not one.
float WavLength(const std::vector<uint8_t>& b) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) return -1;
  uint32_t rate = 0, blockAlign = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = Le32(&b[at + 4]);
    const size_t body = at + 8;
    if (std::memcmp(&b[at], "fmt ", 4) == 0 && size >= 16 && body + 16 <= b.size()) {
      rate = Le32(&b[body + 4]);
      blockAlign = Le16(&b[body + 12]);
    } else if (std::memcmp(&b[at], "data", 4) == 0) {
      if (rate == 0 || blockAlign == 0) return -1;
      const size_t bytes = std::min<size_t>(size, b.size() - body);
      return static_cast<float>(bytes / blockAlign) / static_cast<float>(rate);
    }
    at = body + size + (size & 1);
  }
  return -1;
}

int IdOf(Sound* s) { return static_cast<int>(reinterpret_cast<intptr_t>(s)); }

// Hands the file to the browser, which decodes it in the background.
Sound* Hand(const std::vector<uint8_t>& bytes) {
  const int id = ++nextSound;
  hx_audio_load(id, bytes.data(), static_cast<int>(bytes.size()));
  return reinterpret_cast<Sound*>(static_cast<intptr_t>(id));
}

// Voice numbers as the page's table keys them.
int Key(uint64_t voice) { return static_cast<int>(voice & 0x7fffffff); }

}  // namespace

bool Open(std::string* why) {
  if (!hx_audio_open()) {
    *why = "no Web Audio in this browser";
    return false;
  }
  open = true;
  web::SetAudioUnlocker([] { hx_audio_unlock(); });
  *why = "Web Audio (starts with the first tap)";
  return true;
}

void Close() {
  if (!open) return;
  hx_audio_close();
  web::SetAudioUnlocker(nullptr);
  open = false;
}

float Load(const std::string& file, Sound** sound, std::string* why) {
  bool bad = false;
  const std::vector<uint8_t> bytes = ReadFile(file, &bad);
  const float length = bad ? -1.0f : WavLength(bytes);
  if (length < 0.0f) {
    *why = bytes.empty() ? "no such file" : "not a WAV file";
    return -1.0f;
  }
  if (open) *sound = Hand(bytes);
  return length;
}

Sound* Decode(const std::string& file) { return Hand(ReadFile(file, nullptr)); }

void Free(Sound* sound) {
  if (open && sound) hx_audio_free(IdOf(sound));
}

bool Start(uint64_t voice, Sound* sound, float volume, bool loop) {
  if (!open) return false;
  hx_audio_start(Key(voice), IdOf(sound), volume, loop ? 1 : 0, 0.0);
  return true;
}

void Pause(uint64_t voice) { hx_audio_stop(Key(voice)); }

void Resume(uint64_t voice, Sound* sound, float volume, bool loop, double offset) {
  hx_audio_start(Key(voice), IdOf(sound), volume, loop ? 1 : 0, offset);
}

void Stop(uint64_t voice) { hx_audio_stop(Key(voice)); }

void SetVolume(uint64_t voice, float volume) { hx_audio_volume(Key(voice), volume); }

}  // namespace engine::audio_backend
