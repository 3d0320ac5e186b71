// Hostile surroundings against the real game binary and level tool: files that are not files,
// counts and boards far beyond any real content, stores that are negative, read-only or in
// use by another copy, and command lines that try to wrap numbers. Each ends in one clear line
// and a running game (or exit status 2 for the command line), with the stored progress intact.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "support/scratch_game.h"

namespace {

namespace fs = std::filesystem;
using namespace scratch_game;

// The game's error lines that mention `what`.
std::vector<std::string> ErrorLinesAbout(const std::string& log, const std::string& what) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(log))
    if (line.rfind("[error] ", 0) == 0 && line.find(what) != std::string::npos) out.push_back(line);
  return out;
}

// A store file written behind the game's back, with the game's own table.
void WriteStore(const fs::path& file, const std::vector<std::pair<std::string, long long>>& rows) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL;"
               "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO prefs VALUES(?1, ?2)", -1, &stmt, nullptr);
  for (const auto& [key, value] : rows) {
    sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 2, value);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// A stored value read with plain SQLite; -999 when absent.
long long StoredValue(const fs::path& file, const std::string& key) {
  sqlite3* db = nullptr;
  long long value = -999;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM prefs WHERE key = ?1", -1, &stmt, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return value;
}

// The report line of the first level the autoplayer played ("level 5: tiles ...").
std::string FirstLevelLine(const RunResult& r) {
  for (const std::string& line : Lines(r.out))
    if (line.rfind("level ", 0) == 0) return line;
  return "";
}

class Hostile : public scratch_game::ScratchContent {
 protected:
  void SetUp() override { MakeScratch("hostile"); }

  std::vector<std::string> GameArgs(const std::vector<std::string>& extra, bool withDataDir = true) {
    std::vector<std::string> argv{kBinary.string(), "--content", content_.string(), "--log-file",
                                  (dir_ / "log").string(), "--seed", "3", "--headless"};
    if (withDataDir) argv.insert(argv.end(), {"--data-dir", data_.string()});
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  }

  RunResult Game(const std::vector<std::string>& extra, const std::vector<std::string>& prefix = {}) {
    std::error_code ec;
    fs::remove(dir_ / "log", ec);
    std::vector<std::string> argv = prefix;
    for (const std::string& a : GameArgs(extra)) argv.push_back(a);
    return Exec(argv);
  }

};

// ---------------------------------------------------------------- files that are not files

TEST_F(Hostile, AFifoInPlaceOfAFileIsRefusedInOneLineAndTheGamePlaysOn) {
  struct Case {
    const char* name;
    const char* file;   // under the content folder
    const char* about;  // what the one error line names
  };
  const Case cases[] = {
      {"level", "Resources/Levels/1.json", "Levels/1"},
      {"sound", "sounds/jump.wav", "jump.wav"},
      {"settings", "settings.json", "settings.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = content_ / c.file;
    const std::string saved = ReadAll(target);
    fs::remove(target);
    ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
    const RunResult r = Game({"--autoplay", "1"});
    EXPECT_EQ(r.status, 0) << "(137: killed after blocking)\nstderr:\n" << r.err;
    EXPECT_NE(FirstLevelLine(r), "") << r.out;
    const std::vector<std::string> lines = ErrorLinesAbout(r.log, c.about);
    EXPECT_EQ(lines.size(), 1u) << Joined(lines);
    if (!lines.empty()) {
      EXPECT_NE(lines[0].find("not a regular file"), std::string::npos) << lines[0];
    }
    fs::remove(target);
    WriteAll(target, saved);
  }
}

TEST_F(Hostile, ALogFileThatIsNotARegularFileEndsTheStartInOneLine) {
  const fs::path fifo = dir_ / "log.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const std::string& file : {fifo.string(), std::string("/dev/full")}) {
    SCOPED_TRACE(file);
    const RunResult r = Exec({kBinary.string(), "--headless", "--data-dir", data_.string(), "--content",
                              content_.string(), "--frames", "2", "--log-file", file}, {}, {}, 20);
    EXPECT_EQ(r.status, 1) << "(137: killed after blocking)\n" << r.err;
    EXPECT_EQ(r.err, "hexodus: cannot open log file " + file + ": not a regular file\n");
  }
}

// A FIFO named like the store's journal beside a store with progress: the game does not wait
// on it, reads the progress and plays the next level.
TEST_F(Hostile, AFifoNamedLikeTheStoresJournalDoesNotBlockTheGame) {
  ASSERT_EQ(Game({"--autoplay", "2"}).status, 0);
  ASSERT_EQ(StoredValue(data_ / "prefs.sqlite", "highest_completed_level"), 2);
  ASSERT_EQ(mkfifo((data_ / "prefs.sqlite-journal").c_str(), 0644), 0);
  const RunResult r = Game({"--autoplay", "1"});
  EXPECT_EQ(r.status, 0) << "(137: killed after blocking)\nstderr:\n" << r.err;
  EXPECT_EQ(FirstLevelLine(r).rfind("level 3:", 0), 0u) << r.out;
  fs::remove(data_ / "prefs.sqlite-journal");  // plain SQLite, reading below, would wait in it
  EXPECT_EQ(StoredValue(data_ / "prefs.sqlite", "highest_completed_level"), 3);
}

