// Pointer and key input. The window module feeds SDL events in; headless runs and tests set
// the pointer themselves (SimulatePointerUp) so the same game code handles both.
//
// Keys are the few the game asks about, named by what they mean rather than by the key cap:
// Back is Escape on a desktop, the phone's Back key and the browser's Escape. A key fed
// between two frames reads as down for the whole of the next frame (every Update sees it),
// then as up again.
#pragma once

#include <glm/glm.hpp>

namespace engine {

// One key press. `key` is the key's ASCII code where it has one (letters lowercase, digits,
// space, Enter 13, Escape 27, ...), and the keypad's digits count as digits; keys without a
// code are not reported.
struct KeyPress {
  int key = 0;
  bool ctrl = false;  // a Control key (or Command) is held
  bool shift = false;
  bool alt = false;
  bool repeat = false;  // sent again while the key is held down
};

// Keys the game polls by meaning rather than by code: Back is Escape on a desktop and the
// phone's (or browser's) Back key.
enum class Key { Back };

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
  // Moves the pointer; while it is pressed the event system hands the move on as a drag.
  static void SimulatePointerMove(glm::vec2 screen);
  // A key press through the event system, as the keyboard delivers it.
  static void SimulateKeyDown(const KeyPress& key);

  // Counts pointer-ups delivered since start (tests and benchmarks read it).
  static unsigned long pointerUpCount();

  // The window's feed (mouse and first finger): the same path as the simulated calls.
  static void FeedPointerDown(glm::vec2 screen) { SimulatePointerDown(screen); }
  static void FeedPointerUp(glm::vec2 screen) { SimulatePointerUp(screen); }
  static void FeedPointerMove(glm::vec2 screen) { SimulatePointerMove(screen); }
  static void FeedKeyDown(const KeyPress& key) { SimulateKeyDown(key); }

  // The window's (or a test's) feed of a key press.
  static void FeedKeyDown(Key key);
  // True during the frame that follows the key's press.
  static bool GetKeyDown(Key key);
  // The game answered this frame's press (a popup closed, say). A press nothing took is the
  // platform's to answer as it does elsewhere: a browser's Back then leaves the page.
  static void TakeKey(Key key);
  static bool KeyTaken(Key key);
  // Makes the keys fed since the last frame this frame's; the frame loop calls it first.
  static void BeginFrame();

  // A window point (origin top-left, window units) to drawable pixels with the origin at the
  // bottom left. Window units and pixels differ on high-DPI screens.
  static glm::vec2 WindowToScreen(glm::vec2 window, glm::ivec2 windowSize, glm::ivec2 drawableSize);
  // A touch point (0..1 of the window, origin top-left) to drawable pixels, origin bottom-left.
  static glm::vec2 TouchToScreen(glm::vec2 normalised, glm::ivec2 drawableSize);
};

}  // namespace engine
