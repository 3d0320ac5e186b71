/*
 * Finds and remembers the content and data folders, reads text resources and whole files under a
 * size cap, and screens JSON before it becomes records. The folder choices sit in one
 * mutex-guarded state: a content root has to be set before LoadText can find anything, while the
 * data folder falls back to the environment on its own. LoadText checks the path as text, then the
 * resolved file, and passes it to ReadFile, which opens it through OpenRegularFile. Refusals
 * travel back as short reason strings that callers compare or show, so their wording matters.
 */
#include "engine/resources.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "engine/log.h"
#include "files/atomic_write.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// The mutex guards both strings. An empty string means not set: no content root, or the default
// data folder.
struct FolderState {
  std::mutex mutex;
  std::string contentRoot;
  std::string dataDirOverride;
};

// Allocated once and never deleted, so code that runs during static destruction can still use it.
FolderState& Folders() {
  static FolderState* state = new FolderState();
  return *state;
}

std::string SystemError(int err) { return std::generic_category().message(err); }

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

// Resolves links and ".." as far as the path exists, so a later change of working directory does
// not alter what a stored folder means. If that reports an error, the path comes back as given.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  fs::path abs = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? path : abs.string();
}

// Compares whole path components, not characters: /a/Resources2 is not inside /a/Resources, though
// the string begins the same. Both paths must be canonical first, since a ".." or a link would be
// taken at face value. A folder counts as inside itself.
bool IsInside(const fs::path& folder, const fs::path& target) {
  auto [f, t] = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
  return f == folder.end();
}

// Lexical check before touching the disk: relative, no "..", no NUL that would cut the name.
bool StaysInside(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  fs::path p(path);
  if (p.is_absolute() || p.has_root_directory() || p.has_root_name()) return false;
  // Only a component that is exactly ".." is refused, so "a..b" passes, while "a/../b" fails even
  // though it would end up inside.
  for (const fs::path& part : p)
    if (part == "..") return false;
  return true;
}

}  // namespace

// ---- content folder ----

std::optional<std::string> Resources::LocateContentRoot(const ContentSearch& search, std::string* error) {
  auto fail = [&](std::string text) -> std::optional<std::string> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  if (!search.option.empty()) {
    if (IsFolder(search.option)) return Absolute(search.option);
    return fail("The content folder given by --content does not exist: " + search.option);
  }
  if (!search.env.empty()) {
    if (IsFolder(search.env)) return Absolute(search.env);
    return fail("The content folder given by HEXODUS_CONTENT does not exist: " + search.env);
  }
  // Collects the candidates looked at, separated by commas, for the final error message.
  std::string tried;
  auto consider = [&](const std::string& candidate) {
    if (candidate.empty()) return false;
    tried += (tried.empty() ? "" : ", ") + candidate;
    return IsFolder(candidate);
  };
  if (!search.exeDir.empty()) {
    for (const char* relative : {"../../content", "content", "../share/hexodus/content"}) {
      std::string candidate = Paths::Join(search.exeDir, relative);
      if (consider(candidate)) return Absolute(candidate);
    }
  }
  if (consider(search.sourceDir)) return Absolute(search.sourceDir);
  return fail("No content folder found (tried: " + (tried.empty() ? std::string("nothing") : tried) +
              "); pass --content DIR");
}

ContentSearch Resources::DefaultSearch(const std::string& contentOption) {
  ContentSearch search;
  search.option = contentOption;
  if (const char* env = std::getenv("HEXODUS_CONTENT")) search.env = env;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, exeDir stays empty and the places next to the executable are
  // skipped.
  if (!ec) search.exeDir = exe.parent_path().string();
#ifdef HEXODUS_SOURCE_CONTENT
  search.sourceDir = HEXODUS_SOURCE_CONTENT;
#endif
  return search;
}

// On failure the content root set earlier, if any, stays in place.
bool Resources::InitContentRoot(const std::string& contentOption, std::string* error) {
  std::optional<std::string> root = LocateContentRoot(DefaultSearch(contentOption), error);
  if (!root) return false;
  SetContentRoot(*root);
  return true;
}

void Resources::SetContentRoot(const std::string& path) {
  // Resolved before the lock is taken, so no disk access happens while other threads wait for the
  // folders.
  std::string abs = path.empty() ? std::string() : Absolute(path);
  FolderState& s = Folders();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.contentRoot = abs;
}

std::string Resources::ContentRoot() {
  FolderState& s = Folders();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.contentRoot;
}

bool Resources::HasContent() { return IsFolder(ContentRoot()); }

