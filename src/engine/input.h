// Pointer and key input. The window module feeds SDL events in; headless runs and tests set
// the pointer themselves (SimulatePointerUp) so the same game code handles both.
#pragma once

#include <glm/glm.hpp>

namespace engine {

class Input {
 public:
  // Current pointer position in screen pixels, origin bottom-left.
  static glm::vec2 mousePosition();
  static void SetMousePosition(glm::vec2 p);
  static bool pointerHeld();

  // Presses and lifts the pointer at a screen point through the event system, as a tap.
  static void SimulatePointerDown(glm::vec2 screen);
  static void SimulatePointerUp(glm::vec2 screen);
  static void SimulateTap(glm::vec2 screen);

  // Counts pointer-ups delivered since start (tests and benchmarks read it).
  static unsigned long pointerUpCount();
};

}  // namespace engine
