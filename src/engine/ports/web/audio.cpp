// Audio in the browser: Web Audio plays the clips, decoded by the browser from the same WAV
// files. Whether a source is playing is decided in game time, as on the desktop, so the game
// sees the same states whether the browser has started its sound yet or not.
#include "engine/audio.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/app.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/ports/web/page.h"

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

struct AudioState {
  bool open = false;
  int nextClip = 0;
  int nextVoice = 0;
  std::vector<engine::AudioClip*> clips;
};
AudioState& S() {
  static auto* s = new AudioState();
  return *s;
}

std::string Resolve(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec) || std::filesystem::path(path).is_absolute() || !engine::Resources::HasContent())
    return path;
  return engine::Paths::Join(engine::Resources::ContentRoot(), path);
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

int ClipId(const engine::AudioClip& clip) { return static_cast<int>(reinterpret_cast<intptr_t>(clip.backendData)); }

}  // namespace

namespace engine {

AudioClip::~AudioClip() {
  auto& v = S().clips;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  if (backendData && S().open) hx_audio_free(ClipId(*this));
}

AudioClipRef LoadAudioClip(const std::string& path, const std::string& name) {
  const std::string file = Resolve(path);
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const float length = in.bad() ? -1.0f : WavLength(bytes);
  if (length < 0.0f) {
    Log::Error("Cannot load the sound " + file + ": " + (bytes.empty() ? "no such file" : "not a WAV file"));
    return nullptr;
  }
  auto c = std::make_shared<AudioClip>();
  c->name = name;
  c->path = file;
  c->length = length;
  c->backendData = reinterpret_cast<void*>(static_cast<intptr_t>(++S().nextClip));
  if (S().open) hx_audio_load(ClipId(*c), bytes.data(), static_cast<int>(bytes.size()));
  S().clips.push_back(c.get());
  return c;
}

// Web Audio voices are numbered per play: `channel` holds the voice of the current play.
bool AudioSource::OwnsChannel() const { return S().open && channel >= 0; }

void AudioSource::Play() {
  if (!clip) return;
  if (OwnsChannel()) hx_audio_stop(channel);
  playing = true;
  paused = false;
  endTime = Time::time + clip->length;
  playId = ++S().nextVoice;
  channel = S().open ? static_cast<int>(playId) : -1;
  appliedVolume = volume;
  if (OwnsChannel()) hx_audio_start(channel, ClipId(*clip), std::clamp(volume, 0.0f, 1.0f), loop ? 1 : 0, 0.0);
}

void AudioSource::Pause() {
  if (!playing || paused) return;
  paused = true;
  remaining = std::max(0.0, endTime - Time::time);
  if (OwnsChannel()) hx_audio_stop(channel);
}

void AudioSource::UnPause() {
  if (!paused) return;
  paused = false;
  endTime = Time::time + remaining;
  if (OwnsChannel() && clip) {
    const double offset = std::max(0.0, static_cast<double>(clip->length) - remaining);
    hx_audio_start(channel, ClipId(*clip), std::clamp(volume, 0.0f, 1.0f), loop ? 1 : 0, loop ? 0.0 : offset);
  }
}

void AudioSource::Stop() {
  playing = false;
  paused = false;
  if (OwnsChannel()) hx_audio_stop(channel);
  channel = -1;
}

bool AudioSource::isPlaying() const { return playing && !paused && (loop || Time::time < endTime); }

void AudioSource::Update() {
  if (playing && !paused && !loop && Time::time >= endTime) playing = false;
  if (OwnsChannel() && volume != appliedVolume) {
    appliedVolume = volume;
    hx_audio_volume(channel, std::clamp(volume, 0.0f, 1.0f));
  }
}

void AudioSource::OnDestroy() { Stop(); }

bool OpenAudioDevice() {
  AudioState& s = S();
  if (s.open) return true;
  if (Application::isHeadless()) return false;
  if (!hx_audio_open()) {
    Log::Info("No Web Audio in this browser; sounds play silently");
    return false;
  }
  s.open = true;
  // Clips loaded before the device: hand their files to the browser now.
  for (AudioClip* c : s.clips) {
    std::ifstream in(c->path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    hx_audio_load(ClipId(*c), bytes.data(), static_cast<int>(bytes.size()));
  }
  web::SetAudioUnlocker([] { hx_audio_unlock(); });
  Log::Info("Audio on Web Audio (starts with the first tap)");
  return true;
}

void CloseAudioDevice() {
  if (!S().open) return;
  hx_audio_close();
  web::SetAudioUnlocker(nullptr);
  S().open = false;
}

bool AudioDeviceOpen() { return S().open; }

}  // namespace engine