std::optional<std::string> Resources::LoadText(const std::string& path, std::string* reason) {
  // A caller that asks for the reason writes the one error line itself (naming what it
  // wanted the file for); otherwise the refusal is logged here.
  auto refuse = [&](const std::string& why, const std::string& detail) -> std::optional<std::string> {
    if (reason) *reason = why;
    else Log::ErrorFormat("Refused to load the resource \"{0}\": {1}", path, detail.empty() ? why : detail);
    return std::nullopt;
  };
  auto missing = [&]() -> std::optional<std::string> {
    if (reason) *reason = "not found";
    return std::nullopt;
  };

  if (path.empty()) return missing();
  if (!StaysInside(path)) return refuse("outside the content folder", "");
  std::string root = ContentRoot();
  if (root.empty()) return missing();

  std::error_code ec;
  // The base is made canonical too, so that Resources may itself be reached through a link and
  // still compare equal to the start of the resolved candidate below.
  fs::path base = fs::canonical(fs::path(root) / "Resources", ec);
  if (ec) return missing();

  // The extension is appended to whatever was asked for: "Levels/12.json" is tried as
  // "Levels/12.json.json" and "Levels/12.json.txt" before the exact name matches.
  for (const char* ext : {".json", ".txt", ""}) {
    fs::path candidate = base / (path + ext);
    if (!fs::exists(candidate, ec)) continue;  // also a dangling link: nothing to read
    fs::path real = fs::canonical(candidate, ec);
    if (ec) continue;
    // The text check cannot see links, so the resolved target is tested here. A link to another
    // file within Resources passes; one that leads out ends the search instead of moving on to the
    // next extension.
    if (!IsInside(base, real)) return refuse("outside the content folder", "outside the content folder (" + real.string() + ")");
    if (fs::is_directory(real, ec)) continue;  // a folder of resources, not one
    if (!fs::is_regular_file(real, ec))  // a FIFO would block the reader for ever
      return refuse("not a regular file", "not a regular file (" + real.string() + ")");
    std::uintmax_t size = fs::file_size(real, ec);
    // Checked here so that the log can name the actual size. If the size cannot be read, the test
    // is skipped and ReadFile applies the same limit itself.
    if (!ec && size > kMaxTextBytes)
      return refuse("too large", "too large (" + std::to_string(size) + " bytes, the limit is " +
                                     std::to_string(kMaxTextBytes) + ")");
    std::string error;
    std::optional<std::string> text = ReadFile(real.string(), &error, kMaxTextBytes);
    if (text) return text;
    if (error == "not found") return missing();  // removed since the check
    return refuse(error, "");
  }
  return missing();
}

// ---- folders ----

std::string Paths::DataDir() {
  // The lock covers only the copy of the override; the environment and the disk are consulted
  // after it is released. Without an override the folder is worked out anew on each call.
  std::string dir;
  {
    FolderState& s = Folders();
    std::lock_guard<std::mutex> lock(s.mutex);
    dir = s.dataDirOverride;
  }
  if (dir.empty()) {
    // XDG says a relative value is to be ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute()) {
      dir = Join(xdg, "hexodus");
    } else {
      // An unset or empty HOME falls back to the user's entry in the password database, and then
      // to the system's temporary folder.
      std::string homeDir = home && *home ? home : "";
      if (homeDir.empty())
        if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) homeDir = pw->pw_dir;
      if (homeDir.empty()) homeDir = fs::temp_directory_path().string();
      dir = Join(homeDir, ".local/share/hexodus");
    }
  }
  std::error_code ec;
  // A failure to create the folder is only logged. The path is returned all the same, so callers
  // must handle errors from their own file access.
  if (!fs::is_directory(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) Log::ErrorFormat("Cannot create the data folder {0}: {1}", dir, ec.message());
  }
  return dir;
}

// Neither creates nor locks the folder. A lock taken earlier stays on the old folder until
// LockDataDir is called again.
void Paths::SetDataDir(const std::string& dir) {
  std::string abs = dir.empty() ? std::string() : Absolute(dir);
  FolderState& s = Folders();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.dataDirOverride = abs;
}

bool Paths::LockDataDir(bool* otherHolder, std::string* error) {
  if (otherHolder) *otherHolder = false;
  const std::string dir = DataDir();
  // Held for the life of the process; a second launch in one process keeps the same lock.
  static std::mutex mutex;
  static int lockedFd = -1;
  static std::string lockedDir;
  std::lock_guard<std::mutex> lock(mutex);
  // This test must come before the open: flock belongs to the open file description, so a second
  // descriptor for the same folder would conflict with this process's own lock and look like
  // another holder.
  if (lockedFd >= 0 && lockedDir == dir) return true;
  // The folder itself is locked, not a file in it: that works in a read-only folder too.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = "cannot open the data folder " + dir + ": " + SystemError(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      if (otherHolder) *otherHolder = true;
      if (error) *error = "the data folder " + dir + " is in use by another process";
    } else if (error) {
      *error = "cannot lock the data folder " + dir + ": " + SystemError(err);
    }
    return false;
  }
  // Closed only after the new lock is held, so a failure above leaves the previous folder locked.
  if (lockedFd >= 0) ::close(lockedFd);  // the folder changed: let the old one go
  lockedFd = fd;
  lockedDir = dir;
  return true;
}

std::string Paths::PersistentDataPath() { return DataDir(); }

std::string Paths::DataPath() { return Resources::ContentRoot(); }

