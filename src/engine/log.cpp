#include "engine/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "text/utf8.h"

namespace engine {
namespace {

// The log is written from the frame thread and, rarely, from worker threads (HTTP), so the
// sinks are guarded.
struct LogState {
  std::mutex mutex;
  bool console = true;
  bool consoleErrorsOnly = false;
  std::FILE* file = nullptr;
  std::map<int, Log::Sink> sinks;
  int next_id = 1;
};

LogState& State() {
  static LogState* s = new LogState();  // never destroyed: logging may happen during exit
  return *s;
}

void Write(LogLevel level, std::string_view raw) {
  // A line may carry bytes read from a file (a level's name, a server's answer).
  std::string cleaned;
  std::string_view text = raw;
  if (!text::IsValidUtf8(raw)) {
    cleaned = text::ToValidUtf8(raw);
    text = cleaned;
  }
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  const char* tag = level == LogLevel::Error ? "[error] " : "[info] ";
  if (s.console && (level == LogLevel::Error || !s.consoleErrorsOnly)) std::fprintf(stderr, "%s%.*s\n", tag, static_cast<int>(text.size()), text.data());
  if (s.file) {
    std::fprintf(s.file, "%s%.*s\n", tag, static_cast<int>(text.size()), text.data());
    std::fflush(s.file);
  }
  LogLine line{level, std::string(text)};
  for (auto& [id, sink] : s.sinks) sink(line);
}

}  // namespace

void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }

bool Log::SetFile(const std::string& path, std::string* why) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  if (path.empty()) return true;
  // Non-blocking, so a FIFO without a reader cannot hang the start; then only a regular file is
  // kept: a pipe or a device (/dev/full) would swallow or refuse the lines unseen.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (why) *why = "not a regular file";
    return false;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (why) *why = std::strerror(errno);
    return false;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (why) *why = "not a regular file";
    return false;
  }
  s.file = ::fdopen(fd, "a");
  if (!s.file) {
    if (why) *why = std::strerror(errno);
    ::close(fd);
    return false;
  }
  return true;
}

void Log::SetConsole(bool on) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.console = on;
}

void Log::SetConsoleErrorsOnly(bool on) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.consoleErrorsOnly = on;
}

int Log::AddSink(Sink sink) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  int id = s.next_id++;
  s.sinks[id] = std::move(sink);
  return id;
}

void Log::RemoveSink(int id) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.sinks.erase(id);
}

LogCapture::LogCapture() {
  id_ = Log::AddSink([this](const LogLine& l) { lines_.push_back(l); });
}
LogCapture::~LogCapture() { Log::RemoveSink(id_); }

bool LogCapture::Contains(std::string_view text) const { return IndexOf(text) >= 0; }
bool LogCapture::ContainsPrefix(std::string_view prefix) const {
  for (auto& l : lines_)
    if (std::string_view(l.text).substr(0, prefix.size()) == prefix) return true;
  return false;
}
int LogCapture::Count(std::string_view text) const {
  int n = 0;
  for (auto& l : lines_) n += (l.text == text);
  return n;
}
int LogCapture::IndexOf(std::string_view text, int from) const {
  for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < lines_.size(); ++i)
    if (lines_[i].text == text) return static_cast<int>(i);
  return -1;
}

}  // namespace engine
