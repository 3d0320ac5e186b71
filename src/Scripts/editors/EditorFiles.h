// What both editors do with files: open a layout or level given on the command line, and
// save under the designer's name without replacing a file unannounced.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "Scripts/puzzle/Common.h"

class EditorFiles {
 public:
  // Files to open, set by the launcher (--layout FILE, --level FILE); empty: none.
  static std::string openLayoutFile;
  static std::string openLevelFile;

  // Names a designer can give: 1 to 40 of a-z, 0-9, '-' and '_', so a name is always one
  // file inside its content folder.
  static constexpr size_t MaxNameLength = 40;
  static bool IsValidName(const std::string& name);
  // The file's name without folder and ".json", when that is a valid name; else "temp".
  static std::string NameOf(const std::string& path);

  // A layout file: its pairs, or nothing (with an error line) when it cannot be read.
  static std::optional<GridLayout> ReadLayout(const std::string& path);
  static std::optional<LevelData> ReadLevel(const std::string& path);

  // <data folder>/Resources/<folder>/<name>.json
  static std::string ContentPath(const std::string& folder, const std::string& name);

  // Whether a save may write `path` now. A file that exists and was not written by this run
  // is replaced only when the same path is asked for twice in a row: the first time the
  // return is false and `warning` says so, with `pending` remembering the path.
  static bool MayWrite(const std::string& path, std::string* pending, std::string* warning);
  // Remembers a file this run wrote: saving it again replaces it at once.
  static void Wrote(const std::string& path);
  // Forgets what this run opened and wrote (a new world in the tests).
  static void ClearRun();

 private:
  static std::set<std::string> written_;
};
