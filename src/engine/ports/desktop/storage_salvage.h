// The desktop store's file recovery: a store file that is not a database, fails the integrity
// check or has a table of the wrong shape is replaced by a new one holding every row that can
// still be read from it, and the damaged file is kept beside it for a person to look at.
//
// The repair is crash-safe. The new store is built and synced under `<file>.salvage-new`,
// then renamed to `<file>.salvage`: from that moment the repair is decided, and a later
// Finish (every open calls it) completes it if it was cut short. Only then is the damaged file
// (with its -wal and -shm) moved aside to `<file>.corrupt-<timestamp>` and the new store
// renamed into its place. A crash before the decision leaves the damaged file where it was,
// so the next open repairs it again.
#pragma once

#include <string>

namespace engine::salvage {

// Repairs `file`, unusable for `reason`; logs one line saying what was done. False when no
// new store could be made (the file is then left as it was).
bool Repair(const std::string& file, const std::string& reason);
// Completes a repair of `file` cut short after its decision, and removes a half-built new
// store left by one cut short before. Cheap when there is neither.
void Finish(const std::string& file);

// The points of a repair, in order, for tests that stop the process at each.
enum class Step { RowsRead, Built, Decided, MovedAside, Replaced };
using StepHook = void (*)(Step);
void SetStepHookForTest(StepHook hook);

}  // namespace engine::salvage
