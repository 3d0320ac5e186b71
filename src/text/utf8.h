// UTF-8, std only: below the engine and the telemetry format, which both check and write it
// (the HTTP clients and the log, the batch reader and writer), and the game's file reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// The length of the well-formed sequence `s` starts with (no overlong forms, surrogates or
// code points past U+10FFFF), or 0 when it starts none.
size_t Utf8SequenceLength(std::string_view s);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// The text with every byte that starts no well-formed sequence replaced by U+FFFD, so bytes
// from a damaged file never reach a terminal or a log file as they are.
std::string ToValidUtf8(std::string_view text);

// Appends code point `cp` in UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
void AppendUtf8(std::string& out, uint32_t cp);

}  // namespace text
