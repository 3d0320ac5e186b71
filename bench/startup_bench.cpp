// Start-up: from starting the process to the first interactive frame of "Game" (the game logs
// "First interactive frame after ..."), against a bare SDL program that opens the same kind of
// window and shows one frame, both on SDL's offscreen driver in the same run. Also the peak
// memory of each. Goals: under 400 ms and under twice the bare program; peak memory under
// 1.5 times the bare program's plus 30 MB.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
  double ms = -1;     // spawn to the line, -1 when it never came
  long peakKb = 0;    // maximum resident set
};

// Starts argv with the offscreen drivers, reads its stderr until a line starting with
// `marker` appears, and waits for it to end (killing it after 20 s).
Run Measure(const std::vector<std::string>& args, const std::string& marker) {
  Run r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("SDL_VIDEODRIVER=", 0) != 0 && std::string(*e).rfind("SDL_AUDIODRIVER=", 0) != 0)
      env.emplace_back(*e);
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return r;
  }
  std::string buffer;
  const auto deadline = t0 + std::chrono::seconds(20);
  char chunk[4096];
  bool eof = false;
  while (!eof && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n <= 0) {
      eof = true;
      break;
    }
    const size_t before = buffer.size();
    buffer.append(chunk, static_cast<size_t>(n));
    if (r.ms < 0) {
      // The marker may sit after a log prefix such as "[info] ".
      const size_t at = buffer.find(marker, before > marker.size() ? before - marker.size() : 0);
      if (at != std::string::npos)
        r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
  }
  // Drain so the child never blocks on a full pipe, then collect it.
  while (!eof && read(fds[0], chunk, sizeof chunk) > 0) {
  }
  close(fds[0]);
  int status = 0;
  rusage ru{};
  if (std::chrono::steady_clock::now() >= deadline) kill(pid, SIGKILL);
  wait4(pid, &status, 0, &ru);
  r.peakKb = ru.ru_maxrss;
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

void BM_StartupToFirstInteractiveFrame(benchmark::State& state) {
  // HEXODUS_GAME_BINARY measures another build of the game against the same yardstick.
  const char* other = std::getenv("HEXODUS_GAME_BINARY");
  const std::string game = other && *other ? other : HEXODUS_BINARY_DIR "/hexodus";
  const std::string bare = HEXODUS_BINARY_DIR "/bare-sdl";
  const std::filesystem::path data = std::filesystem::temp_directory_path() / ("hexodus_startup_" + std::to_string(getpid()));
  std::filesystem::create_directories(data);
  std::vector<double> gameMs, bareMs;
  long gamePeak = 0, barePeak = 0;
  // One run of each first, not counted: the GL driver fills its shader cache on a first start.
  Measure({bare}, "First frame");
  Measure({game, "--data-dir", data.string(), "--frames", "20"}, "First interactive frame after ");
  for (auto _ : state) {
    const Run b = Measure({bare}, "First frame");
    const Run g = Measure({game, "--data-dir", data.string(), "--frames", "20"}, "First interactive frame after ");
    if (g.ms < 0 || b.ms < 0) {
      state.SkipWithError(g.ms < 0 ? "the game never logged its first interactive frame" : "bare-sdl never drew");
      break;
    }
    gameMs.push_back(g.ms);
    bareMs.push_back(b.ms);
    gamePeak = std::max(gamePeak, g.peakKb);
    barePeak = std::max(barePeak, b.peakKb);
    state.SetIterationTime(g.ms / 1000.0);
  }
  std::filesystem::remove_all(data);
  if (gameMs.empty()) return;
  const double gm = Median(gameMs), bm = Median(bareMs);
  state.counters["game_ms"] = gm;
  state.counters["bare_ms"] = bm;
  state.counters["ratio"] = gm / bm;
  state.counters["game_peak_MB"] = static_cast<double>(gamePeak) / 1024.0;
  state.counters["bare_peak_MB"] = static_cast<double>(barePeak) / 1024.0;
  const double memLimitMb = 1.5 * static_cast<double>(barePeak) / 1024.0 + 30.0;
  state.counters["peak_limit_MB"] = memLimitMb;
  state.counters["time_goal_met"] = (gm < 400.0 && gm < 2.0 * bm) ? 1 : 0;
  state.counters["memory_goal_met"] = static_cast<double>(gamePeak) / 1024.0 < memLimitMb ? 1 : 0;
}
BENCHMARK(BM_StartupToFirstInteractiveFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
