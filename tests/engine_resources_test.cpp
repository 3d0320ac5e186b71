// Content folder, text resources, JSON records, data folders and whole-file helpers.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "engine/log.h"
#include "engine/resources.h"

namespace {

namespace fs = std::filesystem;
using engine::Paths;
using engine::Resources;

// Missing parent folders are created first, so a test can write a nested path in one call. Binary
// mode keeps "\n" and NUL bytes as given, and the stream closes on return, so the bytes are on
// file before the next line of the test runs.
void Write(const std::string& file, const std::string& bytes) {
  fs::create_directories(fs::path(file).parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A file that cannot be opened yields an empty string, the same as an empty file, so tests that
// expect empty content check the file size instead.
std::string Read(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object; the tests pass
  // string literals.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because the setenv or unsetenv below may invalidate the pointer that
    // getenv returned.
    if (const char* old = getenv(name)) old_ = old;
    // Null means "unset" while "" means "set but empty". The data folder test relies on these
    // being two different states.
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  // Stays nullopt when the variable did not exist, which makes the destructor remove it rather
  // than leave it empty.
  std::optional<std::string> old_;
};

// A content folder with a few resources, set as the content root for the test.
class ContentFixture : public testing::Test {
 protected:
  void SetUp() override {
    // The content root is shared by the whole process, so the earlier value is saved here and put
    // back in TearDown for tests that run later.
    previousRoot_ = Resources::ContentRoot();
    // The root sits one level below the temporary folder, which leaves room for secret.json beside
    // it: a real file that exists but lies outside the content folder.
    content_ = dir_.File("content");
    Write(content_ + "/Resources/Levels/12.json", R"({"positions":[0,0,2,1]})");
    Write(content_ + "/Resources/Levels/7.txt", "seven");
    Write(content_ + "/Resources/Levels/total", " 25\n");
    // Levels/3 exists with both extensions and different text, so the loaded text shows which one
    // is tried first.
    Write(content_ + "/Resources/Levels/3.json", "json wins");
    Write(content_ + "/Resources/Levels/3.txt", "txt loses");
    Write(content_ + "/Resources/GridLayouts/common_1.json", "layout");
    Write(dir_.File("secret.json"), "outside");
    Resources::SetContentRoot(content_);
  }
  void TearDown() override { Resources::SetContentRoot(previousRoot_); }

  TempDir dir_;
  std::string content_;
  std::string previousRoot_;
};

// Paths are relative to Resources under the content root and may omit .json or .txt. "Levels/12"
// and "Levels/12.json" reach the same file, "Levels/total" has no extension at all, and its space
// and newline come back untrimmed.
TEST_F(ContentFixture, LoadTextFindsJsonTxtOrExactName) {
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {"Levels/12", R"({"positions":[0,0,2,1]})"},
      {"Levels/7", "seven"},
      {"Levels/total", " 25\n"},
      {"Levels/3", "json wins"},
      {"Levels/12.json", R"({"positions":[0,0,2,1]})"},
      {"GridLayouts/common_1", "layout"},
      {"Levels/./7", "seven"},
  };
  for (const Case& c : cases) {
    std::string reason;
    std::optional<std::string> text = Resources::LoadText(c.path, &reason);
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(text.has_value()) << c.path << ": " << reason;
    EXPECT_EQ(*text, c.expected) << c.path;
  }
}

TEST_F(ContentFixture, MissingResourceIsNotFoundAndNotLogged) {
  engine::LogCapture log;
  // "Levels", "Levels/" and "" name folders that do exist, yet they give the same reason as a
  // missing file.
  for (const char* path : {"Levels/99", "Levels", "Levels/", "", "Nothing/here"}) {
    std::string reason;
    EXPECT_FALSE(Resources::LoadText(path, &reason).has_value()) << path;
    EXPECT_EQ(reason, "not found") << path;
  }
  // The message operand is evaluated only when the check fails, so lines()[0] is not touched while
  // the log is empty.
  EXPECT_TRUE(log.lines().empty()) << log.lines()[0].text;
}

TEST_F(ContentFixture, PathsLeavingTheFolderAreRefusedWithAnErrorLine) {
  // Both links lie inside the content folder but lead out of it: one straight to the file, the
  // other to the folder that holds it. A check on the path text alone would let "Levels/link" and
  // "Up/secret" through.
  fs::create_symlink(dir_.File("secret.json"), content_ + "/Resources/Levels/link.json");
  fs::create_directory_symlink(dir_.path(), content_ + "/Resources/Up");
  // Relative to Resources, "../../secret" climbs through content to the temporary folder, where
  // secret.json exists. A refusal therefore cannot be confused with a missing file. The last entry
  // needs its explicit length of 14 (9 characters, the NUL, then 4), since a plain literal would
  // end at the NUL.
  const std::vector<std::string> paths = {
      "../../secret",
      "Levels/../../../secret",
      dir_.File("secret"),
      dir_.File("secret.json"),
      "Levels/link",
      "Up/secret",
      std::string("Levels/12\0../x", 14),
  };
  for (const std::string& path : paths) {
    {
      // A caller that takes the reason writes the one line itself.
      engine::LogCapture log;
      std::string reason;
      EXPECT_FALSE(Resources::LoadText(path, &reason).has_value()) << path;
      EXPECT_EQ(reason, "outside the content folder") << path;
      EXPECT_TRUE(log.lines().empty()) << path;
    }
    // This second capture starts after the inner one has gone out of scope, so it counts only the
    // line from the call without a reason argument.
    engine::LogCapture log;
    EXPECT_FALSE(Resources::LoadText(path).has_value()) << path;
    ASSERT_EQ(log.lines().size(), 1u) << path;
    EXPECT_EQ(log.lines()[0].level, engine::LogLevel::Error);
  }
}

TEST_F(ContentFixture, SymlinkWithinTheFolderIsFollowed) {
  // The counterpart of the refused links: what counts is where the link ends up, and this one ends
  // inside Resources.
  fs::create_symlink(content_ + "/Resources/Levels/7.txt", content_ + "/Resources/Levels/alias.txt");
  EXPECT_EQ(Resources::LoadText("Levels/alias").value_or(""), "seven");
}

TEST_F(ContentFixture, FilesOverTheSizeCapAreRefused) {
  // The cap is inclusive: exactly kMaxTextBytes loads in full, and one byte more is refused.
  Write(content_ + "/Resources/Levels/exact.json", std::string(Resources::kMaxTextBytes, 'a'));
  Write(content_ + "/Resources/Levels/huge.json", std::string(Resources::kMaxTextBytes + 1, 'a'));
  EXPECT_EQ(Resources::LoadText("Levels/exact").value_or("").size(), Resources::kMaxTextBytes);

  engine::LogCapture log;
  std::string reason;
  EXPECT_FALSE(Resources::LoadText("Levels/huge", &reason).has_value());
  EXPECT_EQ(reason, "too large");
  EXPECT_TRUE(log.lines().empty()) << "the caller names the file";
  // Without a reason argument LoadText has to report the failure itself, and the line must carry
  // the requested path.
  EXPECT_FALSE(Resources::LoadText("Levels/huge").has_value());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].text.find("Levels/huge"), std::string::npos) << log.lines()[0].text;
}

