/*
 * Converts levels and layouts to and from JSON text whose "positions" member is one flat list of
 * integers, four per cell for a level and two for a layout. ParseLevel and ParseLayout both go
 * through ParsePositions, which runs the streaming reader, and then cut the list into cells; the
 * writers flatten the cells in the same order. Text reaches and leaves the disk through two
 * separate functions, one with a size limit and one that replaces a file in a single step.
 * Failures return false with a message, and results are handed over only on success.
 */
#include "levels/level_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include <nlohmann/json.hpp>

namespace levels {
namespace {

using nlohmann::json;

// Streams the document and keeps only the integers of the top-level "positions": no tree is
// built, so neither deep nesting nor big unrelated members cost anything.
class PositionsReader : public nlohmann::json_sax<json> {
 public:
  // As in all these handlers, returning false stops the parse at once, with error_ already set.
  bool null() override { return Scalar("null"); }
  bool boolean(bool) override { return Scalar("a boolean"); }
  // The parser sends negative integers here and the others to number_unsigned. Outside "positions"
  // the value is dropped, and the empty text passed to Scalar is not used.
  bool number_integer(number_integer_t v) override {
    if (!in_positions()) return Scalar("");
    return Item(v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(),
                static_cast<int64_t>(v));
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (!in_positions()) return Scalar("");
    bool fits = v <= static_cast<number_unsigned_t>(std::numeric_limits<int32_t>::max());
    // A value that does not fit is passed as 0, which Item never stores because it fails first.
    return Item(fits, fits ? static_cast<int64_t>(v) : 0);
  }
  bool number_float(number_float_t v, const string_t&) override {
    // Inside "positions" no float is accepted; only the message differs. 2.0 is reported for its
    // notation, 1e308 for its range and 2.5 as a fraction. Integers too long for 64 bits arrive
    // here too and fail on range.
    if (!in_positions()) return Scalar("");
    // 1e308 or 2.0 is a whole number written as a float: say what is wrong with it.
    if (std::isfinite(v) && std::trunc(v) == v)
      return Item(v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(), 0,
                  "written with a decimal point or an exponent");
    return Scalar("a fraction");
  }
  bool string(string_t&) override { return Scalar("a string"); }
  bool binary(binary_t&) override { return Scalar("binary data"); }

  bool start_object(std::size_t) override {
    if (in_positions()) return NotInteger("an object");
    if (depth_ == 1 && key_is_positions_) MarkNotArray();
    ++depth_;
    return true;
  }
  bool key(string_t& k) override {
    // Only keys of the outermost object count, so "positions" inside a nested object is ignored.
    // The flag holds until the next top-level key.
    if (depth_ == 1) key_is_positions_ = (k == "positions");
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    // The root must be an object; an array is refused before anything is read from it.
    if (depth_ == 0) return Fail("not a JSON object");
    if (in_positions()) return NotInteger("an array");
    ++depth_;
    // Depth 2 after the increment means a direct member of the root. If the key appears twice the
    // last one wins, so a second array clears the first one's values and any earlier not-an-array
    // mark.
    if (depth_ == 2 && key_is_positions_) {
      collecting_ = true;
      found_ = true;
      positions_not_array_ = false;
      values_.clear();
    }
    return true;
  }
  bool end_array() override {
    // Tested before depth_ drops. Nested arrays and objects are refused while collecting, so this
    // bracket can only be the one that closes "positions".
    if (collecting_ && depth_ == 2) collecting_ = false;
    --depth_;
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    if (error_.empty()) error_ = "not valid JSON (syntax error at byte " + std::to_string(position) + ")";
    return false;
  }

  // After a successful parse: whether a "positions" member was seen and what it was.
  bool found() const { return found_; }
  bool positions_not_array() const { return positions_not_array_; }
  const std::string& error() const { return error_; }
  std::vector<int>& values() { return values_; }

