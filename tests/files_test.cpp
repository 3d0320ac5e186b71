// The file helpers: paths in the writeable folder, whole-file writes without a byte-order
// mark, and reads that turn a missing file into "" and decode other Unicode encodings.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Scripts/support/FileUtils.h"
#include "engine/log.h"
#include "engine/resources.h"

namespace {

// Gives each test its own empty folder as the data folder. Raw and PutRaw use plain streams, so a
// fault in FileUtils cannot hide itself by being made the same way on both sides.
class FilesTest : public testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "hexodus_files_XXXXXX").string();
    // mkdtemp overwrites the six X in place, so the pattern must be a writable string; afterwards
    // it holds the real folder name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    engine::Paths::SetDataDir(dir);
  }
  void TearDown() override {
    // The data folder is static state that outlives the fixture, so it is changed before the
    // folder is deleted.
    engine::Paths::SetDataDir("");
    std::filesystem::remove_all(dir);
  }
  static std::string Raw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void PutRaw(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before a
    // test reads them.
    std::ofstream(path, std::ios::binary) << bytes;
  }
};

TEST_F(FilesTest, WriteablePathJoinsRelativePathsAndKeepsAbsoluteOnes) {
  const std::string base = engine::Paths::PersistentDataPath();
  EXPECT_EQ(FileUtils::GetWriteablePath("a/b.json"), base + "/a/b.json");
  EXPECT_EQ(FileUtils::GetWriteablePath("/etc/hexodus.json"), "/etc/hexodus.json");
  // rfind with position 0 matches only at the start, which makes this a prefix test.
  EXPECT_EQ(FileUtils::GetWriteablePath("save.txt").rfind(dir, 0), 0u) << "inside the data folder";
}

TEST_F(FilesTest, AMissingFileReadsEmptyWithoutAnError) {
  engine::LogCapture log;
  EXPECT_EQ(FileUtils::ReadAllText(dir + "/nothing-here.txt"), "");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(FilesTest, TextRoundTripsAsUtf8WithoutAByteOrderMark) {
  const std::string path = FileUtils::GetWriteablePath("note.txt");
  const std::string text = "Hexagons \xE2\xAC\xA1 and stars \xE2\x98\x85\nline two";
  ASSERT_TRUE(FileUtils::WriteAllText(path, text));
  EXPECT_EQ(FileUtils::ReadAllText(path), text);
  EXPECT_EQ(Raw(path), text) << "exactly the text, no mark before it";
  // Shorter than the first text on purpose: without truncation the old tail would remain.
  ASSERT_TRUE(FileUtils::WriteAllText(path, "short"));
  EXPECT_EQ(FileUtils::ReadAllText(path), "short") << "the whole content is replaced";
}

TEST_F(FilesTest, BytesAreWrittenAsGiven) {
  const std::string path = FileUtils::GetWriteablePath("blob.bin");
  // The leading zero would end a C string at once, and 0xFF never occurs in UTF-8.
  const std::vector<uint8_t> bytes{0x00, 0xFF, 0x10, 0x00, 0x7F};
  ASSERT_TRUE(FileUtils::WriteAllBytes(path, bytes));
  const std::string raw = Raw(path);
  EXPECT_EQ(std::vector<uint8_t>(raw.begin(), raw.end()), bytes);
}

TEST_F(FilesTest, ReadingDecodesByItsByteOrderMark) {
  // "Aé★" in each encoding.
  const std::string utf8 = "A\xC3\xA9\xE2\x98\x85";
  struct Case {
    const char* name;
    // Lengths are given explicitly because zero bytes would cut the literals short: 8 is a 2-byte
    // mark plus three 2-byte units. The utf-32 le mark begins with the utf-16 le one, so a reader
    // must test the longer first.
    std::string bytes;
  } cases[] = {
      {"utf-8 with mark", std::string("\xEF\xBB\xBF") + utf8},
      {"utf-16 le", std::string("\xFF\xFE" "A\0\xE9\0\x05\x26", 8)},
      {"utf-16 be", std::string("\xFE\xFF" "\0A\0\xE9\x26\x05", 8)},
      {"utf-32 le", std::string("\xFF\xFE\0\0" "A\0\0\0\xE9\0\0\0\x05\x26\0\0", 16)},
      {"utf-32 be", std::string("\0\0\xFE\xFF" "\0\0\0A\0\0\0\xE9\0\0\x26\x05", 16)},
      {"no mark", utf8},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/enc.txt";
    PutRaw(path, c.bytes);
    EXPECT_EQ(FileUtils::ReadAllText(path), utf8) << c.name;
  }
}

TEST_F(FilesTest, UtfSixteenSurrogatePairsBecomeOneCharacter) {
  const std::string path = dir + "/emoji.txt";
  // Units D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  PutRaw(path, std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6));  // U+1F600
  EXPECT_EQ(FileUtils::ReadAllText(path), "\xF0\x9F\x98\x80");
}

TEST_F(FilesTest, AWriteIntoAMissingFolderFailsAndIsLogged) {
  engine::LogCapture log;
  EXPECT_FALSE(FileUtils::WriteAllText(dir + "/no/such/folder/x.txt", "x"));
  EXPECT_TRUE(log.ContainsPrefix("Write file error: "));
  // The failed write must not have created even the first missing parent.
  EXPECT_FALSE(std::filesystem::exists(dir + "/no"));
}

}  // namespace
