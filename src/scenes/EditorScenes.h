// The designers' scenes: the grid layout editor ("GridEditor") and the level editor
// ("LevelEditor"). The game never loads them; `./play --scene GridEditor` opens one.
#pragma once

#include "engine/core.h"

inline constexpr const char* kGridEditorSceneName = "GridEditor";
inline constexpr const char* kLevelEditorSceneName = "LevelEditor";

void BuildGridEditorScene(engine::Scene& scene);
void BuildLevelEditorScene(engine::Scene& scene);
void RegisterGridEditorScene();
void RegisterLevelEditorScene();
