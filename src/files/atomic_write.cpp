#include "files/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace files {
namespace {

namespace fs = std::filesystem;

std::string SystemError(int err) { return std::generic_category().message(err); }

bool WriteAll(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteAtomic(const std::string& path, std::string_view bytes, std::string* error) {
  auto fail = [&](int err) {
    if (error) *error = "cannot write: " + SystemError(err);
    return false;
  };
  fs::path target(path);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  if (target.filename().empty()) return fail(EISDIR);

  // Only a regular file is ever replaced: renaming over a device, a pipe, a folder or a
  // symlink would swap the thing itself for a file (as root, /dev/null too).
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    if (error) *error = "cannot write: not a regular file";
    return false;
  }

  std::string tempLeaf = ".";
  tempLeaf += target.filename().string();
  tempLeaf += ".tmp-XXXXXX";
  std::string tempName = (folder / tempLeaf).string();
  int fd = ::mkstemp(tempName.data());
  if (fd < 0) return fail(errno);

  // Keep the mode of the file being replaced; a new file gets the usual rw-r--r--.
  struct stat st {};
  mode_t mode = ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  int err = 0;
  if (::fchmod(fd, mode) != 0 || !WriteAll(fd, bytes) || ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tempName.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tempName.c_str());
    return fail(err);
  }
  // The rename itself lives in the folder; without this a power cut may undo it.
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace files
