/*
 * Flattens the live scene into a DrawFrame, so that a backend draws from plain lists instead of
 * walking objects. BuildDrawFrame empties the frame, then fills in the light, the camera passes,
 * the world's meshes and sprites, and last the UI, whose list order is its stacking order. Mesh
 * entries hold raw pointers to the scene's meshes and materials, so a frame must be used before
 * those are freed. PictureKey turns a finished frame into bytes, and equal bytes mean an equal
 * picture.
 */
#include "engine/render_list.h"

#include <cstring>
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "engine/core.h"

namespace engine {

// Empties the lists only. Size, light and clearColor keep their old values, and BuildDrawFrame
// sets the first two but not clearColor.
void DrawFrame::Clear() {
  passes.clear();
  meshes.clear();
  sprites.clear();
  ui.clear();
}

// Draws nothing: frames adds up over calls, while the last* counts describe only the latest frame.
void NullRenderer::Draw(const DrawFrame& frame) {
  ++frames;
  lastMeshes = frame.meshes.size();
  lastSprites = frame.sprites.size();
  lastUi = frame.ui.size();
  lastPasses = frame.passes.size();
}

// Without a light in the scene only the direction is set here, about (0.26, -0.88, 0.40) once
// normalised; colour and ambient keep LightInfo's defaults.
LightInfo CurrentLight() {
  LightInfo info;
  if (DirectionalLight* l = DirectionalLight::Current()) {
    info.direction = glm::normalize(l->transform()->forward());
    info.color = glm::vec3(l->color) * l->intensity;
    info.ambient = glm::vec3(l->ambient);
  } else {
    info.direction = glm::normalize(glm::vec3(0.3f, -1.0f, 0.45f));
  }
  return info;
}

namespace {

// The world's renderers, depth first; a switched-off object hides its whole subtree.
void CollectWorld(const Transform* t, DrawFrame& out) {
  const GameObject* go = t->gameObject();
  if (!go->activeSelf() || !go->alive()) return;
  for (const auto& c : go->components()) {
    if (!c->alive() || !c->enabled()) continue;
    if (const auto* mr = dynamic_cast<const MeshRenderer*>(c.get())) {
      // PictureKey dereferences both pointers unchecked, so a renderer lacking a mesh or material
      // must not get into the list.
      if (!mr->mesh || !mr->material || mr->mesh->indices.empty()) continue;
      out.meshes.push_back({mr->mesh.get(), mr->material.get(), t->localToWorldMatrix(), mr->castShadows,
                            mr->receiveShadows});
    } else if (const auto* sr = dynamic_cast<const SpriteRenderer*>(c.get())) {
      if (sr->color.a <= 0.0f) continue;
      // Only the object's own scale sizes the sprite, not its parents'. The sign is dropped, so a
      // scale of -2 doubles the size rather than turning it negative.
      const glm::vec3 s = t->localScale();
      out.sprites.push_back({sr->sprite, sr->color, t->position(), sr->size * glm::vec2(std::fabs(s.x), std::fabs(s.y)),
                             sr->sortingOrder});
    }
  }
  for (const Transform* child : t->children()) CollectWorld(child, out);
}

Rect ToPixels(const Rect& r, float f) { return {r.x * f, r.y * f, r.width * f, r.height * f}; }

// Multiplies the colour by the tint of a Button on the same object, if there is one; not being
// interactable wins over being pressed.
Color Tinted(const Graphic* g, Color c) {
  if (const Button* b = g->GetComponent<Button>()) {
    const Color tint = !b->interactable ? b->disabledColor : (b->pressed() ? b->pressedColor : b->normalColor);
    c *= tint;
  }
  return c;
}

// Glyphs the font has for the dropdown's marks.
constexpr std::string_view kDownArrow = "\xE2\x96\xBC";  // U+25BC
constexpr std::string_view kCheck = "\xE2\x9C\x93";      // U+2713

struct UiContext {
  DrawFrame& out;
  float factor;  // canvas units to pixels
  // Expanded dropdowns met during the walk, each with the alpha gathered down to it, kept for
  // drawing after all canvases.
  std::vector<std::pair<const Dropdown*, float>>& openLists;
};

void AddText(UiContext& ctx, const Rect& px, std::string_view text, float fontPx, Color color, TextAlign align,
             bool bold) {
  if (text.empty() || color.a <= 0.0f || fontPx < 1.0f) return;
  UiDraw d;
  d.kind = UiKind::Text;
  d.rect = px;
  d.color = color;
  d.text = text;
  d.fontPx = fontPx;
  d.align = align;
  d.bold = bold;
  ctx.out.ui.push_back(d);
}

// The label takes the left and the arrow a cell on the right. For a 200 by 50 box, pad is 12 and
// arrowW 40: the label is 148 wide from x + 12, and the arrow 34 wide from x + 160.
void AddDropdownCaption(UiContext& ctx, const Dropdown* dd, const Rect& box, float scale, float alpha) {
  Color tc = dd->textColor;
  tc.a *= alpha;
  const float fontPx = static_cast<float>(dd->fontSize) * ctx.factor * scale;
  const float pad = std::min(box.width * 0.06f, box.height * 0.4f);
  const float arrowW = box.height * 0.8f;
  // A value outside the options, such as -1, leaves the caption blank but still shows the arrow.
  if (dd->value >= 0 && dd->value < static_cast<int>(dd->options.size()))
    AddText(ctx, {box.x + pad, box.y, box.width - pad - arrowW, box.height}, dd->options[static_cast<size_t>(dd->value)],
            fontPx, tc, TextAlign::Left, true);
  AddText(ctx, {box.x + box.width - arrowW, box.y, arrowW - pad * 0.5f, box.height}, kDownArrow, fontPx * 0.7f, tc,
          TextAlign::Center, true);
}

void AddOpenList(UiContext& ctx, const Dropdown* dd, float alpha) {
  const RectTransform* rt = dd->GetComponent<RectTransform>();
  if (!rt) return;
  // The ratio of the height on the canvas to the unscaled height recovers the scale of the
  // hierarchy, so the list's text matches the caption's.
  const float scale = rt->rect().height != 0.0f ? rt->canvasRect().height / rt->rect().height : 1.0f;
  const float fontPx = static_cast<float>(dd->fontSize) * ctx.factor * scale;
  for (int i = 0; i < static_cast<int>(dd->options.size()); ++i) {
    const Rect row = ToPixels(dd->OptionCanvasRect(i), ctx.factor);
    UiDraw bg;
    bg.kind = UiKind::Shape;
    bg.rect = row;
    bg.color = i == dd->value ? dd->highlightColor : dd->listColor;
    bg.color.a *= alpha;
    ctx.out.ui.push_back(bg);
    UiDraw line = bg;  // a thin frame separates the rows
    line.color = dd->textColor;
    line.color.a *= 0.25f * alpha;
    line.outline = std::max(1.0f, ctx.factor * 2.0f);
    ctx.out.ui.push_back(line);
    Color tc = dd->textColor;
    tc.a *= alpha;
    const float pad = std::min(row.width * 0.06f, row.height * 0.4f);
    // In a 200 by 50 row the text ends at x + 158, just short of the check mark's cell at x + 160.
    AddText(ctx, {row.x + pad, row.y, row.width - pad * 2.0f - row.height * 0.6f, row.height},
            dd->options[static_cast<size_t>(i)], fontPx, tc, TextAlign::Left, true);
    if (i == dd->value)
      AddText(ctx, {row.x + row.width - row.height * 0.8f, row.y, row.height * 0.6f, row.height}, kCheck, fontPx, tc,
              TextAlign::Center, true);
  }
}

// Appends an object before its children, so children lie over their parent. Alpha is passed by
// value and multiplies down the tree: a group at 0.5 inside another at 0.5 gives 0.25, and
// siblings are not affected. A disabled graphic hides only itself; its children are still visited.
void CollectUi(UiContext& ctx, const Transform* t, float alpha) {
  const GameObject* go = t->gameObject();
  if (!go->activeSelf() || !go->alive()) return;
  if (const CanvasGroup* g = go->GetComponent<CanvasGroup>())
    if (g->enabled()) alpha *= g->alpha;
  if (alpha <= 0.001f) return;  // nothing below can show
  const RectTransform* rt = go->GetComponent<RectTransform>();
  const Graphic* gr = rt ? go->GetComponent<Graphic>() : nullptr;
  if (gr && gr->enabled()) {
    const Rect cr = rt->canvasRect();
    const Rect raw = rt->rect();
    // A rect 40 high that covers 80 canvas units has scale 2; with a factor of 1.5, font size 20
    // becomes 60 pixels. A rect of zero height has no ratio, so the object's own scale stands in.
    const float scale = raw.height != 0.0f ? cr.height / raw.height : std::fabs(t->localScale().y);
    const Rect px = ToPixels(cr, ctx.factor);
    Color col = Tinted(gr, gr->color);
    col.a *= alpha;
    if (const auto* text = dynamic_cast<const Text*>(gr)) {
      AddText(ctx, px, text->text, static_cast<float>(text->fontSize) * ctx.factor * scale, col, text->alignment,
              text->bold);
    } else if (col.a > 0.001f && px.width > 0.0f && px.height > 0.0f) {
      UiDraw d;
      d.rect = px;
      d.color = col;
      if (const auto* img = dynamic_cast<const Image*>(gr)) {
        d.shape = img->shape;
        d.outline = img->outline * ctx.factor * scale;
        if (img->shape == ImageShape::Sprite) {
          d.kind = UiKind::Sprite;
          d.sprite = img->sprite;
        } else if (img->shape == ImageShape::RoundedRect) {
          d.radius = img->cornerRadius * ctx.factor * scale;
        } else if (img->shape == ImageShape::Circle) {
          // Half the shorter side, so a 100 by 60 rect gets a radius of 30.
          d.radius = std::min(px.width, px.height) * 0.5f;
        }
      }
      ctx.out.ui.push_back(d);
    }
    // Comes after the graphic is appended, so the caption lies over its box. The open list must
    // wait, or graphics collected later would cover it.
    if (const Dropdown* dd = go->GetComponent<Dropdown>(); dd && dd->enabled()) {
      AddDropdownCaption(ctx, dd, px, scale, alpha);
      if (dd->expanded) ctx.openLists.push_back({dd, alpha});
    }
  }
  for (const Transform* child : t->children()) CollectUi(ctx, child, alpha);
}

}  // namespace

namespace {
// Appends values field by field (never a whole struct: padding bytes are not part of a picture).
struct KeyWriter {
  std::vector<uint8_t>& out;
  template <class T> void Put(const T& v) {
    // Floats and padded structs fail this check, so they need an overload of their own. A
    // std::string would also land here and fail, so text must arrive as a string_view.
    static_assert(std::is_trivially_copyable_v<T> && std::has_unique_object_representations_v<T>,
                  "KeyWriter::Put takes plain numbers; write a struct field by field");
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), b, b + sizeof(T));
  }
  // The float's bits (memcpy: the web toolchain's library has no std::bit_cast).
  void Put(float v) {
    // Comparing bits is stricter than comparing values: 0.0 and -0.0 give different keys.
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    Put(bits);
  }
  void Put(bool v) { Put(static_cast<uint8_t>(v)); }
  template <int N> void Put(const glm::vec<N, float>& v) {
    for (int i = 0; i < N; ++i) Put(v[i]);
  }
  void Put(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c) Put(m[c]);
  }
  void Put(std::string_view s) {
    // The length goes first so that neighbouring strings cannot run together: "ab", "c" and "a",
    // "bc" would otherwise give the same bytes.
    Put(static_cast<uint64_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  void Put(const Rect& r) {
    Put(r.x), Put(r.y), Put(r.width), Put(r.height);
  }
};
}  // namespace

