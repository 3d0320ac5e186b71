// The "Game" scene: the level controller, the board, the camera rig, the background, the
// screen canvas with the play area, the tutorial hand, the screens and the screen fitter.
// Also the puzzle's templates and the catalogue object, which other scenes reuse.
#pragma once

#include <vector>

#include "engine/core.h"
#include "engine/render.h"

class GridCell;
class Hexagon;

namespace game_look {
// Tile colours by colour index (the level editor writes 0 to 4); each arrow is a deep tone of
// its tile's colour.
std::vector<engine::MaterialRef> TileMaterials();
// Background tints, one per four levels.
std::vector<engine::Color> BackgroundTints();
// The board camera: pitch in degrees, distance from the board centre, orthographic size.
inline constexpr float CameraPitch = 60.0f;
inline constexpr float CameraDistance = 30.0f;
inline constexpr float CameraSize = 15.5f;
}  // namespace game_look

// A board cell: a flat hexagonal plate, a collider that covers the cell but stays clear of
// the neighbours' centres 2 units away (the tiles' probes find it), and on the tap layer
// colliders in the shape of a tile's body (the tap ray finds those).
engine::Prefab<GridCell> GridCellTemplate();
// A tile: a hexagonal body with an arrow along +z, without a collider.
engine::Prefab<Hexagon> HexagonTemplate();

// The persistent level catalogue with its tile materials.
engine::GameObject* BuildGlobalData(engine::Scene& scene);

void BuildGameScene(engine::Scene& scene);
void RegisterGameScene();
