// The play and end screens of the "Game" scene, built under its screen canvas.
#pragma once

#include "engine/core.h"

class EndScreen;
class PlayScreen;
class StorageNotice;

PlayScreen* BuildPlayScreen(engine::Scene& scene, engine::Transform* canvas);
// Starts switched off; GameManager shows it at the end of a level.
EndScreen* BuildEndScreen(engine::Scene& scene, engine::Transform* canvas);
// The one line shown over both screens while the player's progress is not being kept.
StorageNotice* BuildStorageNotice(engine::Scene& scene, engine::Transform* canvas);
