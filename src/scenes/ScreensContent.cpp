// The play and end screens, drawn with the shared kit of PopupsContent so they match the
// popups: rounded paper cards, pill buttons with a shade below, one palette.
#include "scenes/ScreensContent.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "Scripts/screens/BlinkMessage.h"
#include "Scripts/screens/EndScreen.h"
#include "Scripts/screens/PlayScreen.h"
#include "Scripts/screens/SineScale.h"
#include "Scripts/screens/StorageNotice.h"
#include "Scripts/screens/UISineScale.h"
#include "engine/ui.h"
#include "scenes/PopupsContent.h"

using engine::Color;
using engine::GameObject;
using engine::Scene;
using engine::Transform;
using glm::vec2;
using namespace ui_kit;

namespace {

const Color kNight{0.13f, 0.16f, 0.29f, 1.0f};  // behind the end screen's card
const Color kCaption{0.45f, 0.50f, 0.60f, 1.0f};
// The card sits a little low so the celebration has the top of the screen.
constexpr float kCardY = -90.0f;
constexpr float kCelebrationY = kCardY + 540.0f;

GameObject* MakeScreenRoot(Scene& s, const char* name, Transform* canvas) {
  GameObject* go = s.CreateGameObject(name, canvas);
  go->AddComponent<engine::RectTransform>()->SetFill();
  go->AddComponent<engine::CanvasGroup>();
  return go;
}

// A pulse on a UI element; each gets its own pace so a group does not beat in step.
UISineScale* Pulse(GameObject* go, float cyclesPerSecond, float half) {
  auto* pulse = go->AddComponent<UISineScale>();
  pulse->angleSpeed = 6.2831855f * cyclesPerSecond;
  pulse->half = half;
  pulse->startOnAwake = true;
  return pulse;
}

GameObject* Group(Scene& s, const char* name, Transform* parent, vec2 position = {0.0f, 0.0f}) {
  return MakeRect(s, name, parent, {0.0f, 0.0f}, position)->gameObject();
}

// A ring of pulsing stars around a point: the burst of a win.
GameObject* StarBurst(Scene& s, Transform* parent) {
  GameObject* burst = Group(s, "StarBurst", parent, {0.0f, kCelebrationY + 110.0f});
  // The whole ring breathes slowly; each star twinkles on its own.
  auto* breathe = burst->AddComponent<SineScale>();
  breathe->angleSpeed = 6.2831855f * 0.5f;
  breathe->half = 0.05f;
  breathe->startOnAwake = true;
  MakeShape(s, "Glow", burst->transform(), engine::ImageShape::Circle, {0.62f, 0.78f, 1.0f, 0.12f}, {900.0f, 900.0f},
            {0.0f, 0.0f});
  MakeShape(s, "InnerGlow", burst->transform(), engine::ImageShape::Circle, {0.75f, 0.88f, 1.0f, 0.14f},
            {620.0f, 620.0f}, {0.0f, 0.0f});
  constexpr int kRays = 12;
  for (int i = 0; i < kRays; ++i) {
    const float a = 6.2831855f * static_cast<float>(i) / kRays + 0.26f;
    const float r = (i % 2 == 0) ? 470.0f : 400.0f;
    const float size = (i % 2 == 0) ? 86.0f : 60.0f;
    engine::Image* star = MakeSprite(s, "Ray" + std::to_string(i), burst->transform(), "star",
                                     i % 3 == 0 ? palette::White : palette::Gold, {size, size},
                                     {std::cos(a) * r, std::sin(a) * r * 0.72f});
    Pulse(star->gameObject(), 0.8f + 0.15f * static_cast<float>(i % 4), 0.22f);
  }
  return burst;
}

// Bright bits scattered over the top of the screen.
GameObject* Confetti(Scene& s, Transform* parent) {
  GameObject* confetti = Group(s, "Confetti", parent, {0.0f, kCelebrationY + 240.0f});
  const std::array<Color, 5> colours{palette::Coral, palette::Gold, palette::Teal, palette::Violet, palette::White};
  constexpr int kBits = 26;
  for (int i = 0; i < kBits; ++i) {
    // A fixed golden-angle spread: even without randomness the bits look scattered.
    const float a = static_cast<float>(i) * 2.39996f;
    // Spread evenly over the band between the card and the top of the screen.
    const float r = std::sqrt((static_cast<float>(i) + 0.5f) / kBits);
    const vec2 at{std::cos(a) * r * 520.0f, std::sin(a) * r * 240.0f};
    const bool round = i % 3 == 0;
    engine::Image* bit = MakeShape(s, "Bit" + std::to_string(i), confetti->transform(),
                                   round ? engine::ImageShape::Circle : engine::ImageShape::RoundedRect,
                                   colours[static_cast<size_t>(i) % colours.size()],
                                   round ? vec2{34.0f, 34.0f} : vec2{22.0f, 54.0f}, at);
    bit->cornerRadius = 8.0f;
    bit->transform()->set_localEulerAngles({0.0f, 0.0f, static_cast<float>((i * 47) % 180)});
    Pulse(bit->gameObject(), 0.6f + 0.1f * static_cast<float>(i % 5), 0.3f);
  }
  return confetti;
}

// Soft rings spreading from behind the title.
GameObject* Halo(Scene& s, Transform* parent) {
  GameObject* halo = Group(s, "Halo", parent, {0.0f, kCelebrationY});
  const std::array<float, 4> sizes{420.0f, 620.0f, 820.0f, 1020.0f};
  for (size_t i = 0; i < sizes.size(); ++i) {
    engine::Image* ring = MakeShape(s, "Ring" + std::to_string(i), halo->transform(), engine::ImageShape::Circle,
                                    {0.55f, 0.95f, 0.9f, 0.5f - 0.1f * static_cast<float>(i)}, {sizes[i], sizes[i]},
                                    {0.0f, 0.0f});
    ring->outline = 14.0f;
    Pulse(ring->gameObject(), 0.7f, 0.06f + 0.02f * static_cast<float>(i));
  }
  for (int i = 0; i < 3; ++i) {
    engine::Image* star = MakeSprite(s, "Spark" + std::to_string(i), halo->transform(), "star", palette::White,
                                     {54.0f, 54.0f}, {-380.0f + 380.0f * static_cast<float>(i), 330.0f});
    Pulse(star->gameObject(), 1.2f, 0.3f);
  }
  return halo;
}

// A row of three stars on the card: pulsing gold after a win, grey after a loss.
GameObject* StarRow(Scene& s, const char* name, Transform* parent, Color colour, bool pulse,
                    std::vector<engine::Image*>* images = nullptr) {
  GameObject* row = Group(s, name, parent, {0.0f, 150.0f});
  const std::array<vec2, 3> places{vec2{-190.0f, -10.0f}, vec2{0.0f, 20.0f}, vec2{190.0f, -10.0f}};
  for (size_t i = 0; i < places.size(); ++i) {
    const float size = i == 1 ? 190.0f : 150.0f;
    engine::Image* star =
        MakeSprite(s, "Star" + std::to_string(i + 1), row->transform(), "star", colour, {size, size}, places[i]);
    if (pulse) Pulse(star->gameObject(), 1.0f, 0.08f);
    if (images) images->push_back(star);
  }
  return row;
}

GameObject* Inactive(GameObject* go) {
  go->SetActive(false);
  return go;
}

}  // namespace

