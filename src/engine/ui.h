// The UI toolkit: rectangles laid out on a canvas, pictures, text, buttons, a dropdown,
// opacity groups, and an event system that hands each pointer to the topmost target.
//
// Layout: a RectTransform sits beside its object's Transform. Its rectangle is placed in the
// parent's rectangle by anchors (fractions of the parent), a pivot (fraction of itself), a
// size delta and the anchored position. The anchored position IS the x/y of the transform's
// local position, so a tween of the local x moves an element anchored at its parent's centre
// exactly as setting its anchored x does. Local scale scales around the pivot.
// Canvas units: the canvas's rectangle is the screen divided by the canvas scaler's factor
// (the reference resolution always fits inside the screen).
// Drawing: canvases are drawn after the 3D cameras, elements in hierarchy order (later on
// top); a CanvasGroup multiplies the alpha of everything below it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core.h"
#include "engine/input.h"
#include "engine/render.h"

namespace engine {

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;  // bottom-left corner and size
  glm::vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  glm::vec2 size() const { return {width, height}; }
  bool Contains(glm::vec2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
};

class RectTransform : public Component {
 public:
  glm::vec2 anchorMin{0.5f, 0.5f};
  glm::vec2 anchorMax{0.5f, 0.5f};
  glm::vec2 pivot{0.5f, 0.5f};
  glm::vec2 sizeDelta{100.0f, 100.0f};

  glm::vec2 anchoredPosition() const;
  void set_anchoredPosition(const glm::vec2& p);
  // Stretches to fill the parent (anchors 0..1, size delta 0).
  void SetFill();

  // Rectangle in the parent's rectangle space (x, y of its bottom-left), before scale.
  Rect rect() const;
  // Rectangle in canvas units from the canvas's bottom-left corner, scale applied.
  Rect canvasRect() const;
  // The rectangle of the parent RectTransform, or of the canvas for a canvas root.
  Rect parentRect() const;
  RectTransform* parentRectTransform() const;
};

// Scales a canvas so the reference resolution fits in the screen.
class CanvasScaler : public Component {
 public:
  glm::vec2 referenceResolution{1080.0f, 1920.0f};
  // min(screen w / ref w, screen h / ref h): the reference area is always fully visible.
  float scaleFactor() const;
};

// The root of a UI tree; its own RectTransform covers the whole screen in canvas units.
class Canvas : public Component {
 public:
  int sortingOrder = 0;
  void OnEnable() override;
  void OnDisable() override;
  glm::vec2 size() const;  // canvas units
  float scaleFactor() const;
  // Screen pixels (origin bottom-left) to canvas units (origin bottom-left) and back.
  glm::vec2 ScreenToCanvas(glm::vec2 screen) const;
  glm::vec2 CanvasToScreen(glm::vec2 canvas) const;
  static std::vector<Canvas*> AllCanvases();  // active ones, ascending sorting order (stable)
};

// Multiplies the alpha of everything below it; when not interactable, nothing below takes input.
class CanvasGroup : public Component {
 public:
  float alpha = 1.0f;
  bool interactable = true;
  bool blocksRaycasts = true;
};

// Base of everything visible on a canvas.
class Graphic : public Component {
 public:
  Color color{1.0f};
  bool raycastTarget = true;  // takes pointer events (blocks what is under it)
  // Alpha after every CanvasGroup above it.
  float EffectiveAlpha() const;
  // Takes input: active, enabled, raycast target, no blocking or non-interactable group above.
  bool AcceptsPointer() const;
  // Catches the pointer so nothing under it gets it: active, enabled, raycast target and no
  // group above that lets rays through. Under a non-interactable group it catches but does
  // not act, so a tap on a disabled panel never falls through to the board behind it.
  bool CatchesPointer() const;
};

enum class ImageShape { Rect, RoundedRect, Circle, Sprite };

class Image : public Graphic {
 public:
  ImageShape shape = ImageShape::Rect;
  float cornerRadius = 24.0f;  // canvas units, for RoundedRect
  std::string sprite;          // a named picture of the sprite set (shape Sprite)
  float outline = 0.0f;        // outline width in canvas units (0: filled)
};

enum class TextAlign { Left, Center, Right };

class Text : public Graphic {
 public:
  std::string text;
  int fontSize = 48;  // canvas units (pixel height at the reference resolution)
  TextAlign alignment = TextAlign::Center;
  bool bold = true;
  Text() { raycastTarget = false; }
};

// A clickable element; needs a Graphic on its object (the hit area).
class Button : public Component {
 public:
  std::function<void()> onClick;
  bool interactable = true;
  Color normalColor{1.0f};
  Color pressedColor{0.8f, 0.8f, 0.8f, 1.0f};
  Color disabledColor{0.6f, 0.6f, 0.6f, 0.6f};
  bool pressed() const { return pressed_; }
  // Runs onClick when interactable; what the event system calls on a click.
  void Click();

