// Audio in the browser: Web Audio plays the clips, decoded by the browser from the MP3 files
// the page's package carries in place of the desktop's WAVs (a WAV still plays where one is
// found). A sound is a number the page keeps a buffer under; a voice a buffer source through a
// gain. The front end decides in game time whether a source plays, so the game sees the same
// states whether the browser has started its sound yet or not; a voice asked for before the
// first tap lets the browser play sounds as soon as it does (a loop at once, from where it
// would be by then).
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
  const a = Module.hxAudio = {ctx: null, buffers: {}, clips: {}, voices: {}, pending: []};
  // A hidden tab is silent: the game pauses its music, and a sound still ringing stops too.
  a.onVisibility = function() {
    if (!a.ctx || a.ctx.state === "closed") return;
    if (document.hidden) a.ctx.suspend(); else a.ctx.resume();
  };
  document.addEventListener("visibilitychange", a.onVisibility);
  return 1;
});

EM_JS(void, hx_audio_unlock, (), {
  const a = Module.hxAudio;
  if (!a) return;
  if (!a.ctx) {
    try {
      a.ctx = new (window.AudioContext || window.webkitAudioContext)();
    } catch (e) {
      console.warn("No sound in this browser: " + e);
      return;
    }
    a.decode = function(id, copy) {
      a.ctx.decodeAudioData(copy).then(function(b) {
        if (Module.hxAudio !== a) return;
        a.buffers[id] = b;
        for (const key in a.voices) {
          const v = a.voices[key];
          if (v.id === id && !v.src) a.sound(Number(key), v);
        }
      }, function(e) { console.warn("Cannot decode a sound: " + e); });
    };
    // A voice asked for before its buffer was there sounds from where it would be by now: a
    // loop at any time, a short sound only if it is not over yet.
    a.sound = function(voice, v) {
      const b = a.buffers[v.id];
      const clip = a.clips[v.id] || {};
      // Decoders that keep an MP3's encoder delay and padding: the loop skips them.
      const trimmed = !(clip.length > 0) || b.duration <= clip.length + 0.02;
      const loopStart = trimmed ? 0 : clip.lead;
      const loopLength = trimmed ? b.duration : clip.length;
      let at = v.offset + (performance.now() - v.asked) / 1000;
      if (v.loop) at = loopStart + (at % loopLength);
      else if (at >= loopLength) { delete a.voices[voice]; return; }
      else at += loopStart;
      const gain = a.ctx.createGain();
      gain.gain.value = v.volume;
      gain.connect(a.ctx.destination);
      const src = a.ctx.createBufferSource();
      src.buffer = b;
      src.loop = v.loop;
      if (v.loop) { src.loopStart = loopStart; src.loopEnd = loopStart + loopLength; }
      src.connect(gain);
      src.start(0, at);
      v.src = src;
      v.gain = gain;
      v.started = a.ctx.currentTime - (at - loopStart);
      src.onended = function() { if (a.voices[voice] === v) delete a.voices[voice]; };
    };
    a.pending.forEach(function(p) { a.decode(p[0], p[1]); });
    a.pending = [];
  }
  if (a.ctx.state !== "running" && !document.hidden) a.ctx.resume();
});

EM_JS(void, hx_audio_close, (), {
  const a = Module.hxAudio;
  if (a) document.removeEventListener("visibilitychange", a.onVisibility);
  if (a && a.ctx) a.ctx.close();
  Module.hxAudio = null;
});

// `length` is the clip's own length in seconds and `lead` the decoder's start-up samples an
// MP3 carries before it, as seconds (0 for a WAV).
EM_JS(void, hx_audio_load, (int id, const uint8_t* bytes, int length, double seconds, double lead), {
  const a = Module.hxAudio;
  if (!a) return;
  const copy = HEAPU8.slice(bytes, bytes + length).buffer;
  a.clips[id] = {length: seconds, lead: lead};
  if (a.decode) a.decode(id, copy);
  else a.pending.push([id, copy]);
});

EM_JS(void, hx_audio_free, (int id), {
  const a = Module.hxAudio;
  if (a) { delete a.buffers[id]; delete a.clips[id]; }
});

// A voice is a buffer source through a gain; pausing stops it and remembers the offset.
EM_JS(void, hx_audio_start, (int voice, int id, float volume, int loop, double offset), {
  const a = Module.hxAudio;
  if (!a) return;
  const old = a.voices[voice];
  if (old && old.src) { try { old.src.stop(); } catch (e) {} }
  const v = {id: id, volume: volume, loop: !!loop, offset: offset, asked: performance.now()};
  a.voices[voice] = v;
  if (a.ctx && a.buffers[id]) a.sound(voice, v);
});

EM_JS(double, hx_audio_stop, (int voice), {
  const a = Module.hxAudio;
  const v = a && a.voices[voice];
  if (!v) return 0;
  delete a.voices[voice];
  if (!v.src) return v.offset + (performance.now() - v.asked) / 1000;
  try { v.src.stop(); } catch (e) {}
  return a.ctx.currentTime - v.started;
});