PlayScreen* BuildPlayScreen(Scene& s, Transform* canvas) {
  // Nothing here but the buttons takes taps: the play area below must get them.
  GameObject* root = MakeScreenRoot(s, "PlayScreen", canvas);
  auto* screen = root->AddComponent<PlayScreen>();
  Transform* t = root->transform();

  // Level with the two round buttons, on the screen's centre line whether the hint shows or
  // not: 390 wide keeps "LEVEL 500" clear of the settings button (to x = 195) and of the hint
  // button (from x = 738 of 1080).
  screen->levelText = MakeLabel(s, "LevelText", t, "", 64, palette::Ink, {390.0f, 140.0f}, {0.0f, -80.0f}, Top);

  MakeIconButton(s, "SettingButton", t, "gear", 150.0f, {120.0f, -150.0f}, palette::Violet, palette::VioletShade,
                 [screen] { screen->OnClickSetting(); }, {{0.0f, 1.0f}, {0.0f, 1.0f}, {0.5f, 0.5f}});
  MakeIconButton(s, "ReplayButton", t, "replay", 150.0f, {-120.0f, -150.0f}, palette::Teal, palette::TealShade,
                 [screen] { screen->OnClickReload(); }, {{1.0f, 1.0f}, {1.0f, 1.0f}, {0.5f, 0.5f}});
  // Beside the replay button, in the top row clear of the board: the hint (a bulb) that
  // offers the video's solve.
  screen->hintButton = MakeIconButton(s, "HintButton", t, "bulb", 124.0f, {-280.0f, -150.0f}, palette::Coral,
                                      palette::CoralShade, [screen] { screen->OnClickHint(); },
                                      {{1.0f, 1.0f}, {1.0f, 1.0f}, {0.5f, 0.5f}})
                           .root->gameObject();
  screen->hintButton->SetActive(false);

  // The message fades as a whole (ribbon and text) and blinks as a whole.
  engine::RectTransform* blinkRect = MakeRect(s, "BlinkMessage", t, {900.0f, 220.0f}, {0.0f, 560.0f});
  auto* blink = blinkRect->gameObject()->AddComponent<BlinkMessage>();
  blink->canvasGroup = blinkRect->gameObject()->AddComponent<engine::CanvasGroup>();
  blink->canvasGroup->blocksRaycasts = false;
  // The ribbon and its stars blink with the text: the whole message flashes, never an empty bar.
  GameObject* ribbon = Group(s, "RibbonGroup", blinkRect->transform());
  MakePanel(s, "Ribbon", ribbon->transform(), {860.0f, 200.0f}, {0.0f, 0.0f}, palette::Gold, palette::GoldShade);
  MakeSprite(s, "StarLeft", ribbon->transform(), "star", palette::White, {84.0f, 84.0f}, {-365.0f, 0.0f});
  MakeSprite(s, "StarRight", ribbon->transform(), "star", palette::White, {84.0f, 84.0f}, {365.0f, 0.0f});
  blink->backing = ribbon;
  // Between the stars, one line, dark on the gold (white on gold is too faint to read).
  blink->text = MakeLabel(s, "Text", blinkRect->transform(), "", 88, palette::Ink, {630.0f, 200.0f}, {0.0f, 4.0f});
  screen->blinkMessage = blink;

  // The praise under the ribbon for a board cleared without a bump.
  engine::Image* praise = MakePanel(s, "Praise", t, {520.0f, 130.0f}, {0.0f, 380.0f}, palette::Teal,
                                    palette::TealShade);
  GameObject* praiseRoot = praise->transform()->parent()->gameObject();
  screen->praiseText = MakeLabel(s, "Text", praise->transform(), "", 72, palette::White, {480.0f, 130.0f}, {0.0f, 4.0f});
  screen->praise = praiseRoot;
  praiseRoot->SetActive(false);

  // The strip of words just above the banner: the tutorial's lines and the tip. The board is
  // fitted above the banner with room to spare even when full, so the strip leaves it clear.
  engine::RectTransform* lineRect = MakeRect(s, "Line", t, {1000.0f, 124.0f}, {0.0f, 232.0f}, Bottom);
  screen->line = lineRect->gameObject();
  screen->lineGroup = screen->line->AddComponent<engine::CanvasGroup>();
  screen->lineGroup->blocksRaycasts = false;
  engine::Image* card = MakeShape(s, "Card", lineRect->transform(), engine::ImageShape::RoundedRect, palette::Paper,
                                  {1000.0f, 124.0f}, {0.0f, 0.0f});
  card->cornerRadius = 40.0f;
  screen->lineText = MakeLabel(s, "Text", lineRect->transform(), "", 44, palette::Ink, {940.0f, 118.0f}, {0.0f, 0.0f});
  screen->line->SetActive(false);
  return screen;
}

