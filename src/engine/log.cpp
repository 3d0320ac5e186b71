#include "engine/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>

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

void Write(LogLevel level, std::string_view text) {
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

bool Log::SetFile(const std::string& path) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  if (path.empty()) return true;
  // O_NONBLOCK: a FIFO with no reader must be refused at once, not waited on; only a regular
  // file is a log (a device such as /dev/full would swallow every line without a word).
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  s.file = ::fdopen(fd, "a");
  if (!s.file) ::close(fd);
  return s.file != nullptr;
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