// Each list is preceded by its count, so entries of one list cannot pass for those of the next. A
// new field that changes the picture must be written here too, or two different frames would share
// a key.
void PictureKey(const DrawFrame& f, std::vector<uint8_t>& out) {
  out.clear();
  KeyWriter k{out};
  k.Put(f.width), k.Put(f.height), k.Put(f.clearColor);
  k.Put(f.light.direction), k.Put(f.light.color), k.Put(f.light.ambient);
  k.Put(static_cast<uint64_t>(f.passes.size()));
  for (const CameraPass& p : f.passes) {
    k.Put(p.camera && p.camera->orthographic);
    k.Put(p.viewport), k.Put(p.clear), k.Put(p.background), k.Put(p.drawMeshes), k.Put(p.drawSprites);
    k.Put(p.view), k.Put(p.projection), k.Put(p.eye), k.Put(p.right), k.Put(p.up);
  }
  k.Put(static_cast<uint64_t>(f.meshes.size()));
  for (const MeshDraw& m : f.meshes) {
    k.Put(m.mesh->id);  // a mesh's vertices never change after MakeMesh
    // Material values are written rather than the pointer, because a shared material can be
    // recoloured in place and the key must then change.
    const Material& mat = *m.material;
    k.Put(mat.color), k.Put(mat.lit), k.Put(mat.emission), k.Put(mat.secondColor);
    k.Put(m.model), k.Put(m.castShadows), k.Put(m.receiveShadows);
  }
  k.Put(static_cast<uint64_t>(f.sprites.size()));
  for (const SpriteDraw& s : f.sprites) {
    k.Put(s.sprite), k.Put(s.color), k.Put(s.position), k.Put(s.size), k.Put(s.sortingOrder);
  }
  k.Put(static_cast<uint64_t>(f.ui.size()));
  for (const UiDraw& u : f.ui) {
    k.Put(static_cast<int>(u.kind)), k.Put(u.rect), k.Put(u.color), k.Put(static_cast<int>(u.shape));
    k.Put(u.radius), k.Put(u.outline), k.Put(u.sprite), k.Put(u.text), k.Put(u.fontPx);
    k.Put(static_cast<int>(u.align)), k.Put(u.bold);
  }
}