StorageNotice* BuildStorageNotice(Scene& s, Transform* canvas) {
  // Under the play screen's top row, clear of the board's top, and over the end screen too:
  // one line while progress is not being kept.
  engine::RectTransform* rect = MakeRect(s, "StorageNotice", canvas, {1000.0f, 64.0f}, {0.0f, -262.0f}, Top);
  auto* notice = rect->gameObject()->AddComponent<StorageNotice>();
  GameObject* line = Group(s, "Line", rect->transform());
  MakeShape(s, "Backing", line->transform(), engine::ImageShape::RoundedRect, palette::HudGlass, {1000.0f, 64.0f},
            {0.0f, 0.0f});
  notice->text = MakeLabel(s, "Text", line->transform(), "", 34, palette::White, {960.0f, 64.0f}, {0.0f, 0.0f});
  notice->line = line;
  line->SetActive(false);
  return notice;
}

EndScreen* BuildEndScreen(Scene& s, Transform* canvas) {
  GameObject* root = MakeScreenRoot(s, "EndScreen", canvas);
  auto* screen = root->AddComponent<EndScreen>();
  Transform* t = root->transform();

  // An opaque night backdrop: it takes the taps, and the board camera is off after a win.
  MakeShape(s, "Backdrop", t, engine::ImageShape::Rect, kNight, {0.0f, 0.0f}, {0.0f, 0.0f}, Fill, true);
  MakeShape(s, "Moon", t, engine::ImageShape::Circle, {1.0f, 1.0f, 1.0f, 0.04f}, {1500.0f, 1500.0f}, {0.0f, kCardY + 280.0f});

  // The celebrations sit behind the card and show around its top; one is picked per win.
  screen->winEffects = {Inactive(StarBurst(s, t)), Inactive(Confetti(s, t)), Inactive(Halo(s, t))};

  engine::Image* card = MakePanel(s, "Card", t, {900.0f, 1040.0f}, {0.0f, kCardY});
  Transform* c = card->transform();
  MakePanel(s, "Ribbon", c, {760.0f, 170.0f}, {0.0f, 520.0f}, palette::Teal, palette::TealShade);

  // A loss turns the ribbon coral and leaves the stars grey; drawn over the teal ribbon,
  // under the title.
  GameObject* lose = Group(s, "LoseEffect", c);
  MakePanel(s, "LoseRibbon", lose->transform(), {760.0f, 170.0f}, {0.0f, 520.0f}, palette::Coral,
            palette::CoralShade);
  StarRow(s, "GreyStars", lose->transform(), palette::Mist, false);
  screen->loseEffects = {Inactive(lose)};

  // Lit gold for a clean clear; the stars a level did not earn stay grey.
  screen->winEffect = Inactive(StarRow(s, "WinStars", c, palette::Gold, true, &screen->winStars));
  screen->starOnColor = palette::Gold;
  screen->starOffColor = palette::Mist;

  // After the lose ribbon in drawing order, so the title shows on either ribbon.
  screen->titleText = MakeLabel(s, "TitleText", c, "", 96, palette::White, {720.0f, 170.0f}, {0.0f, 526.0f});

  screen->levelText = MakeLabel(s, "LevelText", c, "", 64, kCaption, {800.0f, 100.0f}, {0.0f, 350.0f});

  // Under the stars, why they are what they are: the bumps of the level.
  screen->bumpText = MakeLabel(s, "BumpText", c, "", 50, kCaption, {800.0f, 70.0f}, {0.0f, 22.0f});
  // A sticker over the right star when a replay beats the level's best.
  engine::Image* best = MakePanel(s, "NewBest", c, {340.0f, 84.0f}, {270.0f, 262.0f}, palette::Coral,
                                  palette::CoralShade);
  best->cornerRadius = 42.0f;
  MakeLabel(s, "Text", best->transform(), "NEW BEST!", 44, palette::White, {320.0f, 84.0f}, {0.0f, 3.0f});
  screen->newBest = Inactive(best->transform()->parent()->gameObject());

  engine::Image* scoreBox = MakeShape(s, "ScoreBox", c, engine::ImageShape::RoundedRect, {0.95f, 0.91f, 0.86f, 1.0f},
                                      {760.0f, 230.0f}, {0.0f, -140.0f});
  scoreBox->cornerRadius = 40.0f;
  screen->scoreText = MakeLabel(s, "ScoreText", c, "", 80, palette::Ink, {720.0f, 110.0f}, {0.0f, -92.0f});
  screen->totalScoreText =
      MakeLabel(s, "TotalScoreText", c, "", 58, palette::GoldShade, {720.0f, 90.0f}, {0.0f, -195.0f});

  ButtonParts next = MakeButton(s, "NextButton", c, "NEXT", {560.0f, 170.0f}, {0.0f, -380.0f}, palette::Teal,
                                palette::TealShade, [screen] { screen->OnClickNext(); }, Center, 76);
  screen->nextButtonText = next.caption;

  root->SetActive(false);
  return screen;
}
