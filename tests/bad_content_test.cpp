// Broken content against the real game binary: each case copies the shipped content, breaks
// one thing, and runs the game headless with --autoplay 1 (or the level editor). The game must
// name the fault in one error line and play on: the level is still won. Only a fault that
// leaves no way to show the game (no font for a window) ends it, with status 1.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/scratch_game.h"

namespace {

namespace fs = std::filesystem;
using namespace scratch_game;

bool ContainsNoCase(std::string hay, std::string needle) {
  auto lower = [](std::string& s) { std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); }); };
  lower(hay);
  lower(needle);
  return hay.find(needle) != std::string::npos;
}

// Error lines of a log (the game's "[error] " tag) or of stderr that mention `what`.
std::vector<std::string> ErrorLinesAbout(const std::string& text, const std::string& what, bool tagged = true) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(text))
    if ((!tagged || line.rfind("[error] ", 0) == 0) && ContainsNoCase(line, what)) out.push_back(line);
  return out;
}

// A scratch folder with a copy of the shipped content whose settings never reach the network.
class BadContent : public scratch_game::ScratchContent {
 protected:
  void SetUp() override { MakeScratch("bad-content"); }

  // The game on the scratch content, headless unless told otherwise.
  RunResult Game(std::vector<std::string> extra, bool headless = true) {
    std::error_code ec;
    fs::remove(dir_ / "log", ec);
    std::vector<std::string> argv{kBinary.string(), "--content", content_.string(), "--data-dir",
                                  (dir_ / "data").string(), "--log-file", (dir_ / "log").string(), "--seed", "3"};
    if (headless) argv.push_back("--headless");
    argv.insert(argv.end(), extra.begin(), extra.end());
    return Exec(argv);
  }

};

// The report line of a level the autoplayer won.
bool WonALevel(const RunResult& r) {
  for (const std::string& line : Lines(r.out))
    if (line.rfind("level ", 0) == 0 && line.find("lost") == std::string::npos && line.find("gave up") == std::string::npos)
      return true;
  return false;
}

struct Case {
  const char* name;
  std::function<void(const fs::path& content)> breakIt;
  const char* about;   // what the one error line names
  const char* reason;  // and why, if it must say
};

TEST_F(BadContent, EachFaultIsNamedOnceAndTheLevelIsStillWon) {
  const Case cases[] = {
      {"missing level", [](const fs::path& c) { fs::remove(c / "Resources/Levels/1.json"); }, "Levels/1", "not found"},
      {"level that is not JSON",
       [](const fs::path& c) { WriteAll(c / "Resources/Levels/1.json", "this is not a level\n"); }, "Levels/1", ""},
      {"50 MB level",
       [](const fs::path& c) { fs::resize_file(c / "Resources/Levels/1.json", std::uintmax_t{50} << 20); },
       "Levels/1", "too large"},
      {"missing sound", [](const fs::path& c) { fs::remove(c / "sounds/jump.wav"); }, "jump.wav", ""},
      {"settings that are not JSON", [](const fs::path& c) { WriteAll(c / "settings.json", "{ not json"); },
       "settings", ""},
  };
  const fs::path pristine = dir_ / "pristine";
  fs::copy(content_, pristine, fs::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(content_);
    fs::copy(pristine, content_, fs::copy_options::recursive);
    fs::remove_all(dir_ / "data");
    c.breakIt(content_);

    const RunResult r = Game({"--autoplay", "1"});
    EXPECT_EQ(r.status, 0) << "stderr:\n" << r.err;
    EXPECT_TRUE(WonALevel(r)) << "stdout:\n" << r.out;
    const std::vector<std::string> lines = ErrorLinesAbout(r.log, c.about);
    EXPECT_EQ(lines.size(), 1u) << "error lines about " << c.about << ":\n" << Joined(lines);
    if (*c.reason && !lines.empty()) {
      EXPECT_TRUE(ContainsNoCase(lines.front(), c.reason)) << lines.front();
    }
  }
}

TEST_F(BadContent, SettingsThatAreNotJsonFallBackToTheDefaults) {
  WriteAll(content_ / "settings.json", "\x01\x02 not json at all");
  const RunResult r = Game({"--autoplay", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(WonALevel(r)) << r.out;
  // The default has no remote config address, while the shipped file has one.
  EXPECT_NE(r.log.find("[info] Config url empty"), std::string::npos) << r.log;
}

TEST_F(BadContent, LayoutOfOddLengthIsNamedAndTheEditorBuildsTheRest) {
  const std::string odd = R"({"positions":[0,0,0,2,1]})";
  for (const auto& entry : fs::directory_iterator(content_ / "Resources/GridLayouts"))
    if (entry.path().filename().string().rfind("common_", 0) == 0) WriteAll(entry.path(), odd);

  const RunResult r = Game({"--scene", "LevelEditor", "--frames", "60"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = ErrorLinesAbout(r.log, "odd");
  EXPECT_EQ(lines.size(), 1u) << Joined(lines);

  // The level tool refuses the same file outright, in one line.
  ASSERT_TRUE(fs::exists(kLevelTool)) << kLevelTool << " is not built";
  const RunResult tool = Exec({kLevelTool.string(), "generate", "--layout", (content_ / "Resources/GridLayouts/common_1.json").string(),
                         "--tiles", "1", "--seed", "1"});
  EXPECT_EQ(tool.status, 1) << tool.err;
  EXPECT_EQ(Lines(tool.err).size(), 1u) << tool.err;
  EXPECT_TRUE(ContainsNoCase(tool.err, "even")) << tool.err;
}

TEST_F(BadContent, MissingFontWithAWindowEndsWithOneLineAndStatus1) {
  const std::vector<std::string> offscreen{"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
  auto windowed = [&](const std::vector<std::string>& prefix) {
    std::vector<std::string> argv = prefix;
    for (const std::string& a : {kBinary.string(), std::string("--content"), content_.string(), std::string("--data-dir"),
                                 (dir_ / "data").string(), std::string("--frames"), std::string("3")})
      argv.push_back(a);
    return Exec(argv, offscreen);
  };
  const RunResult probe = windowed({});
  if (probe.status != 0 || probe.out.find("window is not built yet") != std::string::npos)
    GTEST_SKIP() << "the window is not ready (status " << probe.status << "): " << probe.out << probe.err;

  // The font is looked for in the content and then among the system's fonts: hide both, the
  // system's in a mount namespace of this run only.
  std::error_code ec;
  fs::remove_all(content_ / "fonts", ec);
  if (Exec({"unshare", "--mount", "--propagation", "private", "true"}).status != 0)
    GTEST_SKIP() << "cannot hide the system fonts here (unshare --mount is not allowed)";
  const RunResult r = windowed({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                          "for d in /usr/share/fonts /usr/local/share/fonts; do [ -d $d ] && mount -t tmpfs none $d; "
                          "done; exec \"$@\"",
                          "sh"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::vector<std::string> lines = ErrorLinesAbout(r.err, "font", false);
  EXPECT_EQ(lines.size(), 1u) << Joined(lines) << "stderr:\n" << r.err;
}

}  // namespace
