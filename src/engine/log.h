// The game's log: two levels, information and error, with positional placeholders
// ("Adapter {0} is {1}"). Lines go to stderr, to an optional log file and to any sinks
// that tests or tools attach.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace engine {

enum class LogLevel { Info, Error };

struct LogLine {
  LogLevel level;
  std::string text;
};

class Log {
 public:
  static void Info(std::string_view text);
  static void Error(std::string_view text);
  // Positional placeholders: Log::InfoFormat("Adapter {0} is {1}", name, state).
  template <class... Args>
  static void InfoFormat(fmt::format_string<Args...> f, Args&&... args) {
    Info(fmt::format(f, std::forward<Args>(args)...));
  }
  template <class... Args>
  static void ErrorFormat(fmt::format_string<Args...> f, Args&&... args) {
    Error(fmt::format(f, std::forward<Args>(args)...));
  }

  // Also append every line to this file (empty closes it). Returns false, with the reason in
  // `why`, if it cannot be opened or is not a regular file (a pipe or a device is refused
  // without blocking).
  static bool SetFile(const std::string& path, std::string* why = nullptr);
  // Lines on stderr; off keeps tests and benchmarks quiet.
  static void SetConsole(bool on);
  // Only error lines on stderr (the file and the sinks still get every line).
  static void SetConsoleErrorsOnly(bool on);

  using Sink = std::function<void(const LogLine&)>;
  // Returns an id for RemoveSink.
  static int AddSink(Sink sink);
  static void RemoveSink(int id);
};

// Collects every line while it lives; what tests read.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogLine>& lines() const { return lines_; }
  bool Contains(std::string_view text) const;  // a line equal to text
  bool ContainsPrefix(std::string_view prefix) const;
  int Count(std::string_view text) const;
  // Position of the first line equal to text at or after `from`, or -1.
  int IndexOf(std::string_view text, int from = 0) const;
  void Clear() { lines_.clear(); }

 private:
  int id_;
  std::vector<LogLine> lines_;
};

}  // namespace engine
