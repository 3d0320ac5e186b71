// Tests that run the built game (or the level tool) as a separate program on a scratch copy
// of the shipped content: the paths of the binaries, whole-file helpers, and a fixture that
// copies the content into a temporary folder (its settings never reach the network) and runs
// a program with stdout, stderr and the game's log kept apart.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace scratch_game {

namespace fs = std::filesystem;

inline const fs::path kBinary = fs::path(HEXODUS_BINARY_DIR) / "hexodus";
inline const fs::path kLevelTool = fs::path(HEXODUS_BINARY_DIR) / "hexodus-levels";
inline const fs::path kContent = fs::path(HEXODUS_SOURCE_DIR) / "content";

struct RunResult {
  int status = -1;
  std::string out, err, log;
};

inline std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void WriteAll(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "  " + l + "\n";
  return out.empty() ? "  (none)\n" : out;
}

class ScratchContent : public ::testing::Test {
 protected:
  // `name` goes into the temporary folder's name.
  void MakeScratch(const char* name) {
    ASSERT_TRUE(fs::exists(kBinary)) << kBinary << " is not built";
    std::string pattern = std::string("/tmp/hexodus-") + name + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    content_ = dir_ / "content";
    data_ = dir_ / "data";
    fs::copy(kContent, content_, fs::copy_options::recursive);
    nlohmann::json settings = nlohmann::json::parse(ReadAll(content_ / "settings.json"), nullptr, false);
    ASSERT_TRUE(settings.is_object()) << "content/settings.json is not a JSON object";
    settings["configUrl"] = "";  // never the network
    WriteAll(content_ / "settings.json", settings.dump(2));
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(data_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  // Runs argv under `timeout`, so a program that blocks fails instead of hanging the suite,
  // with `env` entries added and `cwd` as its folder when given.
  RunResult Exec(std::vector<std::string> argv, const std::vector<std::string>& env = {}, const fs::path& cwd = {},
                 int timeoutSeconds = 120) {
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    argv.insert(argv.begin(), {"timeout", "-s", "KILL", std::to_string(timeoutSeconds)});
    const pid_t pid = fork();
    if (pid == 0) {
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, STDOUT_FILENO);
      dup2(e, STDERR_FILENO);
      for (const std::string& kv : env) putenv(const_cast<char*>(kv.c_str()));
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    r.log = ReadAll(dir_ / "log");
    return r;
  }

  fs::path dir_, content_, data_;
};

}  // namespace scratch_game
