// The engine's start: the services that take a turn in every frame join the loop here, so the
// loop itself (frame_loop.cpp) depends on none of them.
#include "engine/core.h"
#include "engine/due.h"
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
  // What a sleeping loop must know of them (engine/due.h).
  Due::AddSource({"the world (a start, a destroy or a scene load)",
                  [] { return World::Get().HasWorkForNextFrame(); }, nullptr});
  // Kept-back writes are tried again a few times a second while the board is still.
  Due::AddSource({"the store's kept-back writes", nullptr, [] {
                    return KeyValueStore::Get().pendingWrites() > 0 ? Time::time + 0.25 : Due::Never;
                  }});
}

}  // namespace engine
