/*
 * Shows test ads made of the engine's own UI objects: a full-screen ad with an optional reward
 * countdown, and a banner strip. Both sit on canvases of their own in the persistent scene, and
 * the static methods of AdOverlay reach them through the references kept in State().
 * ShowFullScreen builds a new canvas for each ad; FullScreenAdView then counts the reward down and
 * reveals the close button, whose click leads to Close. The banner's canvas is built on first use,
 * then switched on and off.
 */
#include "sdk/ad_overlay.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core.h"

namespace sdk {
namespace {

using engine::Color;

// Counts a rewarded ad down in game time and opens the close button when it is over.
class FullScreenAdView : public engine::Component {
 public:
  AdOverlay::FullScreen ad;
  double remaining = 0.0;
  bool rewardPending = false;
  engine::Text* countdown = nullptr;
  engine::GameObject* closeButton = nullptr;

  void Update() override {
    if (!rewardPending) return;
    remaining -= engine::Time::deltaTime;
    if (remaining > 0.0) {
      // Rounded up, so 4.2 seconds left reads as 5 and the last second as 1, never 0.
      countdown->text = "Reward in " + std::to_string(static_cast<int>(std::ceil(remaining)));
      return;
    }
    remaining = 0.0;
    // Cleared before the callback runs, because Close refuses while a reward is pending; the
    // callback may therefore close the ad itself.
    rewardPending = false;
    countdown->text = "Reward granted";
    closeButton->SetActive(true);
    // The callback is moved out first, so it can run only once. It comes last because it may close
    // the ad, and nothing after it touches this view.
    if (auto reward = std::exchange(ad.onReward, nullptr)) reward();
  }
};

// One set for the whole program, hence at most one full-screen ad and one banner. A set view is
// what marks a full-screen ad as showing.
struct OverlayState {
  engine::Ref<FullScreenAdView> view;
  engine::Ref<engine::Button> close;
  engine::Ref<engine::Canvas> bannerCanvas;
  engine::Ref<engine::RectTransform> bannerRect;
  engine::Ref<engine::Text> bannerText;
};

OverlayState& State() {
  static OverlayState s;
  return s;
}

engine::GameObject* NewCanvas(const char* name, int sortingOrder) {
  engine::GameObject* go = engine::World::Get().persistentScene()->CreateGameObject(name);
  go->AddComponent<engine::RectTransform>();
  go->AddComponent<engine::CanvasScaler>();
  go->AddComponent<engine::Canvas>()->sortingOrder = sortingOrder;
  return go;
}

// Returns the new rectangle and passes its object back through out, which may be null if the
// caller does not need it.
engine::RectTransform* Child(engine::GameObject* parent, const char* name, engine::GameObject** out) {
  engine::GameObject* go = parent->scene()->CreateGameObject(name, parent->transform());
  if (out) *out = go;
  return go->AddComponent<engine::RectTransform>();
}

engine::Text* Label(engine::GameObject* parent, const char* name, const std::string& text, int size, float y) {
  engine::GameObject* go = nullptr;
  engine::RectTransform* rt = Child(parent, name, &go);
  rt->anchorMin = {0.0f, 0.5f};
  rt->anchorMax = {1.0f, 0.5f};
  // The anchors span the parent's width, so x is a difference from that width: in the 880 wide
  // card a label is 800 wide. The height follows the font, 192 for size 120.
  rt->sizeDelta = {-80.0f, static_cast<float>(size) * 1.6f};
  rt->set_anchoredPosition({0.0f, y});
  auto* t = go->AddComponent<engine::Text>();
  t->text = text;
  t->fontSize = size;
  t->color = Color(1.0f);
  return t;
}

engine::Canvas* CanvasOf(engine::Component* c) {
  for (engine::Transform* t = c->transform(); t; t = t->parent())
    if (auto* canvas = t->gameObject()->GetComponent<engine::Canvas>()) return canvas;
  return nullptr;
}

// Canvas units to screen pixels: with a scale factor of 0.5, a strip 1080 x 160 becomes 540 x 80.
engine::Rect ToScreen(engine::Canvas* canvas, const engine::Rect& r) {
  const float f = canvas->scaleFactor();
  return {r.x * f, r.y * f, r.width * f, r.height * f};
}

}  // namespace

bool AdOverlay::ShowFullScreen(FullScreen ad) {
  OverlayState& s = State();
  // A second ad is turned down while one is up; neither of its callbacks is called, so the caller
  // must act on the false.
  if (s.view) return false;

  engine::GameObject* root = NewCanvas("TestAdCanvas", kFullScreenSortingOrder);
  engine::GameObject* panel = nullptr;
  Child(root, "Panel", &panel)->SetFill();
  auto* back = panel->AddComponent<engine::Image>();
  // Opaque, as a phone's ad is: the game must not show through the ad's own text. It takes
  // every tap, so nothing reaches the game.
  back->color = Color(0.05f, 0.05f, 0.08f, 1.0f);

  // The "creative": a card in the middle that holds the texts.
  engine::GameObject* card = nullptr;
  engine::RectTransform* cardRect = Child(panel, "Creative", &card);
  cardRect->sizeDelta = {880.0f, 720.0f};
  cardRect->set_anchoredPosition({0.0f, 20.0f});
  auto* cardImage = card->AddComponent<engine::Image>();
  cardImage->shape = engine::ImageShape::RoundedRect;
  cardImage->cornerRadius = 48.0f;
  cardImage->color = Color(0.15f, 0.17f, 0.26f, 1.0f);

  Label(card, "Title", "Test Ad", 120, 200.0f);
  Label(card, "Format", ad.format, 64, 40.0f);
  if (!ad.detail.empty()) Label(card, "Detail", ad.detail, 44, -60.0f);
  if (!ad.note.empty()) Label(card, "Note", ad.note, 40, -125.0f);
  engine::Text* countdown = Label(card, "Countdown", "", 56, -220.0f);

  engine::GameObject* closeGo = nullptr;
  engine::RectTransform* crt = Child(panel, "CloseButton", &closeGo);
  crt->anchorMin = crt->anchorMax = {1.0f, 1.0f};
  crt->pivot = {1.0f, 1.0f};
  crt->sizeDelta = {150.0f, 150.0f};
  crt->set_anchoredPosition({-48.0f, -48.0f});
  auto* circle = closeGo->AddComponent<engine::Image>();
  circle->shape = engine::ImageShape::Circle;
  circle->color = Color(0.92f, 0.92f, 0.95f, 1.0f);
  auto* button = closeGo->AddComponent<engine::Button>();
  button->onClick = [] { AdOverlay::Close(); };
  engine::GameObject* xGo = nullptr;
  engine::RectTransform* xrt = Child(closeGo, "X", &xGo);
  xrt->SetFill();
  auto* x = xGo->AddComponent<engine::Text>();
  x->text.assign(1, 'X');  // (a one-letter literal trips a false GCC 12 -Wrestrict)
  x->fontSize = 72;
  x->color = Color(0.1f, 0.1f, 0.12f, 1.0f);

  auto* view = root->AddComponent<FullScreenAdView>();
  view->countdown = countdown;
  view->closeButton = closeGo;
  // A negative rewardSeconds means an ad without a reward, which can be closed at once. Zero still
  // counts as a reward, and is granted at the view's next Update.
  view->rewardPending = ad.rewardSeconds >= 0.0;
  view->remaining = std::max(0.0, ad.rewardSeconds);
  if (view->rewardPending)
    countdown->text = "Reward in " + std::to_string(static_cast<int>(std::ceil(view->remaining)));
  closeGo->SetActive(!view->rewardPending);
  // Moved only now, since the labels and the countdown above still read from ad.
  view->ad = std::move(ad);
  s.view = view;
  s.close = button;
  return true;
}

bool AdOverlay::IsShowing() { return static_cast<bool>(State().view); }

// Returns false and changes nothing when no ad is up or its reward is still pending.
bool AdOverlay::Close() {
  OverlayState& st = State();
  FullScreenAdView* view = st.view.get();
  if (!view || view->rewardPending) return false;
  // The callback is taken out before the view is destroyed and run after the references are
  // cleared, so it can open the next ad: ShowFullScreen would refuse if view were still set.
  auto closed = std::exchange(view->ad.onClosed, nullptr);
  engine::Destroy(view->gameObject());
  st.view.reset();
  st.close.reset();
  if (closed) closed();
  return true;
}

bool AdOverlay::CanClose() {
  OverlayState& s = State();
  // Asks more than Close does: the button must also be active and enabled, as a player's click
  // needs it to be.
  return s.view && !s.view->rewardPending && s.close && s.close->isActiveAndEnabled();
}

std::optional<glm::vec2> AdOverlay::CloseButtonScreenPoint() {
  if (!CanClose()) return std::nullopt;
  engine::Button* b = State().close.get();
  auto* rt = b->GetComponent<engine::RectTransform>();
  engine::Canvas* canvas = CanvasOf(b);
  if (!rt || !canvas) return std::nullopt;
  return canvas->CanvasToScreen(rt->canvasRect().center());
}

double AdOverlay::RewardSecondsLeft() {
  OverlayState& s = State();
  // Zero covers three cases: no ad, an ad without a reward, and a reward already granted.
  return (s.view && s.view->rewardPending) ? s.view->remaining : 0.0;
}

void AdOverlay::ShowBanner(const std::string& label, float heightPx, bool atTop) {
  OverlayState& s = State();
  // Later calls reuse these objects and only apply the label, edge and height below.
  if (!s.bannerCanvas) {
    engine::GameObject* root = NewCanvas("TestBannerCanvas", kBannerSortingOrder);
    engine::GameObject* strip = nullptr;
    engine::RectTransform* rt = Child(root, "Banner", &strip);
    strip->AddComponent<engine::Image>()->color = Color(0.18f, 0.2f, 0.26f, 1.0f);
    engine::GameObject* textGo = nullptr;
    Child(strip, "Label", &textGo)->SetFill();
    auto* text = textGo->AddComponent<engine::Text>();
    text->fontSize = 40;
    text->color = Color(1.0f);
    s.bannerCanvas = root->GetComponent<engine::Canvas>();
    s.bannerRect = rt;
    s.bannerText = text;
  }
  s.bannerText->text = label;
  s.bannerRect->anchorMin = {0.0f, atTop ? 1.0f : 0.0f};
  s.bannerRect->anchorMax = {1.0f, atTop ? 1.0f : 0.0f};
  // The pivot lies on the same edge as the anchors, so the strip grows inwards from the top or
  // bottom of the screen.
  s.bannerRect->pivot = {0.5f, atTop ? 1.0f : 0.0f};
  // The height comes in screen pixels but is set in canvas units: 150 pixels at a scale factor of
  // 1.5 give 100. BannerScreenRect multiplies it back.
  s.bannerRect->sizeDelta = {0.0f, heightPx / s.bannerCanvas->scaleFactor()};
  s.bannerCanvas->gameObject()->SetActive(true);
}

void AdOverlay::HideBanner() {
  OverlayState& s = State();
  // Only switched off, so the next ShowBanner finds its objects; does nothing if no banner was
  // ever made.
  if (s.bannerCanvas) s.bannerCanvas->gameObject()->SetActive(false);
}

bool AdOverlay::BannerVisible() {
  OverlayState& s = State();
  return s.bannerCanvas && s.bannerCanvas->gameObject()->activeInHierarchy();
}

std::optional<engine::Rect> AdOverlay::BannerScreenRect() {
  if (!BannerVisible()) return std::nullopt;
  OverlayState& s = State();
  return ToScreen(s.bannerCanvas.get(), s.bannerRect->canvasRect());
}

}  // namespace sdk