TEST(ContentRoot, LocatedByOptionEnvironmentExecutableOrSource) {
  TempDir dir;
  // The "x" folders serve only to make build/release and bin exist. "deep" is left out on purpose,
  // so it can stand for a path that is missing.
  for (const char* sub : {"opt", "env", "build/release/x", "content", "bin/x", "share/hexodus/content", "src"})
    fs::create_directories(dir.File(sub));
  std::string exeInBuild = dir.File("build/release");
  std::string exeInBin = dir.File("bin");
  std::string none = dir.File("deep/a/b");  // nothing around it

  struct Case {
    std::string name;
    engine::ContentSearch search;
    std::optional<std::string> expected;  // nullopt: an error
  };
  // The fields are option, environment value, executable folder and source folder, in falling
  // priority. From build/release the content folder is two levels up; from bin it is
  // ../share/hexodus/content. An option or environment value that is given but missing is an error
  // even though later places would match, so a mistyped path does not silently select other
  // content.
  const Case cases[] = {
      {"option first", {dir.File("opt"), dir.File("env"), exeInBuild, dir.File("src")}, dir.File("opt")},
      {"environment next", {"", dir.File("env"), exeInBuild, dir.File("src")}, dir.File("env")},
      {"build tree", {"", "", exeInBuild, dir.File("src")}, dir.File("content")},
      {"installed", {"", "", exeInBin, dir.File("src")}, dir.File("share/hexodus/content")},
      {"source tree last", {"", "", none, dir.File("src")}, dir.File("src")},
      {"missing option is an error", {none, dir.File("env"), exeInBuild, dir.File("src")}, std::nullopt},
      {"missing environment is an error", {"", none, exeInBuild, dir.File("src")}, std::nullopt},
      {"nothing anywhere", {"", "", none, none}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<std::string> found = Resources::LocateContentRoot(c.search, &error);
    EXPECT_EQ(found, c.expected) << c.name << ": " << error;
    if (!c.expected) {
      EXPECT_FALSE(error.empty()) << c.name;
    }
  }

  // Next to the executable: <exe dir>/content when there is no build tree above it.
  fs::create_directories(dir.File("bin/content"));
  // share/hexodus/content still exists from above, so this also shows that a content folder beside
  // the executable wins over the installed one. A null error pointer is accepted.
  EXPECT_EQ(Resources::LocateContentRoot({"", "", exeInBin, ""}, nullptr), dir.File("bin/content"));
}

// ---- JSON records ----

struct Record {
  // The defaults differ from what an empty string or int would hold, so a test can tell "member
  // missing, default kept" from "member reset to zero".
  std::vector<int> positions;
  std::string name = "unnamed";
  int count = 7;
};
// Generates to_json and from_json as free functions, which the JSON library finds by
// argument-dependent lookup, so it must stay in the same namespace as Record. The WITH_DEFAULT
// form takes absent members from a default-constructed Record; a new field has to be added to this
// list to be read or written.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Record, positions, name, count)

TEST(JsonRecords, MissingMembersKeepDefaultsAndUnknownOnesAreIgnored) {
  std::string error;
  std::optional<Record> r = engine::FromJson<Record>(R"({"positions":[1,2,3,4],"extra":{"a":1}})", &error);
  ASSERT_TRUE(r.has_value()) << error;
  EXPECT_EQ(r->positions, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(r->name, "unnamed");
  EXPECT_EQ(r->count, 7);

  r = engine::FromJson<Record>("\n{ }\n", &error);
  ASSERT_TRUE(r.has_value()) << error;
  EXPECT_TRUE(r->positions.empty());
}

TEST(JsonRecords, BadDocumentsGiveAnErrorNotACrash) {
  // The entries fail at different stages. Some have a wrong member type; 1e40 and -3e9 are valid
  // numbers that do not fit an int; others are not valid JSON. "[1,2,3]", "42" and "null" parse
  // but are not objects, and \xff is not valid UTF-8.
  const std::vector<std::string> documents = {
      R"({"positions":"not an array"})",
      R"({"positions":[1,"two"]})",
      R"({"count":"seven"})",
      R"({"count":1e40})",
      R"({"positions":[0,-3e9]})",
      R"({"name":null})",
      "not json",
      "",
      R"({"positions":[1,2)",
      "[1,2,3]",
      "42",
      "null",
      "{\"name\":\"\xff\"}",
      std::string(100000, '[') + std::string(100000, ']'),
      std::string("{\"count\":1}\0{\"count\":2}", 23),  // the parser alone stops at the NUL
  };
  for (const std::string& doc : documents) {
    std::string error;
    EXPECT_FALSE(engine::FromJson<Record>(doc, &error).has_value()) << doc.substr(0, 40);
    EXPECT_FALSE(error.empty()) << doc.substr(0, 40);
  }
}

TEST(JsonRecords, NestingIsLimitedBeforeAnyTreeIsBuilt) {
  std::string error;
  // The object counts as one level and the brackets supply the rest: nested(3) gives {"a":[[]]}.
  const auto nested = [](int depth) {
    return "{\"a\":" + std::string(static_cast<size_t>(depth - 1), '[') + std::string(static_cast<size_t>(depth - 1), ']') + "}";
  };
  EXPECT_TRUE(engine::CheckJsonText(nested(engine::kMaxJsonDepth), &error)) << error;
  EXPECT_FALSE(engine::CheckJsonText(nested(engine::kMaxJsonDepth + 1), &error));
  EXPECT_EQ(error, "nested deeper than 64 levels");
  // Four million levels could exhaust the stack in recursive code, so the same depth message here
  // shows that FromJson applies the limit too.
  EXPECT_FALSE(engine::FromJson<Record>(nested(4000000), &error).has_value());
  EXPECT_EQ(error, "nested deeper than 64 levels");
}

TEST(JsonRecords, PrettyOutputRoundTrips) {
  Record r{{0, 0, 2, 1, 1, 1, -1, -1}, "two cells", 2};
  std::string text = engine::ToJsonPretty(r);
  // Pins the two-space indent and one member per line, which a plain round trip would not notice.
  EXPECT_NE(text.find("\n  \"count\": 2"), std::string::npos) << text;
  std::optional<Record> back = engine::FromJson<Record>(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->positions, r.positions);
  EXPECT_EQ(back->name, r.name);
  EXPECT_EQ(back->count, r.count);

  // The JSON library's default dump throws on invalid UTF-8. ToJsonPretty must still return text
  // that keeps the readable part.
  Record invalid{{}, "bad \xff byte", 1};
  EXPECT_NE(engine::ToJsonPretty(invalid).find("bad "), std::string::npos);
}

// ---- folders ----

TEST(Paths, JoinInsertsOneSeparatorAndKeepsAbsolutePaths) {
  struct Case {
    std::string a, b, expected;
  };
  // An absolute second part replaces the first, and an empty part on either side adds no
  // separator.
  const Case cases[] = {
      {"/data", "a/b.json", "/data/a/b.json"},
      {"/data/", "a/b.json", "/data/a/b.json"},
      {"/data", "/etc/x", "/etc/x"},
      {"", "a", "a"},
      {"/data", "", "/data"},
      {"rel", "x", "rel/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(Paths::Join(c.a, c.b), c.expected) << c.a << " + " << c.b;
}

TEST(Paths, DataDirComesFromXdgHomeOrOverrideAndIsCreated) {
  TempDir dir;
  // The override is process-wide, so it is cleared first; otherwise it would hide the environment
  // variables tested below.
  Paths::SetDataDir("");
  {
    ScopedEnv xdg("XDG_DATA_HOME", dir.File("xdg").c_str());
    ScopedEnv home("HOME", dir.File("home").c_str());
    EXPECT_EQ(Paths::DataDir(), dir.File("xdg/hexodus"));
    EXPECT_TRUE(fs::is_directory(dir.File("xdg/hexodus")));
    EXPECT_EQ(Paths::PersistentDataPath(), dir.File("xdg/hexodus"));
  }
  // Unset, empty and relative values of XDG_DATA_HOME all fall back to .local/share under HOME.
  // The cast is needed because a bare nullptr and string literals would not deduce one element
  // type for the list.
  for (const char* xdgValue : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
    ScopedEnv xdg("XDG_DATA_HOME", xdgValue);
    ScopedEnv home("HOME", dir.File("home").c_str());
    EXPECT_EQ(Paths::DataDir(), dir.File("home/.local/share/hexodus")) << (xdgValue ? xdgValue : "(unset)");
    EXPECT_TRUE(fs::is_directory(dir.File("home/.local/share/hexodus")));
  }
  {
    // XDG_DATA_HOME is set to a usable folder here, so the result shows that the override beats
    // it.
    ScopedEnv xdg("XDG_DATA_HOME", dir.File("xdg").c_str());
    Paths::SetDataDir(dir.File("chosen"));
    EXPECT_EQ(Paths::DataDir(), dir.File("chosen"));
    EXPECT_TRUE(fs::is_directory(dir.File("chosen")));
    Paths::SetDataDir("");
  }
}

TEST(Paths, DataPathIsTheContentFolder) {
  TempDir dir;
  std::string previous = Resources::ContentRoot();
  Resources::SetContentRoot(dir.path());
  EXPECT_EQ(Paths::DataPath(), dir.path());
  EXPECT_TRUE(Resources::HasContent());
  Resources::SetContentRoot(dir.File("missing"));
  EXPECT_FALSE(Resources::HasContent());
  // No fixture restores the root in this test, so it is put back by hand.
  Resources::SetContentRoot(previous);
}

// ---- whole files ----

TEST(Files, AtomicWriteReplacesContentAndLeavesNoTemporaryFiles) {
  TempDir dir;
  std::string file = dir.File("temp.json");
  std::string error;
  ASSERT_TRUE(engine::WriteFileAtomic(file, "first, longer content", &error)) << error;
  EXPECT_EQ(Read(file), "first, longer content");
  fs::permissions(file, fs::perms(0600));
  // The new content is shorter than the first, so leftover bytes of the old file would show, and
  // the NUL inside shows that the length comes from the string, not from a terminator.
  ASSERT_TRUE(engine::WriteFileAtomic(file, std::string("sec\0nd", 6), &error)) << error;
  EXPECT_EQ(Read(file), std::string("sec\0nd", 6));
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600)) << "the mode of the replaced file is kept";
  ASSERT_TRUE(engine::WriteFileAtomic(file, "", &error)) << error;
  EXPECT_EQ(fs::file_size(file), 0u);

  // The listing must hold the target alone after three writes; a temporary file left in the folder
  // would appear as a second name.
  std::vector<std::string> names;
  for (auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"temp.json"});
}

TEST(Files, AtomicWriteIntoAMissingFolderFailsCleanly) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(engine::WriteFileAtomic(dir.File("no/such/folder/x.json"), "x", &error));
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // system's own wording free.
  EXPECT_EQ(error.rfind("cannot write: ", 0), 0u) << error;
  EXPECT_FALSE(fs::exists(dir.File("no")));
  EXPECT_FALSE(engine::WriteFileAtomic(dir.path(), "x", &error)) << "a folder is not replaced by a file";
  EXPECT_TRUE(fs::is_directory(dir.path()));
}

