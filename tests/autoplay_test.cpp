// The headless autoplay through the real launcher: the start scene, consent, ads, the real tap
// path, the end screen's button, and progress that carries over to the next run.
#include <regex>
#include <sstream>

#include "launch/LaunchOptions.h"
#include "support/game_fixture.h"

namespace {

struct LevelLine {
  int level = 0;
  bool random = false;
  int tiles = 0, score = 0, total = 0, taps = 0, bumps = 0;
};

std::vector<LevelLine> ParseLines(const std::string& out, std::vector<std::string>* strays) {
  static const std::regex line(
      R"(level (\d+)( \(random\))?: tiles (\d+), score (\d+), total (\d+), taps (\d+), bumps (\d+))");
  std::vector<LevelLine> lines;
  std::istringstream in(out);
  for (std::string s; std::getline(in, s);) {
    std::smatch m;
    if (s.rfind("peak memory: ", 0) == 0) continue;  // the closing memory figure
    if (!std::regex_match(s, m, line)) {
      strays->push_back(s);
      continue;
    }
    lines.push_back({std::stoi(m[1]), m[2].matched, std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]),
                     std::stoi(m[6]), std::stoi(m[7])});
  }
  return lines;
}

class AutoplayTest : public GameFixture {
 protected:
  int Run(int levels, std::string* out) {
    LaunchOptions o;
    o.headless = true;
    o.autoplay = levels;
    o.dataDir = tempDir + "/play";
    o.contentDir = HEXODUS_SOURCE_DIR "/content";
    o.seed = 7;
    // The shipped settings but no remote config address: the run never waits on the network.
    o.settingsFile = tempDir + "/settings.json";
    std::ofstream(o.settingsFile) << "{\"configUrl\": \"\"}";
    o.frames = 200000;  // a safety net: 30 levels take about 20000
    testing::internal::CaptureStdout();
    const int status = Launch(o);
    *out = testing::internal::GetCapturedStdout();
    return status;
  }
};

TEST_F(AutoplayTest, PlaysThirtyLevelsWithoutABumpAndTheNextRunGoesOn) {
  std::string out;
  ASSERT_EQ(Run(30, &out), 0) << out;
  std::vector<std::string> strays;
  std::vector<LevelLine> lines = ParseLines(out, &strays);
  EXPECT_TRUE(strays.empty()) << strays.front();
  ASSERT_EQ(lines.size(), 30u) << out;
  int total = 0;
  for (int i = 0; i < 30; ++i) {
    const LevelLine& l = lines[static_cast<size_t>(i)];
    SCOPED_TRACE("level " + std::to_string(l.level));
    EXPECT_EQ(l.level, i + 1);
    EXPECT_FALSE(l.random);
    EXPECT_GT(l.tiles, 0);
    EXPECT_EQ(l.score, 10 * l.tiles);
    total += l.score;
    EXPECT_EQ(l.total, total);
    EXPECT_EQ(l.taps, l.tiles);  // every tap took a tile off the board
    EXPECT_EQ(l.bumps, 0);
  }

  ASSERT_EQ(Run(2, &out), 0) << out;
  lines = ParseLines(out, &strays);
  ASSERT_EQ(lines.size(), 2u) << out;
  EXPECT_EQ(lines[0].level, 31);
  EXPECT_EQ(lines[1].level, 32);
  EXPECT_EQ(lines[0].total, total + lines[0].score);
}

TEST_F(AutoplayTest, AMissingContentFolderEndsTheRunWithOneLine) {
  LaunchOptions o;
  o.headless = true;
  o.autoplay = 1;
  o.contentDir = tempDir + "/no-such-folder";
  o.dataDir = tempDir + "/play";
  testing::internal::CaptureStderr();
  const int status = Launch(o);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("no-such-folder"), std::string::npos) << err;
}

}  // namespace
