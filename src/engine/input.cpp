#include "engine/input.h"

#include "engine/ui.h"

namespace engine {
namespace {
glm::vec2 g_pointer{0.0f};
bool g_held = false;
unsigned long g_ups = 0;
}  // namespace

glm::vec2 Input::mousePosition() { return g_pointer; }
void Input::SetMousePosition(glm::vec2 p) { g_pointer = p; }
bool Input::pointerHeld() { return g_held; }

void Input::SimulatePointerDown(glm::vec2 screen) {
  g_pointer = screen;
  g_held = true;
  EventSystem::PointerDown(screen);
}

void Input::SimulatePointerUp(glm::vec2 screen) {
  g_pointer = screen;
  g_held = false;
  ++g_ups;
  EventSystem::PointerUp(screen);
}

void Input::SimulateTap(glm::vec2 screen) {
  SimulatePointerDown(screen);
  SimulatePointerUp(screen);
}

unsigned long Input::pointerUpCount() { return g_ups; }

}  // namespace engine
