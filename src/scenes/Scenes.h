// Every scene of the game, registered in build order (the first one starts the game).
#pragma once

inline constexpr const char* kGameSceneName = "Game";

// Registers every scene; a new scene is one line in Scenes.cpp.
void RegisterScenes();