 private:
  // True only for direct items of the array being collected.
  bool in_positions() const { return collecting_ && depth_ == 2; }
  bool Fail(std::string text) {
    error_ = std::move(text);
    return false;
  }
  bool NotInteger(const char* what) {
    // Each accepted item has been stored, so the size is the zero-based index of the bad one: in
    // [4, 7, null] it is item 2.
    return Fail("\"positions\" item " + std::to_string(values_.size()) + " is " + what + ", not an integer");
  }
  // A scalar anywhere: the whole document, an item of "positions", a "positions" that is not
  // an array, or something unrelated.
  bool Scalar(const char* what) {
    if (depth_ == 0) return Fail("not a JSON object");
    if (in_positions()) return NotInteger(what);
    if (depth_ == 1 && key_is_positions_) MarkNotArray();
    return true;
  }
  void MarkNotArray() {
    // Also counts as found, so that the caller reports a wrong type instead of a missing member.
    found_ = true;
    positions_not_array_ = true;
    values_.clear();
  }
  bool Item(bool fits, int64_t v, const char* notInteger = nullptr) {
    // Range comes before notation, so a huge float is called out of range and not badly written.
    if (!fits) return Fail("\"positions\" item " + std::to_string(values_.size()) + " is outside the 32-bit range");
    if (notInteger) return Fail("\"positions\" item " + std::to_string(values_.size()) + " is " + notInteger + ", not an integer");
    values_.push_back(static_cast<int>(v));
    return true;
  }

  // Open objects and arrays: 0 outside the document, 1 inside the root object, 2 inside one of its
  // direct members.
  int depth_ = 0;
  bool key_is_positions_ = false;
  bool collecting_ = false;
  bool found_ = false;
  bool positions_not_array_ = false;
  std::string error_;
  std::vector<int> values_;
};

// Always returns false, so a caller can report and leave in one statement; a null error drops the
// message.
bool SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

std::string Pretty(const std::vector<int>& values) {
  json doc = json::object();
  doc["positions"] = values;
  return doc.dump(2) + "\n";
}

}  // namespace

// On failure *positions is left as it was. A null positions turns the call into a mere check.
bool ParsePositions(std::string_view text, std::vector<int>* positions, std::string* error) {
  if (text.size() > kMaxFileBytes)
    return SetError(error, "text is larger than " + std::to_string(kMaxFileBytes) + " bytes");
  // The parser takes a NUL byte for the end of the text and would ignore whatever follows.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
    return SetError(error, "not valid JSON (a NUL byte at byte " + std::to_string(nul) + ")");
  PositionsReader reader;
  bool ok = false;
  try {
    ok = json::sax_parse(text.data(), text.data() + text.size(), &reader);
  } catch (const std::exception& e) {  // not expected from a SAX parse; never let it out
    return SetError(error, std::string("not valid JSON (") + e.what() + ")");
  } catch (...) {
    return SetError(error, "not valid JSON");
  }
  if (!ok) return SetError(error, reader.error().empty() ? "not valid JSON" : reader.error());
  if (reader.positions_not_array()) return SetError(error, "\"positions\" is not an array");
  if (!reader.found()) return SetError(error, "no \"positions\" member");
  if (positions) *positions = std::move(reader.values());
  return true;
}

// Checks counts only, not lattice rules, colours or rotations. An empty list gives a level without
// cells, while ten values fail because 10 % 4 is 2.
bool LevelFromPositions(const std::vector<int>& positions, Level* level, std::string* error) {
  if (positions.size() % 4 != 0)
    return SetError(error, "\"positions\" holds " + std::to_string(positions.size()) +
                               " values, not a multiple of 4");
  // Checked before anything is reserved, so the limit also bounds the memory used.
  if (positions.size() / 4 > kMaxCells)
    return SetError(error, "holds " + std::to_string(positions.size() / 4) + " cells, more than the " +
                               std::to_string(kMaxCells) + " a level may have");
  Level out;
  out.cells.reserve(positions.size() / 4);
  for (size_t i = 0; i < positions.size(); i += 4)
    out.cells.push_back({positions[i], positions[i + 1], positions[i + 2], positions[i + 3]});
  if (level) *level = std::move(out);
  return true;
}

bool ParseLevel(std::string_view text, Level* level, std::string* error) {
  std::vector<int> positions;
  return ParsePositions(text, &positions, error) && LevelFromPositions(positions, level, error);
}

bool ParseLayout(std::string_view text, Layout* layout, std::string* error) {
  std::vector<int> positions;
  if (!ParsePositions(text, &positions, error)) return false;
  if (positions.size() % 2 != 0)
    return SetError(error, "\"positions\" holds " + std::to_string(positions.size()) + " values, not an even number");
  if (positions.size() / 2 > kMaxCells)
    return SetError(error, "holds " + std::to_string(positions.size() / 2) + " cells, more than the " +
                               std::to_string(kMaxCells) + " a layout may have");
  Layout out;
  out.cells.reserve(positions.size() / 2);
  for (size_t i = 0; i < positions.size(); i += 2) out.cells.push_back({positions[i], positions[i + 1]});
  if (layout) *layout = std::move(out);
  return true;
}

std::string WriteLevel(const Level& level) {
  std::vector<int> values;
  values.reserve(level.cells.size() * 4);
  for (const Cell& c : level.cells) {
    bool tile = c.HasTile();
    // A cell without a tile is written with both fields as kEmpty, whatever they held.
    values.insert(values.end(), {c.col, c.index, tile ? c.color : kEmpty, tile ? c.rotation : kEmpty});
  }
  return Pretty(values);
}

std::string WriteLayout(const Layout& layout) {
  std::vector<int> values;
  values.reserve(layout.cells.size() * 2);
  for (const Position& p : layout.cells) values.insert(values.end(), {p.col, p.index});
  return Pretty(values);
}

// Reads the whole file or fails; *text changes only on success. A file of exactly max_bytes is
// still accepted.
bool ReadTextFile(const std::string& path, std::string* text, std::string* error, size_t max_bytes) {
  // O_NONBLOCK: a FIFO in a file's place must be refused, not waited on for ever.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return SetError(error, "cannot open: " + std::string(std::strerror(errno)));
  struct stat st {};
  // Asks the open descriptor and not the path, so the answer is about the very file that will be
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return SetError(error, "not a regular file");
  }
  if (static_cast<uintmax_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return SetError(error, "file is larger than " + std::to_string(max_bytes) + " bytes");
  }
  // The flag was only needed for opening; the reads below should block as usual.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::string out;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return SetError(error, "cannot read: " + std::string(std::strerror(err)));
    }
    if (n == 0) break;
    // Checked again while reading: a file can grow after fstat, and some report a size of 0
    // although they have content.
    if (out.size() + static_cast<size_t>(n) > max_bytes) {
      ::close(fd);
      return SetError(error, "file is larger than " + std::to_string(max_bytes) + " bytes");
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (text) *text = std::move(out);
  return true;
}