 private:
  friend class EventSystem;
  bool pressed_ = false;
};

// A list of options; a click opens it, a click on an option selects it. Needs a Graphic on its
// object (the closed box). Closed, it shows the selected option's text and a down arrow;
// open, the option list lies over everything else, one row of the box's height per option,
// below the box (above it when there is no room below). While a list is open every press
// goes to it: a click on a row selects that option, a click anywhere else only closes it.
class Dropdown : public Component {
 public:
  std::vector<std::string> options;
  int value = 0;  // selected option index
  std::function<void(int)> onValueChanged;
  bool expanded = false;
  void SetValue(int v);  // calls onValueChanged when it changes

  Color textColor{0.2f, 0.2f, 0.25f, 1.0f};
  int fontSize = 40;  // canvas units
  Color listColor{1.0f, 1.0f, 1.0f, 1.0f};
  Color highlightColor{0.82f, 0.9f, 1.0f, 1.0f};  // the selected row

  void Show();  // opens the list (and closes any other open one)
  void Hide();
  // Rectangle of option row i of the open list, in canvas units of its canvas.
  Rect OptionCanvasRect(int i) const;
  // The option row under a canvas point, or -1.
  int OptionAt(glm::vec2 canvasPoint) const;
  // The dropdown whose list is open, or null.
  static Dropdown* Expanded();
  void Update() override;  // a list opened by setting `expanded` directly takes the pointer too
  void OnDisable() override;
};

// A full-screen (or any) area that reports a lifted pointer; the play area under the UI.
// It also reports a press on it and, while that press lasts, every move of the pointer (a
// drag), when those callbacks are set. The pointer position is in Input.
class PointerUpArea : public Graphic {
 public:
  std::function<void()> onPointerUp;
  std::function<void()> onPointerDown;
  std::function<void()> onPointerDrag;
  PointerUpArea() { color = Color(0.0f); }
};

// Hears every key press while it is active and enabled (desktop conveniences: shortcuts).
class KeyBinding : public Component {
 public:
  std::function<void(const KeyPress&)> onKeyDown;
  void OnEnable() override;
  void OnDisable() override;
};

// The canvas a UI element belongs to (the nearest Canvas on it or above it), or null.
Canvas* CanvasOf(const Component* element);

// Routes pointer events: the pointer position lives in Input (engine/input.h); the event
// system finds the topmost graphic under a press and a release and drives buttons,
// dropdowns and pointer-up areas. Key presses go to every listening KeyBinding.
class EventSystem {
 public:
  // Pointer in screen pixels, origin bottom-left.
  static void PointerDown(glm::vec2 screen);
  static void PointerUp(glm::vec2 screen);
  // A move of the pressed pointer: a drag for the area the press began on.
  static void PointerMove(glm::vec2 screen);
  static void KeyDown(const KeyPress& key);
  // Topmost graphic that catches the pointer at this screen point, or null.
  static Graphic* Pick(glm::vec2 screen);
};

}  // namespace engine