// Purely textual: "a/" and "b" give "a/b", an empty side adds no separator, and ".." is left
// unresolved.
std::string Paths::Join(const std::string& a, const std::string& b) {
  if (!b.empty() && b.front() == '/') return b;
  if (a.empty()) return b;
  if (b.empty()) return a;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

// ---- JSON ----

namespace {

// Counts nesting while the parser streams; stops it at the first level too deep, before any
// tree (which costs tens of bytes a level) is built.
class DepthLimit : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit DepthLimit(size_t maxDepth) : maxDepth_(maxDepth) {}
  // Returning true tells the parser to go on. Plain values do not affect the depth, so these
  // callbacks ignore their arguments.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool key(string_t&) override { return true; }
  bool start_object(std::size_t) override { return Enter(); }
  bool end_object() override { return Leave(); }
  bool start_array(std::size_t) override { return Enter(); }
  bool end_array() override { return Leave(); }
  // Keeps the parser's own message for CheckJsonText to report; returning false ends the parse.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
    problem_ = e.what();
    return false;
  }
  const std::string& problem() const { return problem_; }

 private:
  // With a limit of 2, "[[1]]" reaches depth 2 and passes, while "[[[1]]]" stops at the third
  // bracket. Objects and arrays count alike.
  bool Enter() {
    if (++depth_ <= maxDepth_) return true;
    problem_ = "nested deeper than " + std::to_string(maxDepth_) + " levels";
    return false;
  }
  bool Leave() {
    --depth_;
    return true;
  }
  size_t maxDepth_;
  size_t depth_ = 0;
  std::string problem_;
};

}  // namespace

bool CheckJsonText(std::string_view text, std::string* error, size_t maxDepth) {
  // The parser takes a NUL byte for the end of the text and would ignore whatever follows.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    if (error) *error = "a NUL byte at byte " + std::to_string(nul);
    return false;
  }
  DepthLimit limit(maxDepth);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &limit);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  // A depth refusal and a syntax error both arrive as false; problem() tells which it was.
  if (!ok && error) *error = limit.problem().empty() ? "not valid JSON" : limit.problem();
  return ok;
}

// Looks only at numbers the parser stored as floating point, so a plain integer literal is not
// examined here. The description pointer must not be null, since it is written without a check.
bool detail::FindNumberOutsideIntRange(const nlohmann::json& json, std::string* description) {
  // Iterative: documents may nest deeper than the stack would like.
  std::vector<const nlohmann::json*> pending{&json};
  while (!pending.empty()) {
    // Taking from the back visits the last child first, so with several bad numbers the one
    // reported need not be the first in the text.
    const nlohmann::json* node = pending.back();
    pending.pop_back();
    if (node->is_structured()) {
      for (const nlohmann::json& child : *node) pending.push_back(&child);
    } else if (node->is_number_float()) {
      double v = node->get_ref<const nlohmann::json::number_float_t&>();
      // The bounds are open and lie one beyond the int range because conversion drops the
      // fraction: 2147483647.5 becomes 2147483647 and passes, while 2147483648.0 is refused.
      // Written as a negation, the test would also catch NaN, which fails every comparison.
      if (!(v > -2147483649.0 && v < 2147483648.0)) {
        *description = node->dump();
        return true;
      }
    }
  }
  return false;
}

// ---- whole files ----

int OpenRegularFile(const std::string& path, std::string* error) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (error) *error = errno == ENOENT ? "not found" : "cannot read: " + SystemError(errno);
    return -1;
  }
  struct stat st {};
  // Asks about the open descriptor rather than the path, so the type checked belongs to the very
  // file that will be read.
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    if (error) *error = "cannot read: " + SystemError(err);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // Opening a folder read-only succeeds, so the error a read would give is put together by hand.
    if (error) *error = S_ISDIR(st.st_mode) ? "cannot read: " + SystemError(EISDIR) : "not a regular file";
    return -1;
  }
  // Regular files never block; clear the flag so reads behave as usual.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool CheckRegularFile(const std::string& path, std::string* error) {
  const int fd = OpenRegularFile(path, error);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Past the open, each return closes the descriptor itself, and a new early return must do the
// same.
std::optional<std::string> ReadFile(const std::string& path, std::string* error, std::uintmax_t maxBytes) {
  auto fail = [&](std::string text) -> std::optional<std::string> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  std::string why;
  int fd = OpenRegularFile(path, &why);
  if (fd < 0) return fail(why);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail("cannot read: " + SystemError(err));
  }
  // Refuses an oversized file before memory is reserved for it. A file of exactly maxBytes is
  // accepted.
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return fail("too large");
  }
  std::string content;
  // Only a hint from the size at this moment; a file that grows or shrinks meanwhile is still read
  // to its actual end.
  content.reserve(static_cast<size_t>(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so it is simply tried again.
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail("cannot read: " + SystemError(err));
    }
    if (n == 0) break;
    // The size may have grown since fstat (or it is a pipe): the cap holds anyway.
    if (content.size() + static_cast<size_t>(n) > maxBytes) {
      ::close(fd);
      return fail("too large");
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  // An empty file yields an empty string, which differs from the nullopt of a failure.
  return content;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error) {
  return files::WriteAtomic(path, bytes, error);
}

}  // namespace engine
