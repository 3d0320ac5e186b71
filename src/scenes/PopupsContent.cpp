/*
 * Builds the popups' canvas and the audio object in code. The ui_kit helpers stack on one another:
 * a rect gets an image or a label, and panels and buttons are put together from those. MakePopup
 * lays out the frame that the popups share, and each Build function then fills it and hands the
 * popup component pointers to the parts it works with. Creation order matters throughout, since a
 * later sibling is drawn over an earlier one and takes the tap first. The buttons' callbacks hold
 * plain pointers to components in their own popup's tree.
 */
#include "scenes/PopupsContent.h"

#include <array>
#include <utility>

#include "Scripts/support/AudioManager.h"
#include "Scripts/screens/BackKeyHandler.h"
#include "Scripts/popups/ConfirmPopup.h"
#include "Scripts/popups/NotifyPopup.h"
#include "Scripts/popups/PopupEffectFade.h"
#include "Scripts/popups/PopupEffectMove.h"
#include "Scripts/popups/PopupEffectScale.h"
#include "Scripts/popups/RatePopup.h"
#include "Scripts/popups/SettingPopup.h"
#include "Scripts/screens/StarButton.h"
#include "Scripts/screens/UIManager.h"
#include "Scripts/screens/UISwitch.h"
#include "Scripts/popups/VideoRewardPopup.h"
#include "engine/audio.h"
#include "engine/resources.h"

using engine::Color;
using engine::GameObject;
using engine::Scene;
using engine::Transform;
using glm::vec2;

