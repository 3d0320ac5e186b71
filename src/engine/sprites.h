// The named pictures of the sprite set, drawn by code so the game ships no image files. Each is
// white or light grey (the renderer multiplies it by the element's colour), with soft edges.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace engine {

struct SpriteImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // top row first
};

// Draws the named picture; false (and `out` empty) for a name the set does not have.
bool MakeSprite(std::string_view name, SpriteImage& out);

// Draws every picture on a worker thread, so the window can start meanwhile; MakeSprite then
// hands out the prepared ones (waiting for the worker if it is still busy).
void PrepareSprites();

// Every name MakeSprite knows.
const std::vector<std::string_view>& SpriteNames();

}  // namespace engine