// Writes a temporary file, syncs it and renames it over path, so readers see the old text or the
// new one, never half of it. Each failure up to and including the rename removes the temporary
// file and leaves path alone.
bool WriteTextFileAtomic(const std::string& path, std::string_view text, std::string* error) {
  // Only a regular file is ever replaced: renaming over a device, a pipe, a folder or a
  // symlink would swap the thing itself for a file (as root, /dev/null too).
  struct stat existing {};
  // lstat looks at a symlink itself, not its target. If it fails, as for a path that does not
  // exist yet, the write goes ahead.
  if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
    return SetError(error, "cannot write " + path + ": not a regular file");
  // A fresh temporary name made with O_EXCL: a file or symlink planted at a guessable name is
  // never opened through.
  std::string temp = path + ".tmp.XXXXXX";
  // mkstemp fills in the X's in place, so temp then holds the real name. It sits beside path
  // because rename cannot cross file systems.
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return SetError(error, "cannot create " + temp + ": " + std::strerror(errno));
  // mkstemp creates the file for its owner alone; fchmod sets the mode regardless of the umask.
  if (::fchmod(fd, 0644) != 0) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return SetError(error, "cannot create " + temp + ": " + why);
  }
  const char* p = text.data();
  size_t left = text.size();
  // write may take only part of the text, so the loop goes on from where it stopped. Empty text
  // skips it and gives an empty file.
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return SetError(error, "cannot write " + temp + ": " + why);
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  // Must come before the rename; otherwise a crash could leave the new name on a file whose data
  // never reached the disk.
  bool synced = ::fsync(fd) == 0;
  std::string why = synced ? "" : std::strerror(errno);
  // close can report a late write error too. It is called even if the sync failed, but the first
  // reason is kept.
  if (::close(fd) != 0 && synced) {
    synced = false;
    why = std::strerror(errno);
  }
  if (!synced) {
    ::unlink(temp.c_str());
    return SetError(error, "cannot sync " + temp + ": " + why);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    why = std::strerror(errno);
    ::unlink(temp.c_str());
    return SetError(error, "cannot rename " + temp + " to " + path + ": " + why);
  }
  // Make the rename itself durable.
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  // A bare file name has no parent path, so the current folder is opened. Failures from here on
  // are ignored: the new text is already in place.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace levels