namespace ui_kit {

// The reference resolution is the one the game canvas uses, so a size in canvas units means the
// same on both.
GameObject* MakeCanvas(Scene& scene, const std::string& name, int sortingOrder, Transform* parent) {
  GameObject* go = scene.CreateGameObject(name, parent);
  go->AddComponent<engine::RectTransform>()->SetFill();
  go->AddComponent<engine::Canvas>()->sortingOrder = sortingOrder;
  go->AddComponent<engine::CanvasScaler>()->referenceResolution = {1080.0f, 1920.0f};
  return go;
}

// The base of the other helpers. With the Fill anchor the size is what is added to the parent's,
// so {0, 0} covers the parent exactly. The position is set last, when the anchors, pivot and size
// are already in place.
engine::RectTransform* MakeRect(Scene& scene, const std::string& name, Transform* parent, vec2 size, vec2 position,
                                Anchor anchor) {
  GameObject* go = scene.CreateGameObject(name, parent);
  auto* rect = go->AddComponent<engine::RectTransform>();
  rect->anchorMin = anchor.min;
  rect->anchorMax = anchor.max;
  rect->pivot = anchor.pivot;
  rect->sizeDelta = size;
  rect->set_anchoredPosition(position);
  return rect;
}

engine::Image* MakeShape(Scene& scene, const std::string& name, Transform* parent, engine::ImageShape shape,
                         Color color, vec2 size, vec2 position, Anchor anchor, bool blocksInput) {
  engine::RectTransform* rect = MakeRect(scene, name, parent, size, position, anchor);
  auto* image = rect->gameObject()->AddComponent<engine::Image>();
  image->shape = shape;
  image->color = color;
  image->raycastTarget = blocksInput;
  // A stretched rect is passed with a zero size and gets the smaller radius, 24. Panels, buttons,
  // switches and settings rows overwrite this value afterwards.
  if (shape == engine::ImageShape::RoundedRect) image->cornerRadius = std::min(size.x, size.y) > 0 ? 36.0f : 24.0f;
  return image;
}

// Has no blocksInput argument: a sprite that must take taps needs raycastTarget set by the caller,
// as the rating stars do.
engine::Image* MakeSprite(Scene& scene, const std::string& name, Transform* parent, const std::string& sprite,
                          Color color, vec2 size, vec2 position, Anchor anchor) {
  engine::Image* image = MakeShape(scene, name, parent, engine::ImageShape::Sprite, color, size, position, anchor);
  image->sprite = sprite;
  return image;
}

engine::Text* MakeLabel(Scene& scene, const std::string& name, Transform* parent, const std::string& text,
                        int fontSize, Color color, vec2 size, vec2 position, Anchor anchor, engine::TextAlign align) {
  engine::RectTransform* rect = MakeRect(scene, name, parent, size, position, anchor);
  auto* label = rect->gameObject()->AddComponent<engine::Text>();
  label->text = text;
  label->fontSize = fontSize;
  label->color = color;
  label->alignment = align;
  label->bold = true;
  return label;
}

// Returns the face, not the root that carries the position. Children hung on the face are drawn
// over it, as the ribbon's title is; to move the whole panel, go through the face's parent.
engine::Image* MakePanel(Scene& scene, const std::string& name, Transform* parent, vec2 size, vec2 position,
                         Color face, Color edge, Anchor anchor) {
  engine::RectTransform* root = MakeRect(scene, name, parent, size, position, anchor);
  // Same size as the face but 14 units lower and created first, so only a strip along the bottom
  // shows.
  engine::Image* shade = MakeShape(scene, "Edge", root->transform(), engine::ImageShape::RoundedRect, edge, size,
                                   {0.0f, -14.0f});
  shade->cornerRadius = 48.0f;
  engine::Image* panel =
      MakeShape(scene, "Face", root->transform(), engine::ImageShape::RoundedRect, face, size, {0.0f, 0.0f});
  panel->cornerRadius = 48.0f;
  return panel;
}

namespace {
// The shade peeks out below the face; the face is the hit area.
ButtonParts RaisedButton(Scene& scene, const std::string& name, Transform* parent, engine::ImageShape shape,
                         vec2 size, vec2 position, Color faceColor, Color shadeColor, std::function<void()> onClick,
                         Anchor anchor) {
  ButtonParts parts;
  parts.root = MakeRect(scene, name, parent, size, position, anchor);
  engine::Image* shade = MakeShape(scene, "Shade", parts.root->transform(), shape, shadeColor, size, {0.0f, -12.0f});
  // Half the height rounds the ends fully: a 340 by 140 button gets a radius of 70.
  shade->cornerRadius = size.y * 0.5f;
  // Created after the shade so that it covers all but the lowest 12 units of it. It must block
  // input, because the Button added below gets its taps through this image.
  parts.face = MakeShape(scene, "Face", parts.root->transform(), shape, faceColor, size, {0.0f, 0.0f}, Center,
                         /*blocksInput=*/true);
  parts.face->cornerRadius = size.y * 0.5f;
  // The Button sits on the face, so its tints leave the shade alone. To hide the whole button
  // switch off parts.root; hiding the face would leave the shade on the screen.
  parts.button = parts.face->gameObject()->AddComponent<engine::Button>();
  // These colours tint the face's own colour, so white shows it unchanged.
  parts.button->normalColor = palette::White;
  parts.button->pressedColor = {0.78f, 0.78f, 0.8f, 1.0f};
  parts.button->disabledColor = {0.62f, 0.62f, 0.66f, 0.7f};
  parts.button->onClick = std::move(onClick);
  return parts;
}
}  // namespace

// The caption's box is as large as the button, so a long caption needs a smaller fontSize; the
// privacy buttons pass 54.
ButtonParts MakeButton(Scene& scene, const std::string& name, Transform* parent, const std::string& caption,
                       vec2 size, vec2 position, Color face, Color shade, std::function<void()> onClick,
                       Anchor anchor, int fontSize) {
  ButtonParts parts = RaisedButton(scene, name, parent, engine::ImageShape::RoundedRect, size, position, face, shade,
                                   std::move(onClick), anchor);
  parts.caption =
      MakeLabel(scene, "Caption", parts.face->transform(), caption, fontSize, palette::White, size, {0.0f, 4.0f});
  return parts;
}

// Leaves parts.caption as ButtonParts sets it, since there is no label here.
ButtonParts MakeIconButton(Scene& scene, const std::string& name, Transform* parent, const std::string& sprite,
                           float diameter, vec2 position, Color face, Color shade, std::function<void()> onClick,
                           Anchor anchor) {
  ButtonParts parts = RaisedButton(scene, name, parent, engine::ImageShape::Circle, {diameter, diameter}, position,
                                   face, shade, std::move(onClick), anchor);
  // The icon takes 56% of the disc: about 65 units on the 116 unit close button.
  MakeSprite(scene, "Icon", parts.face->transform(), sprite, palette::White, {diameter * 0.56f, diameter * 0.56f},
             {0.0f, 0.0f});
  return parts;
}

}  // namespace ui_kit

