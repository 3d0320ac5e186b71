/*
 * Works out, stores and reports the player's consent, and builds the form that asks for it. The
 * status and the answer live in the key-value store, while ConsentState holds just the open form,
 * the callbacks waiting for it and two counters. Update has to finish first, since it writes the
 * Required status without which LoadAndShowConsentFormIfRequired shows nothing. A click on either
 * button goes through Answer, which stores the result, closes the form and hands the waiting
 * callbacks to FrameQueue. There is no lock here, so everything belongs on the frame thread.
 */
#include "sdk/consent.h"

#include <utility>
#include <vector>

#include "engine/core.h"
#include "engine/storage.h"
#include "engine/ui.h"
#include "sdk/frame_queue.h"
#include "sdk/settings.h"

namespace sdk::consent {
namespace {

constexpr int kFormSortingOrder = 32500;  // above the test ads

struct ConsentState {
  int updateCount = 0;
  int shownCount = 0;
  engine::Ref<engine::Canvas> form;
  engine::Ref<engine::Button> accept;
  engine::Ref<engine::Button> decline;
  std::vector<std::function<void(std::optional<FormError>)>> onDismissed;
  bool resetHooked = false;
};

// The first call registers the reset hook. The flag is set before that and is not cleared by the
// hook, so the hook is registered once however many worlds come and go. A reset drops waiting
// callbacks without running them, and this hook leaves the stored status and answer alone.
ConsentState& State() {
  static ConsentState s;
  if (!s.resetHooked) {
    s.resetHooked = true;
    engine::World::Get().AddResetHook([] {
      ConsentState& st = State();
      st.updateCount = 0;
      st.shownCount = 0;
      st.form.reset();
      st.accept.reset();
      st.decline.reset();
      st.onDismissed.clear();
    });
  }
  return s;
}

void Store(ConsentStatus status) {
  engine::KeyValueStore::Get().SetInt(ConsentInformation::kStatusKey, static_cast<int>(status));
}

engine::RectTransform* Element(engine::GameObject* parent, const char* name, engine::GameObject** out) {
  engine::GameObject* go = parent->scene()->CreateGameObject(name, parent->transform());
  *out = go;
  return go->AddComponent<engine::RectTransform>();
}

engine::Text* Label(engine::GameObject* parent, const char* name, const std::string& text, int size, float y) {
  engine::GameObject* go = nullptr;
  engine::RectTransform* rt = Element(parent, name, &go);
  rt->anchorMin = {0.0f, 0.5f};
  rt->anchorMax = {1.0f, 0.5f};
  // The height follows the font size: 44 gives 70.4, about the 70 units between the text rows in
  // ShowForm.
  rt->sizeDelta = {-100.0f, static_cast<float>(size) * 1.6f};
  rt->set_anchoredPosition({0.0f, y});
  auto* t = go->AddComponent<engine::Text>();
  t->text = text;
  t->fontSize = size;
  t->bold = false;
  t->color = engine::Color(0.1f, 0.1f, 0.14f, 1.0f);
  return t;
}

// Both buttons end here. The stored status is Obtained for either answer; only kAnswerKey tells
// them apart.
void Answer(bool consent) {
  ConsentState& s = State();
  // A second click that arrives after the form was answered finds no form and must not overwrite
  // the answer.
  if (!s.form) return;
  engine::KeyValueStore::Get().SetInt(ConsentInformation::kAnswerKey, consent ? 1 : 0);
  Store(ConsentStatus::Obtained);
  engine::Destroy(s.form->gameObject());
  s.form.reset();
  s.accept.reset();
  s.decline.reset();
  // Emptying the list before the callbacks run means each runs once, and one that opens the form
  // again registers in a fresh list.
  auto callbacks = std::exchange(s.onDismissed, {});
  // Posted rather than called, so that no callback runs inside the button's own click handler.
  FrameQueue::PostFromFrame([callbacks] {
    for (const auto& cb : callbacks)
      if (cb) cb(std::nullopt);
  });
}

engine::Button* AnswerButton(engine::GameObject* panel, const char* name, const char* label, float y, bool primary,
                             bool consent) {
  engine::GameObject* go = nullptr;
  engine::RectTransform* rt = Element(panel, name, &go);
  rt->sizeDelta = {640.0f, 150.0f};
  rt->set_anchoredPosition({0.0f, y});
  auto* image = go->AddComponent<engine::Image>();
  image->shape = engine::ImageShape::RoundedRect;
  image->color = primary ? engine::Color(0.16f, 0.42f, 0.86f, 1.0f) : engine::Color(0.86f, 0.87f, 0.9f, 1.0f);
  auto* button = go->AddComponent<engine::Button>();
  button->onClick = [consent] { Answer(consent); };
  engine::GameObject* textGo = nullptr;
  Element(go, "Label", &textGo)->SetFill();
  auto* text = textGo->AddComponent<engine::Text>();
  text->text = label;
  text->fontSize = 52;
  text->color = primary ? engine::Color(1.0f) : engine::Color(0.1f, 0.1f, 0.14f, 1.0f);
  return button;
}

// Callers check that no form is up; a second call would replace the handles in ConsentState and
// leave the first canvas on screen with nothing to close it.
void ShowForm() {
  ConsentState& s = State();
  ++s.shownCount;
  engine::GameObject* root = engine::World::Get().persistentScene()->CreateGameObject("ConsentFormCanvas");
  root->AddComponent<engine::RectTransform>();
  root->AddComponent<engine::CanvasScaler>();
  auto* canvas = root->AddComponent<engine::Canvas>();
  canvas->sortingOrder = kFormSortingOrder;

  engine::GameObject* shade = nullptr;
  Element(root, "Shade", &shade)->SetFill();
  shade->AddComponent<engine::Image>()->color = engine::Color(0.0f, 0.0f, 0.0f, 0.7f);  // blocks the game

  engine::GameObject* panel = nullptr;
  engine::RectTransform* prt = Element(root, "Panel", &panel);
  // Wide enough that each line of the question stays on one line.
  prt->sizeDelta = {960.0f, 1100.0f};
  auto* back = panel->AddComponent<engine::Image>();
  back->shape = engine::ImageShape::RoundedRect;
  back->color = engine::Color(0.97f, 0.97f, 0.98f, 1.0f);

  Label(panel, "Title", "Your privacy", 72, 420.0f)->bold = true;
  Label(panel, "Line1", "Hexodus shows ads to stay free.", 44, 260.0f);
  Label(panel, "Line2", "May our ad partner use data from", 44, 190.0f);
  Label(panel, "Line3", "this device to choose the ads you see?", 44, 120.0f);
  Label(panel, "Line4", "You can change this in the settings.", 40, 30.0f);
  s.accept = AnswerButton(panel, "ConsentButton", "Consent", -200.0f, true, true);
  s.decline = AnswerButton(panel, "DeclineButton", "Do not consent", -390.0f, false, false);
  s.form = canvas;
}

// Gives no point once the form is gone, so a caller cannot aim at a button of an answered form.
std::optional<glm::vec2> PointOf(const engine::Ref<engine::Button>& button) {
  ConsentState& s = State();
  if (!s.form || !button) return std::nullopt;
  auto* rt = button->GetComponent<engine::RectTransform>();
  return s.form->CanvasToScreen(rt->canvasRect().center());
}

}  // namespace

const char* ConsentStatusName(ConsentStatus status) {
  switch (status) {
    case ConsentStatus::Unknown: return "Unknown";
    case ConsentStatus::Required: return "Required";
    case ConsentStatus::NotRequired: return "NotRequired";
    case ConsentStatus::Obtained: return "Obtained";
  }
  return "Unknown";
}

ConsentStatus ConsentInformation::GetConsentStatus() {
  // A missing key reads as 0, which is Unknown. A stored number outside 0 to 3, say 7, is treated
  // the same way instead of being cast to a value the enum does not name.
  const int v = engine::KeyValueStore::Get().GetInt(kStatusKey, 0);
  if (v < 0 || v > 3) return ConsentStatus::Unknown;
  return static_cast<ConsentStatus>(v);
}

bool ConsentInformation::CanRequestAds() {
  const ConsentStatus s = GetConsentStatus();
  return s == ConsentStatus::Obtained || s == ConsentStatus::NotRequired;
}

void ConsentInformation::Update(const ConsentRequestParameters&,
                                std::function<void(std::optional<FormError>)> onUpdated) {
  ++State().updateCount;
  // The settings are copied now and captured below, so a change made during the latency does not
  // affect an update already under way.
  const AdsStandInSettings cfg = AppSettings::Get().adsStandIn;
  FrameQueue::PostAfter(static_cast<float>(cfg.latencySeconds), [cfg, onUpdated = std::move(onUpdated)] {
    // A failed update leaves the stored status as it was, so a player who answered in an earlier
    // run can still be served ads.
    if (cfg.failConsentUpdate) {
      if (onUpdated) onUpdated(FormError{1, "The consent server could not be reached."});
      return;
    }
    // An answer once given stands; otherwise the region decides.
    if (GetConsentStatus() != ConsentStatus::Obtained)
      Store(cfg.consentRequired ? ConsentStatus::Required : ConsentStatus::NotRequired);
    if (onUpdated) onUpdated(std::nullopt);
  });
}

void ConsentInformation::Reset() {
  engine::KeyValueStore::Get().DeleteKey(kStatusKey);
  engine::KeyValueStore::Get().DeleteKey(kAnswerKey);
}

int ConsentInformation::updateCount() { return State().updateCount; }

PrivacyOptionsRequirementStatus ConsentInformation::GetPrivacyOptionsRequirementStatus() {
  switch (GetConsentStatus()) {
    case ConsentStatus::Required:
    case ConsentStatus::Obtained: return PrivacyOptionsRequirementStatus::Required;
    case ConsentStatus::NotRequired: return PrivacyOptionsRequirementStatus::NotRequired;
    case ConsentStatus::Unknown: break;
  }
  return PrivacyOptionsRequirementStatus::Unknown;
}

bool ConsentInformation::CanShowPersonalizedAds() {
  switch (GetConsentStatus()) {
    case ConsentStatus::NotRequired: return true;
    // Obtained covers a refusal too, so the answer itself decides; a missing answer counts as no
    // consent.
    case ConsentStatus::Obtained: return engine::KeyValueStore::Get().GetInt(kAnswerKey, 0) == 1;
    default: return false;
  }
}

// Ends in one of three ways: no error when the status is anything but Required (Unknown included),
// error 2 when the settings make the form fail, or a wait for the player's answer.
void ConsentForm::LoadAndShowConsentFormIfRequired(std::function<void(std::optional<FormError>)> onDismissed) {
  ConsentState& s = State();
  if (ConsentInformation::GetConsentStatus() != ConsentStatus::Required) {
    FrameQueue::PostFromFrame([onDismissed] {
      if (onDismissed) onDismissed(std::nullopt);
    });
    return;
  }
  if (AppSettings::Get().adsStandIn.failConsentForm) {
    FrameQueue::PostFromFrame([onDismissed] {
      if (onDismissed) onDismissed(FormError{2, "The consent form could not be loaded."});
    });
    return;
  }
  // A call made while the form is already up only joins the list: two calls show one form, raise
  // shownCount by one, and one answer runs both callbacks.
  s.onDismissed.push_back(std::move(onDismissed));
  if (!s.form) ShowForm();
}

// Unlike the call above, this one also opens the form when the status is Obtained, and it does not
// look at failConsentForm.
void ConsentForm::ShowPrivacyOptionsForm(std::function<void(std::optional<FormError>)> onDismissed) {
  ConsentState& s = State();
  if (ConsentInformation::GetPrivacyOptionsRequirementStatus() != PrivacyOptionsRequirementStatus::Required) {
    FrameQueue::PostFromFrame([onDismissed] {
      if (onDismissed) onDismissed(FormError{3, "Privacy options are not required here."});
    });
    return;
  }
  s.onDismissed.push_back(std::move(onDismissed));
  if (!s.form) ShowForm();
}

bool ConsentForm::IsShowing() { return static_cast<bool>(State().form); }
std::optional<glm::vec2> ConsentForm::AcceptButtonScreenPoint() { return PointOf(State().accept); }
std::optional<glm::vec2> ConsentForm::DeclineButtonScreenPoint() { return PointOf(State().decline); }
int ConsentForm::shownCount() { return State().shownCount; }

}  // namespace sdk::consent
