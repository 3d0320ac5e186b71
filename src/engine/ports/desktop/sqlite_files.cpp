#include "engine/ports/desktop/sqlite_files.h"

#include <sys/stat.h>

#include <mutex>

#include <sqlite3.h>

namespace engine::sqlite_files {
namespace {

sqlite3_vfs g_vfs;

// The default VFS of the moment (a test may put one of its own in front of the system's).
sqlite3_vfs* Real() { return sqlite3_vfs_find(nullptr); }

// Present and neither a regular file nor a folder.
bool IsSpecial(const char* path) {
  struct stat st {};
  return path && ::stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  if (IsSpecial(name)) {
    file->pMethods = nullptr;  // nothing to close
    return SQLITE_CANTOPEN;
  }
  return Real()->xOpen(Real(), name, file, flags, outFlags);
}

// A FIFO named like a journal is no journal: SQLite would open it to see whether it is hot.
int Access(sqlite3_vfs*, const char* name, int flags, int* result) {
  if (IsSpecial(name)) {
    *result = 0;
    return SQLITE_OK;
  }
  return Real()->xAccess(Real(), name, flags, result);
}

int Delete(sqlite3_vfs*, const char* name, int syncDir) { return Real()->xDelete(Real(), name, syncDir);
}

}  // namespace

const char* RegularFilesVfs() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_initialize();
    // The system's own: a stand-in put in front of it later keeps its file size.
    g_vfs = *Real();
    g_vfs.zName = "hexodus-regular-files";
    g_vfs.pNext = nullptr;
    g_vfs.xOpen = &Open;
    g_vfs.xAccess = &Access;
    g_vfs.xDelete = &Delete;
    sqlite3_vfs_register(&g_vfs, 0);
  });
  return g_vfs.zName;
}

}  // namespace engine::sqlite_files
