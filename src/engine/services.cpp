// The engine's start: the services that take a turn in every frame join the loop here, so the
// loop itself (frame_loop.cpp) depends on none of them.
#include "engine/frame_loop.h"
#include "engine/routine.h"
#include "engine/storage.h"
#include "engine/tween.h"

namespace engine {

void InitEngine() {
  InstallRoutineScheduler();
  InstallTweenScheduler();
  // Writes a lock or a read-only folder kept back go out once the file takes them.
  SetAfterTickHook([] { KeyValueStore::Get().RetryPending(); });
}

}  // namespace engine