namespace {

using namespace ui_kit;

// Picks the effect MakePopup adds besides the fade: a move for DropIn, a scale for Pop.
enum class Entrance { DropIn, Pop };

// The parts every popup shares: a dimmed backdrop that swallows taps, a panel with a title
// ribbon and a close button, the opacity group for the fade and the entrance effect.
struct PopupFrame {
  // The root holds the popup component and the effects. Parts added by a builder belong under
  // content, which is what the entrance moves or scales; a part placed on the root would stand
  // still while the panel moves.
  GameObject* root = nullptr;
  Transform* content = nullptr;
  engine::Text* title = nullptr;
};

// P must be a component with a Hide method, which the close button calls. The frame is filled in
// here and can be read once the call returns; builders then add their parts under an already
// inactive root.
template <class P>
P* MakePopup(Scene& scene, const std::string& name, Transform* parent, vec2 panelSize, const std::string& title,
             Entrance entrance, PopupFrame& frame) {
  engine::RectTransform* rootRect = MakeRect(scene, name, parent, {0.0f, 0.0f}, {0.0f, 0.0f}, Fill);
  frame.root = rootRect->gameObject();
  // The group is added first, so it is on the object before the popup and the fade are.
  frame.root->AddComponent<engine::CanvasGroup>();
  P* popup = frame.root->AddComponent<P>();
  frame.root->AddComponent<PopupEffectFade>();

  // A child of the root rather than of the content, so it keeps covering the screen while the
  // panel drops or scales. It comes before the content to lie beneath it.
  MakeShape(scene, "Backdrop", frame.root->transform(), engine::ImageShape::Rect, palette::Dim, {0.0f, 0.0f},
            {0.0f, 0.0f}, Fill, /*blocksInput=*/true);
  engine::RectTransform* content = MakeRect(scene, "Content", frame.root->transform(), panelSize, {0.0f, 0.0f});
  frame.content = content->transform();
  MakePanel(scene, "Panel", frame.content, panelSize, {0.0f, 0.0f});
  // Panels take the taps that miss their buttons, so a tap on the panel does not reach the game.
  MakeShape(scene, "HitArea", frame.content, engine::ImageShape::RoundedRect, Color(0.0f), panelSize, {0.0f, 0.0f},
            Center, /*blocksInput=*/true);

  // The title ribbon straddles the panel's top edge.
  engine::Image* ribbon = MakePanel(scene, "Ribbon", frame.content, {panelSize.x - 120.0f, 150.0f},
                                    {0.0f, panelSize.y * 0.5f}, palette::Teal, palette::TealShade);
  // The ribbon's centre lies on the panel's edge: on a panel 640 high it is at y 320 and spans 245
  // to 395. The label is 40 units narrower than the ribbon.
  frame.title = MakeLabel(scene, "Title", ribbon->transform(), title, 72, palette::White,
                          {panelSize.x - 160.0f, 150.0f}, {0.0f, 4.0f});

  // Must come after the hit area, which would otherwise take its taps. On a 900 by 640 panel it is
  // centred at (414, 300), so its disc reaches 22 units past the panel's side.
  MakeIconButton(scene, "CloseButton", frame.content, "close", 116.0f, {panelSize.x * 0.5f - 36.0f,
                 panelSize.y * 0.5f - 20.0f}, palette::Coral, palette::CoralShade, [popup] { popup->Hide(); });

  if (entrance == Entrance::DropIn) {
    auto* move = frame.root->AddComponent<PopupEffectMove>();
    move->moveContent = frame.content;
    move->moveDistance = 500.0f;
  } else {
    frame.root->AddComponent<PopupEffectScale>()->scaleContent = frame.content;
  }
  frame.root->SetActive(false);  // popups wait switched off until they are shown
  return popup;
}

// The question is left empty here and goes in through popup->text.
void BuildConfirm(Scene& scene, Transform* parent) {
  PopupFrame f;
  auto* popup = MakePopup<ConfirmPopup>(scene, "ConfirmPopup", parent, {900.0f, 640.0f}, "CONFIRM", Entrance::Pop, f);
  // 56 px: "Replay the current level?" fits one line instead of leaving "level?" alone.
  popup->text = MakeLabel(scene, "Text", f.content, "", 56, palette::Ink, {800.0f, 240.0f}, {0.0f, 50.0f});
  // Each button is 340 wide and centred 195 from the middle, which leaves 50 units between NO and
  // YES.
  MakeButton(scene, "NoButton", f.content, "NO", {340.0f, 140.0f}, {-195.0f, -200.0f}, palette::Coral,
             palette::CoralShade, [popup] { popup->OnClickNo(); });
  MakeButton(scene, "YesButton", f.content, "YES", {340.0f, 140.0f}, {195.0f, -200.0f}, palette::Teal,
             palette::TealShade, [popup] { popup->OnClickYes(); });
}

void BuildNotify(Scene& scene, Transform* parent) {
  PopupFrame f;
  auto* popup =
      MakePopup<NotifyPopup>(scene, "NotifyPopup", parent, {900.0f, 600.0f}, "NOTICE", Entrance::DropIn, f);
  popup->text = MakeLabel(scene, "Text", f.content, "", 56, palette::Ink, {780.0f, 250.0f}, {0.0f, 40.0f});
  // The ribbon's label is handed over too, so the heading can differ from "NOTICE".
  popup->title = f.title;
  MakeButton(scene, "OkButton", f.content, "OK", {400.0f, 140.0f}, {0.0f, -185.0f}, palette::Teal, palette::TealShade,
             [popup] { popup->Hide(); });
}

void BuildVideoReward(Scene& scene, Transform* parent) {
  PopupFrame f;
  auto* popup = MakePopup<VideoRewardPopup>(scene, "VideoRewardPopup", parent, {900.0f, 800.0f}, "NEED A HAND?",
                                            Entrance::DropIn, f);
  // The offer wears the hint button's face: the white bulb on its coral disc, on a warm halo.
  MakeShape(scene, "Halo", f.content, engine::ImageShape::Circle, {1.0f, 0.93f, 0.74f, 1.0f}, {230.0f, 230.0f},
            {0.0f, 150.0f});
  // Halo, disc and bulb share one centre and go from largest to smallest, as each would hide a
  // smaller one created before it. The halo shows as a ring 30 units wide.
  MakeShape(scene, "Disc", f.content, engine::ImageShape::Circle, palette::Coral, {170.0f, 170.0f}, {0.0f, 150.0f});
  MakeSprite(scene, "Reward", f.content, "bulb", palette::White, {100.0f, 100.0f}, {0.0f, 150.0f});
  popup->text = MakeLabel(scene, "Text", f.content, "", 54, palette::Ink, {780.0f, 170.0f}, {0.0f, -60.0f});
  // There is no button to decline; the frame's close button does that.
  MakeButton(scene, "WatchButton", f.content, "WATCH", {480.0f, 150.0f}, {0.0f, -260.0f}, palette::Violet,
             palette::VioletShade, [popup] { popup->OnClickWatch(); });
}

void BuildRate(Scene& scene, Transform* parent) {
  PopupFrame f;
  auto* popup = MakePopup<RatePopup>(scene, "RatePopup", parent, {940.0f, 780.0f}, "RATE US", Entrance::Pop, f);
  MakeLabel(scene, "Question", f.content, "Enjoying the puzzles?", 58, palette::Ink, {820.0f, 90.0f}, {0.0f, 200.0f});
  MakeLabel(scene, "Hint", f.content, "Tap a star to rate the game", 44, {0.45f, 0.5f, 0.6f, 1.0f}, {820.0f, 70.0f},
            {0.0f, 125.0f});
  constexpr int kStars = 5;
  constexpr float kSpacing = 160.0f;
  for (int i = 0; i < kStars; ++i) {
    // Centres the row on the panel: x runs from (0 - 2) * 160 = -320 to 320, and stars 150 wide
    // stand 10 units apart.
    const float x = (static_cast<float>(i) - (kStars - 1) * 0.5f) * kSpacing;
    engine::RectTransform* slot = MakeRect(scene, "Star" + std::to_string(i + 1), f.content, {150.0f, 150.0f},
                                           {x, -10.0f});
    engine::Image* image =
        MakeSprite(scene, "Picture", slot->transform(), "star", palette::Mist, {150.0f, 150.0f}, {0.0f, 0.0f});
    image->raycastTarget = true;  // the star's picture is its button
    // The star's logic sits on the slot while the Button sits on the picture, the image that is
    // hit; the callback links the two.
    auto* star = slot->gameObject()->AddComponent<StarButton>();
    star->image = image;
    star->onColor = palette::Gold;
    star->offColor = palette::Mist;
    auto* button = image->gameObject()->AddComponent<engine::Button>();
    button->pressedColor = {0.85f, 0.85f, 0.85f, 1.0f};
    button->onClick = [star] { star->OnTouch(); };
    // Pushed from left to right, so index i is the star named i + 1.
    popup->starButtons.push_back(star);
  }
  ButtonParts rate = MakeButton(scene, "RateButton", f.content, "RATE", {440.0f, 150.0f}, {0.0f, -240.0f},
                                palette::Teal, palette::TealShade, [popup] { popup->OnClickRate(); });
  // RATE starts disabled, and the popup gets the button itself so that it can switch it on.
  rate.button->interactable = false;
  popup->rateButton = rate.button;
}

// The switch shows the state; the row it sits on takes the tap (see BuildSettings).
UISwitch* MakeSwitch(Scene& scene, Transform* parent, vec2 position) {
  engine::Image* track = MakeShape(scene, "Switch", parent, engine::ImageShape::RoundedRect, palette::Teal,
                                   {200.0f, 100.0f}, position);
  track->cornerRadius = 50.0f;
  // The knob is anchored at the track's centre: its anchored x and local x are one coordinate.
  engine::Image* knob = MakeShape(scene, "Knob", track->transform(), engine::ImageShape::Circle, palette::White,
                                  {84.0f, 84.0f}, {UISwitch::KnobX, 0.0f});
  // The switch starts as on in three places that must agree: the teal track, the knob at KnobX and
  // isOn.
  auto* sw = track->gameObject()->AddComponent<UISwitch>();
  sw->border = track;
  sw->circle = knob;
  sw->colorOn = palette::Teal;
  sw->colorOff = palette::Mist;
  sw->isOn = true;
  return sw;
}

void BuildSettings(Scene& scene, Transform* parent) {
  PopupFrame f;
  auto* popup =
      MakePopup<SettingPopup>(scene, "SettingPopup", parent, {940.0f, 1220.0f}, "SETTINGS", Entrance::DropIn, f);
  // The order is tied to the switch assignments after the loop, which go by index; reordering the
  // names alone would wire a label to another setting.
  const std::array<const char*, 4> names{"SOUND", "MUSIC", "VIBRATION", "AUTO SAVE"};
  std::array<UISwitch*, 4> switches{};
  for (size_t i = 0; i < names.size(); ++i) {
    // Rows are 132 high at a step of 152, so 20 units part them: y is 405, 253, 101 and -51. The
    // last ends at -117, just above the version line, whose top is at -125; a fifth row would run
    // over it.
    const float y = 405.0f - static_cast<float>(i) * 152.0f;
    // The whole row is the switch's button: a tap on its label toggles it as one on the switch.
    engine::Image* row = MakeShape(scene, std::string(names[i]) + "Row", f.content, engine::ImageShape::RoundedRect,
                                   {0.95f, 0.91f, 0.86f, 1.0f}, {820.0f, 132.0f}, {0.0f, y}, Center,
                                   /*blocksInput=*/true);
    row->cornerRadius = 40.0f;
    MakeLabel(scene, "Label", row->transform(), names[i], 56, palette::Ink, {480.0f, 132.0f}, {-120.0f, 0.0f}, Center,
              engine::TextAlign::Left);
    // The switch covers x 170 to 370 in the row and the label's box ends at 120, so they do not
    // overlap.
    UISwitch* sw = MakeSwitch(scene, row->transform(), {270.0f, 0.0f});
    auto* button = row->gameObject()->AddComponent<engine::Button>();
    button->pressedColor = {0.9f, 0.9f, 0.9f, 1.0f};
    // Captures this row's own switch pointer by value, so each row toggles its own switch.
    button->onClick = [sw] { sw->OnClick(); };
    switches[i] = sw;
  }
  popup->soundSwitch = switches[0];
  popup->musicSwitch = switches[1];
  popup->vibrationSwitch = switches[2];
  popup->autoSaveSwitch = switches[3];

  // "VERSION" and the number meet at the centre line.
  MakeLabel(scene, "VersionCaption", f.content, "VERSION", 44, {0.45f, 0.5f, 0.6f, 1.0f}, {300.0f, 70.0f},
            {-162.0f, -160.0f}, Center, engine::TextAlign::Right);
  // The caption's box ends at -162 + 150 = -12 and this one starts at 12, which leaves a gap of
  // 24.
  popup->version = MakeLabel(scene, "Version", f.content, "", 44, palette::Ink, {300.0f, 70.0f}, {162.0f, -160.0f},
                             Center, engine::TextAlign::Left);

  MakeButton(scene, "PrivacyButton", f.content, "PRIVACY POLICY", {640.0f, 130.0f}, {0.0f, -290.0f}, palette::Violet,
             palette::VioletShade, [popup] { popup->OpenPrivacyPolicy(); }, Center, 54);
  ButtonParts choices =
      MakeButton(scene, "PrivacyChoicesButton", f.content, "PRIVACY CHOICES", {640.0f, 130.0f}, {0.0f, -450.0f},
                 palette::Violet, palette::VioletShade, [popup] { popup->OnClickPrivacyChoices(); }, Center, 54);
  // The root is kept, so that face, shade and caption are shown or hidden together.
  popup->privacyChoices = choices.root->gameObject();
}

}  // namespace