EM_JS(void, hx_audio_volume, (int voice, float volume), {
  const a = Module.hxAudio;
  const v = a && a.voices[voice];
  if (!v) return;
  v.volume = volume;
  if (v.gain) v.gain.gain.value = volume;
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

// An MP3 file's length. LAME's header (in the first frame) gives the frame count and the
// encoder's delay and padding; without it every frame is counted. `lead` is what a decoder
// that keeps the delay plays before the sound: the encoder's delay and the decoder's 529
// samples.
struct Mp3Info {
  float seconds = -1;
  double lead = 0;
};

Mp3Info Mp3Length(const std::vector<uint8_t>& b) {
  Mp3Info info;
  size_t at = 0;
  if (b.size() >= 10 && std::memcmp(b.data(), "ID3", 3) == 0)  // a tag before the frames
    at = 10 + ((b[6] & 0x7F) << 21 | (b[7] & 0x7F) << 14 | (b[8] & 0x7F) << 7 | (b[9] & 0x7F));
  static const int kRates[3] = {44100, 48000, 32000};
  static const int kKbps[2][16] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
                                   {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
  bool first = true;
  long frames = 0;
  int rate = 0, perFrame = 0;
  while (at + 4 <= b.size()) {
    const uint8_t* h = &b[at];
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) {
      if (first) { ++at; continue; }  // junk before the first frame
      break;
    }
    const int version = (h[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = (h[1] >> 1) & 3;    // 1: layer III
    const int kbpsIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || layer != 1 || kbpsIndex == 0 || kbpsIndex == 15 || rateIndex == 3) {
      if (first) { ++at; continue; }
      break;
    }
    const bool mpeg1 = version == 3;
    const int r = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int kbps = kKbps[mpeg1 ? 0 : 1][kbpsIndex];
    const size_t size = (mpeg1 ? 144 : 72) * kbps * 1000 / r + ((h[2] >> 1) & 1);
    if (first) {
      rate = r;
      perFrame = mpeg1 ? 1152 : 576;
      const bool mono = (h[3] >> 6) == 3;
      const size_t tag = at + 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
      if (tag + 8 <= b.size() && (std::memcmp(&b[tag], "Xing", 4) == 0 || std::memcmp(&b[tag], "Info", 4) == 0)) {
        const uint32_t flags = static_cast<uint32_t>(b[tag + 4] << 24 | b[tag + 5] << 16 | b[tag + 6] << 8 | b[tag + 7]);
        if ((flags & 1) && tag + 12 <= b.size()) {
          const long count = static_cast<long>(b[tag + 8]) << 24 | b[tag + 9] << 16 | b[tag + 10] << 8 | b[tag + 11];
          long delay = 0, padding = 0;
          // LAME's extension follows a header with every field present.
          const size_t lame = tag + 120;
          if (flags == 0xF && lame + 24 <= b.size() && std::memcmp(&b[lame], "LAME", 4) == 0) {
            delay = b[lame + 21] << 4 | b[lame + 22] >> 4;
            padding = (b[lame + 22] & 0x0F) << 8 | b[lame + 23];
          }
          const long samples = count * perFrame - delay - padding;
          if (samples > 0) {
            info.seconds = static_cast<float>(samples) / static_cast<float>(rate);
            info.lead = static_cast<double>(delay + 529) / rate;
            return info;
          }
        }
      }
      first = false;
    }
    ++frames;
    at += size;
  }
  if (frames > 0) info.seconds = static_cast<float>(frames * perFrame) / static_cast<float>(rate);
  return info;
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A clip's length and the decoder's lead, from a WAV's or an MP3's bytes.
Mp3Info ClipLength(const std::string& file, const std::vector<uint8_t>& bytes) {
  if (EndsWith(file, ".mp3")) return Mp3Length(bytes);
  return Mp3Info{WavLength(bytes), 0.0};
}

int IdOf(Sound* s) { return static_cast<int>(reinterpret_cast<intptr_t>(s)); }

// Hands the file to the browser, which decodes it in the background.
Sound* Hand(const std::vector<uint8_t>& bytes, const Mp3Info& length) {
  const int id = ++nextSound;
  hx_audio_load(id, bytes.data(), static_cast<int>(bytes.size()), length.seconds, length.lead);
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
  const Mp3Info length = bad ? Mp3Info{} : ClipLength(file, bytes);
  if (length.seconds < 0.0f) {
    *why = bytes.empty() ? "no such file" : "not a WAV or MP3 file";
    return -1.0f;
  }
  if (open) *sound = Hand(bytes, length);
  return length.seconds;
}

Sound* Decode(const std::string& file) {
  const std::vector<uint8_t> bytes = ReadFile(file, nullptr);
  return Hand(bytes, ClipLength(file, bytes));
}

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
