/*
 * Works out where UI elements lie and sends pointer and key input to them. Rectangles come from
 * anchors, pivot and the parent's rectangle, recursively up to the canvas, whose size is the
 * screen divided by its scale factor. Enabled canvases and key bindings keep themselves in shared
 * lists. A pointer event is converted to each canvas's units and tested against its tree to find
 * the topmost graphic; the pressed element is remembered until release, since a click needs both
 * on the same one. An open dropdown comes before all of this and takes the whole press and
 * release.
 */
#include "engine/ui.h"

#include <algorithm>

#include "engine/screen.h"

namespace engine {

// ---------------------------------------------------------------- layout

glm::vec2 RectTransform::anchoredPosition() const {
  const glm::vec3 p = transform()->localPosition();
  return {p.x, p.y};
}

// The anchored position is the x and y of the local position, so z has to be carried over.
void RectTransform::set_anchoredPosition(const glm::vec2& p) {
  glm::vec3 l = transform()->localPosition();
  transform()->set_localPosition({p.x, p.y, l.z});
}

void RectTransform::SetFill() {
  anchorMin = {0, 0};
  anchorMax = {1, 1};
  sizeDelta = {0, 0};
  set_anchoredPosition({0, 0});
}

RectTransform* RectTransform::parentRectTransform() const {
  Transform* p = transform()->parent();
  return p ? p->gameObject()->GetComponent<RectTransform>() : nullptr;
}

// The parent's area in its own space, so it starts at 0,0 wherever the parent lies. Without a
// parent rectangle or a canvas it is empty.
Rect RectTransform::parentRect() const {
  if (RectTransform* p = parentRectTransform()) {
    const Rect r = p->rect();
    return {0, 0, r.width, r.height};
  }
  if (Canvas* c = GetComponent<Canvas>()) {
    const glm::vec2 s = c->size();
    return {0, 0, s.x, s.y};
  }
  return {0, 0, 0, 0};
}

// Gives the rectangle in the parent's space, before scaling. In an 800x600 parent with anchors and
// pivot at 0.5, sizeDelta 200x100 and position (10, 20), the pivot lands at (410, 320) and the
// result is (310, 270, 200, 100). A root canvas ignores its anchors and fills the screen.
Rect RectTransform::rect() const {
  if (!parentRectTransform()) {
    if (Canvas* c = GetComponent<Canvas>()) {
      const glm::vec2 s = c->size();
      return {0, 0, s.x, s.y};
    }
  }
  const Rect pr = parentRect();
  const glm::vec2 amin{pr.width * anchorMin.x, pr.height * anchorMin.y};
  const glm::vec2 amax{pr.width * anchorMax.x, pr.height * anchorMax.y};
  // sizeDelta is added to the span between the anchors: stretched over 800 with -40 gives 760,
  // while with equal anchors it is the size itself.
  const glm::vec2 size = (amax - amin) + sizeDelta;
  // The anchor reference point is where the pivot sits when the anchored position is 0.
  const glm::vec2 ref = amin + (amax - amin) * pivot;
  const glm::vec2 pivotPos = ref + anchoredPosition();
  return {pivotPos.x - size.x * pivot.x, pivotPos.y - size.y * pivot.y, size.x, size.y};
}

Rect RectTransform::canvasRect() const {
  Rect r = rect();
  const glm::vec3 s = transform()->localScale();
  // Scaling keeps the pivot in place: width 100 at x = 0 with pivot 0.5 and scale 2 becomes width
  // 200 at x = -50.
  const glm::vec2 pv{r.x + r.width * pivot.x, r.y + r.height * pivot.y};
  r.width *= s.x;
  r.height *= s.y;
  r.x = pv.x - r.width * pivot.x;
  r.y = pv.y - r.height * pivot.y;
  RectTransform* p = parentRectTransform();
  if (!p) return r;
  // Into the parent's space: its scale around its own origin, then its offset.
  const Rect pc = p->canvasRect();
  const Rect praw = p->rect();
  // The parent's scaled size over its unscaled size holds the scales of its ancestors and its own
  // together. A parent of zero size has no such ratio, so its own scale is used.
  const float sx = praw.width != 0 ? pc.width / praw.width : p->transform()->localScale().x;
  const float sy = praw.height != 0 ? pc.height / praw.height : p->transform()->localScale().y;
  return {pc.x + r.x * sx, pc.y + r.y * sy, r.width * sx, r.height * sy};
}

// The smaller ratio wins so that the whole reference area fits: 1920x1080 on a 1280x1024 screen
// gives 0.667, not 0.948, and a canvas of 1920x1536. The lower bound keeps Canvas::size from
// dividing by zero.
float CanvasScaler::scaleFactor() const {
  const float sx = static_cast<float>(Screen::width) / std::max(1.0f, referenceResolution.x);
  const float sy = static_cast<float>(Screen::height) / std::max(1.0f, referenceResolution.y);
  return std::max(1e-4f, std::min(sx, sy));
}

// ---------------------------------------------------------------- canvas

namespace {
std::vector<Canvas*>& Canvases() {
  static auto* v = new std::vector<Canvas*>();
  return *v;
}
}  // namespace

// The list holds plain pointers, so OnDisable has to take each one out again.
void Canvas::OnEnable() { Canvases().push_back(this); }
void Canvas::OnDisable() {
  auto& v = Canvases();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

float Canvas::scaleFactor() const {
  if (CanvasScaler* s = GetComponent<CanvasScaler>()) return s->scaleFactor();
  return 1.0f;
}

glm::vec2 Canvas::size() const {
  const float f = scaleFactor();
  return {static_cast<float>(Screen::width) / f, static_cast<float>(Screen::height) / f};
}

glm::vec2 Canvas::ScreenToCanvas(glm::vec2 s) const { return s / scaleFactor(); }
glm::vec2 Canvas::CanvasToScreen(glm::vec2 c) const { return c * scaleFactor(); }

std::vector<Canvas*> Canvas::AllCanvases() {
  std::vector<Canvas*> out;
  for (Canvas* c : Canvases())
    if (c->isActiveAndEnabled()) out.push_back(c);
  // The stable sort keeps canvases of equal order in the order they were enabled, so which one
  // lies on top does not change between calls.
  std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  return out;
}

// ---------------------------------------------------------------- graphics

float Graphic::EffectiveAlpha() const {
  // Alphas multiply up the hierarchy: a colour alpha of 0.8 inside two groups of 0.5 gives 0.2.
  // Disabled groups are left out.
  float a = color.a;
  for (Transform* t = transform(); t; t = t->parent())
    if (CanvasGroup* g = t->gameObject()->GetComponent<CanvasGroup>())
      if (g->enabled()) a *= g->alpha;
  return a;
}

// Whether the element may react to the pointer. Unlike CatchesPointer it also fails in a
// non-interactable group, so such an element still covers what lies beneath it but does nothing.
bool Graphic::AcceptsPointer() const {
  if (!raycastTarget || !isActiveAndEnabled()) return false;
  for (Transform* t = transform(); t; t = t->parent())
    if (CanvasGroup* g = t->gameObject()->GetComponent<CanvasGroup>())
      if (g->enabled() && (!g->interactable || !g->blocksRaycasts)) return false;
  return true;
}

bool Graphic::CatchesPointer() const {
  if (!raycastTarget || !isActiveAndEnabled()) return false;
  for (Transform* t = transform(); t; t = t->parent())
    if (CanvasGroup* g = t->gameObject()->GetComponent<CanvasGroup>())
      if (g->enabled() && !g->blocksRaycasts) return false;
  return true;
}

void Button::Click() {
  if (interactable && isActiveAndEnabled() && onClick) {
    auto f = onClick;  // the handler may replace onClick or destroy this button
    f();
  }
}

void Dropdown::SetValue(int v) {
  if (v < 0 || v >= static_cast<int>(options.size()) || v == value) return;
  // Stored before the handler runs, so the handler reads the new value. An index out of range or
  // unchanged never gets here.
  value = v;
  if (onValueChanged) onValueChanged(v);
}

namespace {
// The one open dropdown; Show closes another before taking this place.
Ref<Dropdown> g_expanded;
}  // namespace

// Also tidies up: a dropdown that was closed or disabled by other means is forgotten here.
Dropdown* Dropdown::Expanded() {
  Dropdown* d = g_expanded.get();
  if (d && (!d->expanded || !d->isActiveAndEnabled())) {
    d->expanded = false;
    g_expanded.reset();
    return nullptr;
  }
  return d;
}

void Dropdown::Show() {
  if (Dropdown* other = Expanded(); other && other != this) other->Hide();
  expanded = true;
  g_expanded = this;
}

void Dropdown::Hide() {
  expanded = false;
  if (g_expanded.get() == this) g_expanded.reset();
}

void Dropdown::OnDisable() { Hide(); }

void Dropdown::Update() {
  // Catches expanded being set directly instead of through Show, and makes this the open one.
  if (expanded && g_expanded.get() != this) Show();
}

Rect Dropdown::OptionCanvasRect(int i) const {
  RectTransform* rt = GetComponent<RectTransform>();
  if (!rt) return {};
  const Rect box = rt->canvasRect();
  const float h = box.height;
  const float n = static_cast<float>(options.size());
  const float fi = static_cast<float>(i);
  float canvasHeight = 0.0f;
  if (Canvas* c = CanvasOf(this)) canvasHeight = c->size().y;
  // Below the box unless the list would leave the canvas there and fits above.
  const bool above = box.y - n * h < 0.0f && box.y + box.height + n * h <= canvasHeight;
  // Option 0 is at the top either way. For a box at y = 100, height 30, with 4 options on a canvas
  // 600 high, the list would reach -20 below, so it goes above: option 0 at y = 220, option 3 at
  // 130.
  const float y = above ? box.y + box.height + (n - 1.0f - fi) * h : box.y - (fi + 1.0f) * h;
  return {box.x, y, box.width, h};
}

int Dropdown::OptionAt(glm::vec2 p) const {
  for (int i = 0; i < static_cast<int>(options.size()); ++i)
    if (OptionCanvasRect(i).Contains(p)) return i;
  return -1;
}

// Finds the nearest canvas, starting with the element itself; null in gives null out.
Canvas* CanvasOf(const Component* element) {
  for (Transform* t = element ? element->transform() : nullptr; t; t = t->parent())
    if (Canvas* c = t->gameObject()->GetComponent<Canvas>()) return c;
  return nullptr;
}

// ---------------------------------------------------------------- events

namespace {

// Depth-first in hierarchy order: later elements are drawn on top, so the last hit wins.
void CollectHits(Transform* t, const Canvas* canvas, glm::vec2 p, Graphic*& best) {
  GameObject* go = t->gameObject();
  if (!go->activeInHierarchy()) return;
  // A group that does not block raycasts removes its whole subtree from the search.
  if (CanvasGroup* g = go->GetComponent<CanvasGroup>())
    if (g->enabled() && !g->blocksRaycasts) return;
  if (Graphic* gr = go->GetComponent<Graphic>()) {
    RectTransform* rt = go->GetComponent<RectTransform>();
    if (rt && gr->CatchesPointer() && rt->canvasRect().Contains(p)) best = gr;
  }
  for (Transform* c : t->children()) CollectHits(c, canvas, p, best);
}

Graphic* g_pressed = nullptr;
// Held by Ref because the element may be destroyed between press and release.
Ref<Graphic> g_pressed_ref;

}  // namespace

Graphic* EventSystem::Pick(glm::vec2 screen) {
  Graphic* best = nullptr;
  for (Canvas* c : Canvas::AllCanvases()) {
    Graphic* hit = nullptr;
    // Canvases can differ in scale, so the point is converted for each.
    CollectHits(c->transform(), c, c->ScreenToCanvas(screen), hit);
    if (hit) best = hit;  // canvases later in sorting order lie on top
  }
  return best;
}

void EventSystem::PointerDown(glm::vec2 screen) {
  if (Dropdown::Expanded()) {  // the open list takes the whole press
    g_pressed = nullptr;
    g_pressed_ref.reset();
    return;
  }
  Graphic* g = Pick(screen);
  if (g && !g->AcceptsPointer()) g = nullptr;  // caught by a non-interactable group
  g_pressed = g;
  g_pressed_ref = g;
  if (g)
    if (Button* b = g->GetComponent<Button>())
      if (b->interactable) b->pressed_ = true;
  if (auto* area = dynamic_cast<PointerUpArea*>(g); area && area->onPointerDown) {
    auto f = area->onPointerDown;  // the handler may destroy the area
    f();
  }
}

void EventSystem::PointerMove(glm::vec2) {
  // A drag stays with the area where the press began, even after the pointer has left it.
  auto* area = dynamic_cast<PointerUpArea*>(g_pressed_ref.get());
  if (!area || !area->onPointerDrag || !area->AcceptsPointer()) return;
  auto f = area->onPointerDrag;
  f();
}

namespace {
std::vector<KeyBinding*>& KeyBindings() {
  static auto* v = new std::vector<KeyBinding*>();
  return *v;
}
}  // namespace

void KeyBinding::OnEnable() { KeyBindings().push_back(this); }
void KeyBinding::OnDisable() {
  auto& v = KeyBindings();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void EventSystem::KeyDown(const KeyPress& key) {
  // A handler may switch off or destroy bindings (its own or others'): hold them by Ref.
  std::vector<Ref<KeyBinding>> listening(KeyBindings().begin(), KeyBindings().end());
  for (Ref<KeyBinding>& ref : listening) {
    KeyBinding* b = ref.get();
    if (!b || !b->isActiveAndEnabled() || !b->onKeyDown) continue;
    auto f = b->onKeyDown;
    f(key);
  }
}

void EventSystem::PointerUp(glm::vec2 screen) {
  // Read before the reference is cleared, as the click test below still needs it.
  Graphic* pressed = g_pressed_ref.get();
  g_pressed = nullptr;
  g_pressed_ref.reset();
  // The button's pressed state ends wherever the release happens.
  if (pressed)
    if (Button* b = pressed->GetComponent<Button>()) b->pressed_ = false;
  if (Dropdown* open = Dropdown::Expanded()) {
    const Canvas* c = CanvasOf(open);
    const int option = c ? open->OptionAt(c->ScreenToCanvas(screen)) : -1;
    // Closed before the value changes, so the handler finds the list shut. A release outside the
    // options just closes it.
    open->Hide();
    if (option >= 0) open->SetValue(option);
    return;
  }
  Graphic* g = Pick(screen);
  if (!g || !g->AcceptsPointer()) return;
  // These areas get the release even when the press began elsewhere, so they come before the
  // same-element test.
  if (auto* area = dynamic_cast<PointerUpArea*>(g)) {
    if (area->onPointerUp) {
      auto f = area->onPointerUp;
      f();
    }
    return;
  }
  // A click is a press and a release on the same element.
  if (g != pressed) return;
  if (Button* b = g->GetComponent<Button>()) {
    b->Click();
    return;
  }
  if (Dropdown* d = g->GetComponent<Dropdown>()) d->Show();
}

}  // namespace engine