TEST_F(Hostile, TheLevelToolRefusesAFifoInOneLine) {
  ASSERT_TRUE(fs::exists(kLevelTool)) << kLevelTool << " is not built";
  const fs::path fifo = dir_ / "level.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const RunResult r = Exec({kLevelTool.string(), "validate", fifo.string()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, fifo.string() + ": not a regular file\n") << r.err;
}

// ---------------------------------------------------------------- numbers beyond the content

TEST_F(Hostile, ALevelCountBeyondTheFilesIsReplacedByTheFilesPresent) {
  int files = 0;
  for (const auto& e : fs::directory_iterator(content_ / "Resources/Levels")) files += e.path().extension() == ".json";
  ASSERT_GT(files, 10);
  for (const char* total : {"2147483647", "300000000", "99999"}) {
    SCOPED_TRACE(total);
    fs::remove_all(data_);
    WriteAll(content_ / "Resources/Levels/total", total);
    const RunResult r = Game({"--autoplay", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FirstLevelLine(r).rfind("level 1:", 0), 0u) << r.out;
    const std::vector<std::string> lines = ErrorLinesAbout(r.log, "Levels/total");
    ASSERT_EQ(lines.size(), 1u) << Joined(lines);
    EXPECT_NE(lines[0].find("counted " + std::to_string(files) + " level files"), std::string::npos) << lines[0];
  }
}

// In columns of 100 cells, tiles facing up their columns.
std::string LevelOfCells(int cells) {
  std::string s = "{\"positions\":[";
  for (int n = 0; n < cells; ++n) {
    const int col = n / 100;
    if (n) s += ',';
    s += std::to_string(col);
    s += ',';
    s += std::to_string(2 * (n % 100) + col % 2);
    s += ",0,0";
  }
  return s + "]}";
}

TEST_F(Hostile, ALevelOfMoreThanTenThousandCellsIsRefusedByTheGameAndTheTool) {
  const fs::path level = content_ / "Resources/Levels/1.json";
  WriteAll(level, LevelOfCells(10001));
  const RunResult r = Game({"--autoplay", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(FirstLevelLine(r), "") << r.out;
  const std::vector<std::string> lines = ErrorLinesAbout(r.log, "Levels/1 ");
  ASSERT_EQ(lines.size(), 1u) << Joined(lines);
  EXPECT_NE(lines[0].find("10001 cells, more than the 10000"), std::string::npos) << lines[0];

  ASSERT_TRUE(fs::exists(kLevelTool)) << kLevelTool << " is not built";
  const RunResult tool = Exec({kLevelTool.string(), "validate", level.string()});
  EXPECT_EQ(tool.status, 1);
  EXPECT_NE(tool.out.find("10001 cells, more than the 10000"), std::string::npos) << tool.out;
  // The cap itself is allowed: the tool goes on to the board's own rules.
  WriteAll(level, LevelOfCells(10000));
  EXPECT_EQ(Exec({kLevelTool.string(), "validate", level.string()}).out.find("more than the"), std::string::npos);
}

// ---------------------------------------------------------------- the store

TEST_F(Hostile, ANegativeStoredLevelStartsAtLevelOneAndIsRaisedByTheWin) {
  fs::create_directories(data_);
  WriteStore(data_ / "prefs.sqlite", {{"highest_completed_level", -5}, {"is_tutorial_completed", 1}});
  const RunResult r = Game({"--autoplay", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FirstLevelLine(r).rfind("level 1:", 0), 0u) << r.out;
  EXPECT_FALSE(ErrorLinesAbout(r.log, "-5 is below 0").empty()) << r.log;
  EXPECT_EQ(StoredValue(data_ / "prefs.sqlite", "highest_completed_level"), 1);
}

TEST_F(Hostile, AReadOnlyDataFolderPlaysTheStoredProgressAndOverwritesNothing) {
  fs::create_directories(data_);
  const fs::path store = data_ / "prefs.sqlite";
  WriteStore(store, {{"highest_completed_level", 4}, {"is_tutorial_completed", 1}, {"total_score", 300}});
  fs::permissions(data_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // Root writes anywhere; in a user namespace of its own the folder's mode holds for it too.
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    if (Exec({"unshare", "--user", "true"}).status != 0) GTEST_SKIP() << "running as root without user namespaces";
    prefix = {"unshare", "--user"};
  }
  const RunResult r = Game({"--autoplay", "1"}, prefix);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string first = FirstLevelLine(r);
  EXPECT_EQ(first.rfind("level 5:", 0), 0u) << r.out;
  EXPECT_NE(first.find("total 3"), std::string::npos) << "the score goes on from the stored 300: " << first;
  const std::vector<std::string> lines = ErrorLinesAbout(r.log, "prefs.sqlite for writing");
  EXPECT_EQ(lines.size(), 1u) << Joined(lines) << r.log;
  EXPECT_EQ(StoredValue(store, "highest_completed_level"), 4);
  EXPECT_EQ(StoredValue(store, "total_score"), 300);
}

TEST_F(Hostile, ASecondCopyOnTheSameDataFolderSaysSoAndExits1) {
  // The first copy plays on for as long as the test needs it.
  std::vector<std::string> argv = GameArgs({"--frames", "100000000"});
  const pid_t first = fork();
  if (first == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // The lock is taken before the store is opened: once the store exists, it is held.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(data_ / "prefs.sqlite") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(data_ / "prefs.sqlite"));

  const RunResult second = Exec(GameArgs({"--frames", "2"}));
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "Hexodus is already running with this data folder\n");

  // A crash leaves nothing locked.
  kill(first, SIGKILL);
  int status = 0;
  waitpid(first, &status, 0);
  const RunResult third = Exec(GameArgs({"--frames", "2"}));
  EXPECT_EQ(third.status, 0) << third.err;
}

// ---------------------------------------------------------------- the default save folder

// Every file a run creates anywhere in `root`, relative to it.
std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Hostile, WithoutADataFolderTheGameWritesOnlyInTheHomesDataFolder) {
  struct Case {
    const char* name;
    bool xdg;             // XDG_DATA_HOME set to <scratch>/xdg, else empty
    const char* expected; // the folder, under <scratch>, that holds every file written
  };
  const Case cases[] = {{"HOME only", false, "home/.local/share/hexodus/"}, {"XDG_DATA_HOME", true, "xdg/hexodus/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path scratch = dir_ / "scratch";
    fs::remove_all(scratch);
    for (const char* sub : {"home", "xdg", "tmp", "cwd"}) fs::create_directories(scratch / sub);
    std::vector<std::string> argv{kBinary.string(), "--content", content_.string(), "--seed", "3", "--headless",
                                  "--autoplay", "1"};
    const std::vector<std::string> env{"HOME=" + (scratch / "home").string(),
                                       "XDG_DATA_HOME=" + (c.xdg ? (scratch / "xdg").string() : std::string()),
                                       "TMPDIR=" + (scratch / "tmp").string()};
    const RunResult r = Exec(argv, env, scratch / "cwd");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> files = FilesUnder(scratch);
    EXPECT_NE(std::find(files.begin(), files.end(), std::string(c.expected) + "prefs.sqlite"), files.end());
    for (const std::string& f : files) EXPECT_EQ(f.rfind(c.expected, 0), 0u) << f << " was written elsewhere";
  }
}

// ---------------------------------------------------------------- the command line

TEST_F(Hostile, NumbersThatAreNotPlainInRangeDecimalsAndEmptyPathsAreUsageErrors) {
  const std::vector<std::vector<std::string>> bad = {
      {"--frames", " -1"},          {"--frames", "-1"},          {"--frames", "+5"},
      {"--frames", "5 "},           {"--frames", "18446744073709551616"},
      {"--seed", " -1"},            {"--seed", "0x10"},          {"--autoplay", "1000001"},
      {"--autoplay", "-0"},         {"--size", "4294967836x960"}, {"--size", "540x 960"},
      {"--size", "+540x960"},       {"--size", "540x960x1"},     {"--data-dir", ""},
      {"--content", ""},            {"--settings", ""},          {"--log-file", ""},
      // A level to play is a number from 1; a file opens only in an editor that takes it.
      {"--level", "0"},             {"--level", "-3"},           {"--level", "seven"},
      {"--level", ""},              {"--layout", "ring.json"},
      {"--scene", "GridEditor", "--level", "ring.json"},
      {"--scene", "LevelEditor", "--layout", "a.json", "--level", "b.json"},
      {"--screenshot", ""},
      {"--screenshot", "shot.png"},  // a headless run draws no picture to write
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args[0] + " \"" + args[1] + "\"");
    std::vector<std::string> argv{kBinary.string(), "--headless", "--data-dir", data_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // Should a case slip through and run, it must neither reach a real home nor run for ever.
    const RunResult r = Exec(argv, {"HOME=" + (dir_ / "home").string(), "XDG_DATA_HOME=" + (dir_ / "xdg").string()},
                             {}, 20);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("usage: hexodus"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(data_ / "prefs.sqlite")) << "nothing runs after a usage error";
  }
  // The largest values in range are taken.
  const RunResult ok = Exec({kBinary.string(), "--headless", "--data-dir", data_.string(), "--content",
                             content_.string(), "--frames", "2", "--seed", "18446744073709551615", "--size",
                             "16384x64"});
  EXPECT_EQ(ok.status, 0) << ok.err;
}

}  // namespace
