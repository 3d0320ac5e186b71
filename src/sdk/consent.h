// The user-consent module's stand-in: an update step that works out whether consent is
// needed, the four consent statuses, and a consent form drawn in the game. Where consent
// applies, the same form opens again as the privacy options form, so an answer can be
// changed; the ads SDK reads the answer in force each time an ad is requested.
//
// Whether consent is required comes from AppSettings::Get().adsStandIn.consentRequired. The
// user's answer (consent or no consent; either one counts as obtained) is kept in the
// key-value store, so a later run starts with the stored status. Callbacks arrive on the
// frame thread on a later frame.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <glm/glm.hpp>

namespace sdk::consent {

enum class ConsentStatus { Unknown = 0, Required = 1, NotRequired = 2, Obtained = 3 };
// Whether the player must be offered a way to change the answer (where consent applies).
enum class PrivacyOptionsRequirementStatus { Unknown = 0, Required = 1, NotRequired = 2 };
const char* ConsentStatusName(ConsentStatus status);  // "Unknown", "Required", "NotRequired", "Obtained"

struct ConsentRequestParameters {
  bool tagForUnderAgeOfConsent = false;
};

struct FormError {
  int errorCode = 0;
  std::string message;
};

class ConsentInformation {
 public:
  // Store keys of the stand-in's own records.
  static constexpr const char* kStatusKey = "ads_consent_status";
  static constexpr const char* kAnswerKey = "ads_consent_answer";  // 1 consent, 0 no consent

  // The status known now: the stored one until an update has run.
  static ConsentStatus GetConsentStatus();
  // Obtained or not required.
  static bool CanRequestAds();
  // Required once the update found that consent applies (answered or not), NotRequired where
  // it does not, Unknown before any update.
  static PrivacyOptionsRequirementStatus GetPrivacyOptionsRequirementStatus();
  // Ads may be chosen from this device's data: consent given, or consent not needed here.
  static bool CanShowPersonalizedAds();
  // Works out the status after a latency; `onUpdated` gets an error or nothing.
  static void Update(const ConsentRequestParameters& parameters,
                     std::function<void(std::optional<FormError>)> onUpdated);
  // Forgets the stored status and answer (a fresh install).
  static void Reset();
  static int updateCount();
};

class ConsentForm {
 public:
  // Shows the form when the status is Required; `onDismissed` runs once the user answered
  // (or at once, on a later frame, when no form is needed).
  static void LoadAndShowConsentFormIfRequired(std::function<void(std::optional<FormError>)> onDismissed);

  // The same form, shown whatever the status, so the player can change the answer; needs
  // the privacy options to be required (else `onDismissed` gets an error on a later frame).
  static void ShowPrivacyOptionsForm(std::function<void(std::optional<FormError>)> onDismissed);

  static bool IsShowing();
  // Centres of the two answer buttons in screen pixels (origin bottom-left) while showing.
  static std::optional<glm::vec2> AcceptButtonScreenPoint();
  static std::optional<glm::vec2> DeclineButtonScreenPoint();
  static int shownCount();
};

}  // namespace sdk::consent
