// The one way this project replaces a file: a temporary file in the same folder, fsync, rename,
// fsync of the folder, so a crash leaves either the old or the new content, never half of one.
// Only a regular file (or nothing) at the path is replaced; a device, pipe, folder or symlink
// there is refused. Std and POSIX only, below the engine (engine::WriteFileAtomic) and the
// PNG writer (picture/png.h), on every platform.
#pragma once

#include <string>
#include <string_view>

namespace files {

// The folder must exist. Error: "cannot write: <system error>" or "cannot write: not a
// regular file".
bool WriteAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr);

}  // namespace files
