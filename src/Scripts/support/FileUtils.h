// Whole-file reads and writes, and paths inside the application's writeable folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FileUtils {
 public:
  // The persistent data folder joined with `path`; an absolute path comes back unchanged.
  static std::string GetWriteablePath(const std::string& path);
  // Creates or replaces the file with `text` as UTF-8, no byte-order mark. False (and one
  // log line) when it cannot be written.
  static bool WriteAllText(const std::string& filePath, const std::string& text);
  static bool WriteAllBytes(const std::string& filePath, const std::vector<uint8_t>& bytes);
  // The file as UTF-8 text: a UTF-8 byte-order mark is dropped and UTF-16 / UTF-32 files
  // (known by their mark) are converted. "" when the file does not exist; any other read
  // error is logged and reads as "" too.
  static std::string ReadAllText(const std::string& filePath);
};
