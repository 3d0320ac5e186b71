/*
 * Moves whole files between disk and memory, with decoded text held as UTF-8. Both write calls
 * share one helper that replaces the file atomically and logs a failure. Reading picks a decoder
 * from the byte-order mark; bytes without a known mark come back unchanged and unchecked.
 */
#include "Scripts/support/FileUtils.h"

#include <string_view>

#include "engine/log.h"
#include "engine/resources.h"
#include "text/utf8.h"

namespace {

// Goes through uint8_t because char may be signed: 0xFF would otherwise widen to 0xFFFFFFFF and
// spoil the shifts.
uint32_t Byte(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

// A trailing odd byte is dropped, and a surrogate without its partner is passed on as it stands.
std::string FromUtf16(std::string_view s, bool bigEndian) {
  std::string out;
  auto unit = [&](size_t i) { return bigEndian ? (Byte(s, i) << 8 | Byte(s, i + 1)) : (Byte(s, i + 1) << 8 | Byte(s, i)); };
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < s.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    text::AppendUtf8(out, u);
  }
  return out;
}

std::string FromUtf32(std::string_view s, bool bigEndian) {
  std::string out;
  for (size_t i = 0; i + 3 < s.size(); i += 4) {
    const uint32_t cp = bigEndian ? (Byte(s, i) << 24 | Byte(s, i + 1) << 16 | Byte(s, i + 2) << 8 | Byte(s, i + 3))
                                  : (Byte(s, i + 3) << 24 | Byte(s, i + 2) << 16 | Byte(s, i + 1) << 8 | Byte(s, i));
    text::AppendUtf8(out, cp);
  }
  return out;
}

// substr shortens itself to the text, so input shorter than the prefix compares unequal.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The marks are tested longest first: a UTF-32 LE mark begins with the UTF-16 LE one.
std::string DecodeText(std::string_view raw) {
  using namespace std::string_view_literals;
  if (StartsWith(raw, "\xEF\xBB\xBF"sv)) return std::string(raw.substr(3));
  // The sv suffix keeps the zero bytes; a plain C string would end at the first one.
  if (StartsWith(raw, "\xFF\xFE\x00\x00"sv)) return FromUtf32(raw.substr(4), false);
  if (StartsWith(raw, "\x00\x00\xFE\xFF"sv)) return FromUtf32(raw.substr(4), true);
  if (StartsWith(raw, "\xFF\xFE"sv)) return FromUtf16(raw.substr(2), false);
  if (StartsWith(raw, "\xFE\xFF"sv)) return FromUtf16(raw.substr(2), true);
  return std::string(raw);
}

bool Write(const std::string& filePath, std::string_view bytes) {
  std::string error;
  if (engine::WriteFileAtomic(filePath, bytes, &error)) return true;
  engine::Log::Error("Write file error: " + filePath + ": " + error);
  return false;
}

}  // namespace

std::string FileUtils::GetWriteablePath(const std::string& path) {
  return engine::Paths::Join(engine::Paths::PersistentDataPath(), path);
}

bool FileUtils::WriteAllText(const std::string& filePath, const std::string& text) { return Write(filePath, text); }

bool FileUtils::WriteAllBytes(const std::string& filePath, const std::vector<uint8_t>& bytes) {
  return Write(filePath, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string FileUtils::ReadAllText(const std::string& filePath) {
  std::string error;
  std::optional<std::string> raw = engine::ReadFile(filePath, &error);
  if (!raw) {
    // Matches the engine's error text exactly; if that wording changes, missing files get logged
    // as errors.
    if (error != "not found") engine::Log::Error("Read file error: " + filePath + ": " + error);
    return {};
  }
  return DecodeText(*raw);
}
