#include "engine/input.h"

#include "engine/core.h"
#include "engine/ui.h"

namespace engine {
namespace {
glm::vec2 g_pointer{0.0f};
bool g_held = false;
unsigned long g_ups = 0;
constexpr int kKeyCount = 1;
bool g_keysFed[kKeyCount] = {};
bool g_keysDown[kKeyCount] = {};
bool g_keysTaken[kKeyCount] = {};
int Slot(Key key) { return static_cast<int>(key); }
}  // namespace

glm::vec2 Input::mousePosition() { return g_pointer; }
// A pointer that only moves changes nothing drawn (nothing shows a hover); what a component
// moves after it is caught like any other change.
void Input::SetMousePosition(glm::vec2 p) { g_pointer = p; }
bool Input::pointerHeld() { return g_held; }

void Input::SimulatePointerDown(glm::vec2 screen) {
  g_pointer = screen;
  g_held = true;
  DrawMark::Raise();  // a press or a lift may change what shows (a pressed button's tint)
  EventSystem::PointerDown(screen);
}

void Input::SimulatePointerUp(glm::vec2 screen) {
  g_pointer = screen;
  g_held = false;
  DrawMark::Raise();
  ++g_ups;
  EventSystem::PointerUp(screen);
}

void Input::SimulateTap(glm::vec2 screen) {
  SimulatePointerDown(screen);
  SimulatePointerUp(screen);
}

void Input::SimulatePointerMove(glm::vec2 screen) {
  g_pointer = screen;
  if (g_held) EventSystem::PointerMove(screen);
}

void Input::SimulateKeyDown(const KeyPress& key) { EventSystem::KeyDown(key); }

unsigned long Input::pointerUpCount() { return g_ups; }

void Input::FeedKeyDown(Key key) { g_keysFed[Slot(key)] = true; }
bool Input::GetKeyDown(Key key) { return g_keysDown[Slot(key)]; }
void Input::TakeKey(Key key) { g_keysTaken[Slot(key)] = g_keysDown[Slot(key)]; }
bool Input::KeyTaken(Key key) { return g_keysTaken[Slot(key)]; }

void Input::BeginFrame() {
  for (int i = 0; i < kKeyCount; ++i) {
    g_keysDown[i] = g_keysFed[i];
    g_keysFed[i] = false;
    g_keysTaken[i] = false;
  }
}

glm::vec2 Input::WindowToScreen(glm::vec2 w, glm::ivec2 win, glm::ivec2 drawable) {
  const float sx = win.x > 0 ? static_cast<float>(drawable.x) / static_cast<float>(win.x) : 1.0f;
  const float sy = win.y > 0 ? static_cast<float>(drawable.y) / static_cast<float>(win.y) : 1.0f;
  // SDL reports the pixel a pointer is over; its centre is half a unit further in.
  return {(w.x + 0.5f) * sx, static_cast<float>(drawable.y) - (w.y + 0.5f) * sy};
}

glm::vec2 Input::TouchToScreen(glm::vec2 n, glm::ivec2 drawable) {
  return {n.x * static_cast<float>(drawable.x), (1.0f - n.y) * static_cast<float>(drawable.y)};
}

}  // namespace engine