void BuildDrawFrame(int width, int height, DrawFrame& out) {
  out.Clear();
  out.width = width;
  out.height = height;
  out.light = CurrentLight();

  for (Camera* cam : Camera::AllCameras()) {
    CameraPass p;
    p.camera = cam;
    const glm::vec4 r = cam->rect;
    // Rounds the edges, not the sizes, so that adjoining views share an edge. At width 101, two
    // halves meet at pixel 51 and are 51 and 50 wide, with no gap or overlap.
    const int x0 = static_cast<int>(std::lround(r.x * static_cast<float>(width)));
    const int y0 = static_cast<int>(std::lround(r.y * static_cast<float>(height)));
    const int x1 = static_cast<int>(std::lround((r.x + r.z) * static_cast<float>(width)));
    const int y1 = static_cast<int>(std::lround((r.y + r.w) * static_cast<float>(height)));
    p.viewport = {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    if (p.viewport.z == 0 || p.viewport.w == 0) continue;
    p.clear = cam->clearColor;
    p.background = cam->backgroundColor;
    p.drawMeshes = cam->drawMeshes;
    p.drawSprites = cam->drawSprites;
    p.view = cam->viewMatrix();
    p.projection = cam->projectionMatrix();
    p.eye = cam->transform()->position();
    p.right = cam->transform()->right();
    p.up = cam->transform()->up();
    out.passes.push_back(p);
  }
  // The world is walked once for all passes, which carry their own drawMeshes and drawSprites
  // flags. With no pass it is skipped, but the UI is still collected.
  if (!out.passes.empty()) {
    World& w = World::Get();
    for (Scene* s : {w.activeScene(), w.persistentScene()})
      if (s)
        for (GameObject* root : s->rootObjects()) CollectWorld(root->transform(), out);
  }

  // Static to reuse its storage between frames; clearing it drops the last frame's dropdown
  // pointers. All calls share it, so they must not overlap.
  static std::vector<std::pair<const Dropdown*, float>> openLists;
  openLists.clear();
  for (Canvas* canvas : Canvas::AllCanvases()) {
    UiContext ctx{out, canvas->scaleFactor(), openLists};
    CollectUi(ctx, canvas->transform(), 1.0f);
  }
  // Open lists lie over every canvas.
  for (auto& [dd, alpha] : openLists) {
    // The lists may come from canvases with different scale factors, so each looks up its own
    // canvas again. AddOpenList never appends to openLists, which keeps this loop valid.
    const Canvas* c = CanvasOf(dd);
    UiContext ctx{out, c ? c->scaleFactor() : 1.0f, openLists};
    AddOpenList(ctx, dd, alpha);
  }
}

}  // namespace engine
