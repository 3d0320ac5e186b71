// A long session without growth: the real game binary plays 300 levels headless by itself
// (every numbered level, then random ones) through the real tap path, and its peak resident
// memory may not grow by more than 2 MB between level 100 and the end. A leak of one board per
// level, or of the log, the store or the tweens, shows as steady growth long before that.
//
// The peak at level 100 is read from /proc/<pid>/status (VmHWM) when the game reports that
// level, the final peak from the child's resource usage at exit; a "peak memory: N kB at level
// 100, M kB at level K" line from the game, when it prints one, takes precedence.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

constexpr int kLevels = 300;
constexpr int kWarmLevels = 100;
constexpr long kMaxGrowthKb = 2048;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // ASan's quarantine and shadow memory grow by design
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

long ReadVmHwmKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

struct Session {
  int status = -1;
  std::vector<std::string> lines;  // stdout
  long peakAtWarmKb = 0;
  long peakAtEndKb = 0;
};

// Runs the game, reading its report lines as they come so the peak can be taken at level 100.
Session Play(const std::vector<std::string>& args, const fs::path& stderrFile) {
  Session s;
  int out[2];
  if (pipe(out) != 0) return s;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    int err = open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  FILE* in = fdopen(out[0], "r");
  char buf[4096];
  int levels = 0;
  while (in && std::fgets(buf, sizeof buf, in)) {
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    s.lines.push_back(line);
    if (line.rfind("level ", 0) == 0 && ++levels == kWarmLevels) s.peakAtWarmKb = ReadVmHwmKb(pid);
  }
  if (in) std::fclose(in);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  s.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  s.peakAtEndKb = usage.ru_maxrss;

  static const std::regex printed(R"(peak memory: (\d+) kB at level (\d+), (\d+) kB at level (\d+))");
  for (const std::string& line : s.lines) {
    std::smatch m;
    if (std::regex_search(line, m, printed) && std::stoi(m[2]) == kWarmLevels) {
      s.peakAtWarmKb = std::stol(m[1]);
      s.peakAtEndKb = std::stol(m[3]);
    }
  }
  return s;
}

std::string Tail(const std::vector<std::string>& lines, size_t n) {
  std::string out;
  for (size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i) out += lines[i] + "\n";
  return out;
}

TEST(Soak, ThreeHundredLevelsPlayThroughWithoutMemoryGrowth) {
  const fs::path binary = fs::path(HEXODUS_BINARY_DIR) / "hexodus";
  ASSERT_TRUE(fs::exists(binary)) << binary << " is not built";
  char pattern[] = "/tmp/hexodus-soak-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{dir};

  // The shipped settings with no remote config address: a test never leaves this machine.
  nlohmann::json settings = nlohmann::json::parse(std::ifstream(fs::path(HEXODUS_SOURCE_DIR) / "content/settings.json"),
                                                  nullptr, false);
  ASSERT_TRUE(settings.is_object()) << "content/settings.json is not a JSON object";
  settings["configUrl"] = "";
  std::ofstream(dir / "settings.json") << settings.dump(2);

  const Session s = Play({binary.string(), "--headless", "--autoplay", std::to_string(kLevels), "--seed", "7",
                          "--content", (fs::path(HEXODUS_SOURCE_DIR) / "content").string(), "--settings",
                          (dir / "settings.json").string(), "--data-dir", (dir / "data").string(), "--log-file",
                          (dir / "log").string()},
                         dir / "stderr");

  int won = 0;
  for (const std::string& line : s.lines)
    if (line.rfind("level ", 0) == 0 && line.find("lost") == std::string::npos &&
        line.find("gave up") == std::string::npos)
      ++won;
  EXPECT_EQ(s.status, 0) << Tail(s.lines, 5);
  EXPECT_EQ(won, kLevels) << "levels won; last report lines:\n" << Tail(s.lines, 5);

  ASSERT_GT(s.peakAtWarmKb, 0) << "no peak figure at level " << kWarmLevels;
  ASSERT_GT(s.peakAtEndKb, 0);
  const long growth = s.peakAtEndKb - s.peakAtWarmKb;
  std::printf("peak memory: %ld kB at level %d, %ld kB at level %d (growth %ld kB)\n", s.peakAtWarmKb, kWarmLevels,
              s.peakAtEndKb, kLevels, growth);
  if (kSanitized) {
    std::printf("growth not judged: a sanitizer build keeps freed memory in quarantine\n");
  } else {
    EXPECT_LE(growth, kMaxGrowthKb) << "peak resident memory grew from level " << kWarmLevels << " to " << kLevels;
  }
}

}  // namespace
