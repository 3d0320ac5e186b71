// The game's files: the content folder and its text resources, JSON records, the data
// folders, and whole-file reads and writes.
//
// Text resources are read only from inside `<content>/Resources`; a path that would leave it
// (absolute, "..", a symlink pointing out) is refused before anything is read. Records are
// read and written through nlohmann-json, their keys being the field names; a record type
// declares NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT so missing members keep defaults.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine {

// The places the content folder may be, in the order LocateContentRoot tries them. Empty
// entries are skipped.
struct ContentSearch {
  std::string option;     // --content DIR
  std::string env;        // $HEXODUS_CONTENT
  std::string exeDir;     // folder of the running executable
  std::string sourceDir;  // the source tree's content folder, compiled in
};

class Resources {
 public:
  static constexpr std::uintmax_t kMaxTextBytes = std::uintmax_t{4} << 20;

  // An explicit choice (--content, $HEXODUS_CONTENT) that is not a folder is an error rather
  // than a reason to look elsewhere: the player asked for that one. Then, next to the
  // executable: ../../content (a build tree's build/<preset>/), content, ../share/hexodus/content;
  // last the source tree's folder.
  static std::optional<std::string> LocateContentRoot(const ContentSearch& search, std::string* error);
  // The search of this process: the given --content value, the environment, /proc/self/exe
  // and the compiled-in source folder.
  static ContentSearch DefaultSearch(const std::string& contentOption);
  // Locates and sets the content root; false with a one-line error if there is none.
  static bool InitContentRoot(const std::string& contentOption, std::string* error);

  static void SetContentRoot(const std::string& path);
  static std::string ContentRoot();
  static bool HasContent();

  // "Levels/12" reads Resources/Levels/12.json, else Levels/12.txt, else the exact name
  // (Levels/total). On failure returns nullopt and sets `reason` to "not found", "too large",
  // "outside the content folder", "not a regular file" or "cannot read: <system error>". With `reason` given
  // nothing is logged: the caller writes the one error line, naming what the file was for.
  // Without it, every failure but a missing file logs an error line here.
  static std::optional<std::string> LoadText(const std::string& path, std::string* reason = nullptr);
};

class Paths {
 public:
  // The user's data folder: the override, else $XDG_DATA_HOME/hexodus, else
  // ~/.local/share/hexodus. Created on demand.
  static std::string DataDir();
  // The --data-dir option; empty goes back to the default.
  static void SetDataDir(const std::string& dir);
  // Where the game may write and keep files across launches: the data folder.
  static std::string PersistentDataPath();
  // The content folder, which the authoring tools write into.
  static std::string DataPath();
  // Takes the data folder for this process: an advisory lock on the folder itself, which the
  // system drops when the process ends however it ends. False when another process holds
  // it (`otherHolder` set) or it cannot be taken (`error` says why). Taking it again in the
  // same process for the same folder succeeds.
  static bool LockDataDir(bool* otherHolder, std::string* error);
  // `a` and `b` with one separator between them; an absolute `b` is returned unchanged.
  static std::string Join(const std::string& a, const std::string& b);
};

inline constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{64} << 20;

// Opens a file for reading without ever blocking: a FIFO, a device or a socket in its place
// is refused with "not a regular file", a folder with "cannot read: Is a directory".
// Returns the descriptor, or -1 with "not found", "not a regular file" or
// "cannot read: <system error>" in `error`.
int OpenRegularFile(const std::string& path, std::string* error = nullptr);
// The same check for a reader that opens the file itself (SDL's sound and font loaders).
bool CheckRegularFile(const std::string& path, std::string* error = nullptr);

// The whole file. Errors: "not found", "not a regular file", "too large",
// "cannot read: <system error>".
std::optional<std::string> ReadFile(const std::string& path, std::string* error = nullptr,
                                    std::uintmax_t maxBytes = kMaxFileBytes);
// Replaces the file's content in one step: a temporary file in the same folder, fsync, rename,
// fsync of the folder. A crash leaves either the old or the new content, never half of one.
// The folder must exist. Error: "cannot write: <system error>".
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// The deepest nesting any text of this game may have; its files and answers nest a few levels.
inline constexpr size_t kMaxJsonDepth = 64;

// Refuses, before any tree is built, JSON that holds a NUL byte (the parser would stop there
// and ignore the rest) or nests deeper than `maxDepth`, and JSON that does not parse. The
// reason goes to `error`. Never throws.
bool CheckJsonText(std::string_view text, std::string* error = nullptr, size_t maxDepth = kMaxJsonDepth);

namespace detail {
// nlohmann turns 1e40 into an int field by a cast whose result is undefined; the records of
// this game hold ints and strings, so such numbers are refused before conversion.
bool FindNumberOutsideIntRange(const nlohmann::json& json, std::string* description);
}  // namespace detail

// A record from a JSON object. Missing members keep the record's defaults; a member of the
// wrong type, a number with a fraction or exponent beyond the 32-bit range, text that is not
// JSON (see CheckJsonText) or JSON that is not an object gives nullopt and the parser's description in `error`.
// Never throws.
template <class T>
std::optional<T> FromJson(std::string_view text, std::string* error = nullptr) {
  if (!CheckJsonText(text, error)) return std::nullopt;
  try {
    nlohmann::json json = nlohmann::json::parse(text.begin(), text.end());
    if (!json.is_object()) {
      if (error) *error = std::string("expected a JSON object, found ") + json.type_name();
      return std::nullopt;
    }
    std::string outOfRange;
    if (detail::FindNumberOutsideIntRange(json, &outOfRange)) {
      if (error) *error = "number out of range: " + outOfRange;
      return std::nullopt;
    }
    return json.get<T>();
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

// The record as indented JSON (two spaces). Invalid UTF-8 in strings is replaced, not thrown.
template <class T>
std::string ToJsonPretty(const T& value) {
  nlohmann::json json = value;
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace engine
