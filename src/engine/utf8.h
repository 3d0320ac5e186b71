// Text checks shared by the HTTP clients of both platforms and the log.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// The text with every byte that starts no well-formed sequence replaced by U+FFFD, so bytes
// from a damaged file never reach a terminal or a log file as they are.
std::string ToValidUtf8(std::string_view text);

}  // namespace engine
