// SQLite on the desktop opens only regular files: a FIFO or a device in the place of a store
// or of one of its journals would block the reader for ever (a FIFO waits for a writer) or
// feed it nonsense. Every store of the game opens its database through this VFS.
#pragma once

namespace engine::sqlite_files {

// The name of a VFS over the default one that refuses to open a FIFO, a device or a socket
// (SQLITE_CANTOPEN, at once) and reports such a thing as absent when SQLite asks whether a
// journal exists. Registered on first use, never as the default.
const char* RegularFilesVfs();

}  // namespace engine::sqlite_files