TEST(Files, AtomicWriteReplacesOnlyARegularFile) {
  TempDir dir;
  Write(dir.File("victim.txt"), "keep me");
  // Writing through the link would change victim.txt, and replacing the link would lose it; the
  // checks at the end rule out both.
  fs::create_symlink(dir.File("victim.txt"), dir.File("link.png"));
  // Opening a FIFO for writing normally blocks until a reader appears, so the file type has to be
  // found out before any such open.
  ASSERT_EQ(::mkfifo(dir.File("fifo.png").c_str(), 0644), 0);
  std::string error;
  for (const char* name : {"link.png", "fifo.png"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(engine::WriteFileAtomic(dir.File(name), "picture", &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  }
  EXPECT_TRUE(fs::is_symlink(dir.File("link.png")));
  EXPECT_TRUE(fs::is_fifo(dir.File("fifo.png")));
  EXPECT_EQ(Read(dir.File("victim.txt")), "keep me");
}

TEST(Files, ReadFileGivesContentOrAReason) {
  TempDir dir;
  Write(dir.File("a.txt"), std::string("bytes\0and more", 14));
  std::string error;
  EXPECT_EQ(engine::ReadFile(dir.File("a.txt"), &error).value_or("?"), std::string("bytes\0and more", 14));

  EXPECT_FALSE(engine::ReadFile(dir.File("missing.txt"), &error).has_value());
  EXPECT_EQ(error, "not found");
  EXPECT_FALSE(engine::ReadFile(dir.path(), &error).has_value());
  EXPECT_EQ(error.rfind("cannot read: ", 0), 0u) << error;
  // The optional third argument caps the size in bytes. The file has 14 bytes, NUL included, so a
  // cap of 13 refuses it rather than cutting it short.
  EXPECT_FALSE(engine::ReadFile(dir.File("a.txt"), &error, 13).has_value());
  EXPECT_EQ(error, "too large");
}

}  // namespace