// The popups are direct children of one canvas at sorting order 100. The manager and the back key
// handler sit on its root, which stays active while the popups are switched off.
GameObject* BuildUIManager(Scene& scene) {
  GameObject* root = MakeCanvas(scene, "UIManager", 100);
  root->AddComponent<UIManager>();
  root->AddComponent<BackKeyHandler>();
  Transform* parent = root->transform();
  BuildConfirm(scene, parent);
  BuildNotify(scene, parent);
  BuildVideoReward(scene, parent);
  BuildRate(scene, parent);
  BuildSettings(scene, parent);
  return root;
}

GameObject* BuildAudioManager(Scene& scene) {
  GameObject* go = scene.CreateGameObject("AudioManager");
  auto* audio = go->AddComponent<AudioManager>();
  const std::string folder = engine::Paths::Join(engine::Resources::ContentRoot(), "sounds");
  // Each name serves twice: "jump" is both the file jump.wav and the clip's name. A clip that
  // fails is left out and those after it move up, so look sounds up by name, not by position.
  for (const char* name : {"jump", "water_drop", "bad", "win", "lose", "success"}) {
    // A clip that fails to load is logged by the loader; the other sounds still play.
    if (engine::AudioClipRef clip = engine::LoadAudioClip(engine::Paths::Join(folder, std::string(name) + ".wav"), name))
      audio->sounds.push_back(std::move(clip));
  }
  // The calm loop made by scripts/make-music; a missing file leaves the game without music.
  if (engine::AudioClipRef music = engine::LoadAudioClip(engine::Paths::Join(folder, "calm.wav"), "calm")) {
    audio->musics.push_back(std::move(music));
    // Set only once the clip is in the list, so startMusic does not name music that failed to
    // load.
    audio->startMusic = "calm";
  }
  return go;
}
