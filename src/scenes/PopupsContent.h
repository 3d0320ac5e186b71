// The start scene's persistent UI and audio: the UIManager object with every popup under it
// (all switched off), and the AudioManager with its six clips. Also the small kit of panels,
// labels and buttons that the game's screens are drawn with, so every screen shares one look.
#pragma once

#include <functional>
#include <string>

#include <glm/glm.hpp>

#include "engine/core.h"
#include "engine/render.h"
#include "engine/ui.h"

// Creates the UIManager (a full-screen canvas above the game's own) and its popups.
engine::GameObject* BuildUIManager(engine::Scene& scene);
// Creates the AudioManager with the clips <content>/sounds/<name>.wav and the music calm.wav,
// started at once and looping.
engine::GameObject* BuildAudioManager(engine::Scene& scene);

namespace ui_kit {

// One palette for every screen and popup.
namespace palette {
inline const engine::Color Ink{0.17f, 0.22f, 0.34f, 1.0f};        // text on light panels
inline const engine::Color Paper{1.0f, 0.976f, 0.945f, 1.0f};      // panel face
inline const engine::Color PaperShade{0.86f, 0.80f, 0.74f, 1.0f};  // panel edge below the face
inline const engine::Color Teal{0.16f, 0.75f, 0.69f, 1.0f};        // main action
inline const engine::Color TealShade{0.09f, 0.52f, 0.49f, 1.0f};
inline const engine::Color Coral{1.0f, 0.42f, 0.42f, 1.0f};        // close / decline
inline const engine::Color CoralShade{0.76f, 0.27f, 0.30f, 1.0f};
inline const engine::Color Gold{1.0f, 0.79f, 0.24f, 1.0f};         // stars, scores
inline const engine::Color GoldShade{0.80f, 0.56f, 0.10f, 1.0f};
inline const engine::Color Violet{0.45f, 0.38f, 0.85f, 1.0f};      // secondary action
inline const engine::Color VioletShade{0.30f, 0.24f, 0.62f, 1.0f};
inline const engine::Color Mist{0.76f, 0.78f, 0.84f, 1.0f};        // switched off, unlit
inline const engine::Color White{1.0f, 1.0f, 1.0f, 1.0f};
inline const engine::Color Dim{0.05f, 0.06f, 0.12f, 0.62f};        // behind a popup
inline const engine::Color HudGlass{0.10f, 0.12f, 0.22f, 0.38f};   // play screen chips
}  // namespace palette

struct Anchor {
  glm::vec2 min{0.5f, 0.5f};
  glm::vec2 max{0.5f, 0.5f};
  glm::vec2 pivot{0.5f, 0.5f};
};
inline constexpr Anchor Center{};
inline constexpr Anchor Top{{0.5f, 1.0f}, {0.5f, 1.0f}, {0.5f, 1.0f}};
inline constexpr Anchor TopLeft{{0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}};
inline constexpr Anchor TopRight{{1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}};
inline constexpr Anchor Bottom{{0.5f, 0.0f}, {0.5f, 0.0f}, {0.5f, 0.0f}};
inline constexpr Anchor Fill{{0.0f, 0.0f}, {1.0f, 1.0f}, {0.5f, 0.5f}};

// A root canvas at the 1080 x 1920 reference resolution.
engine::GameObject* MakeCanvas(engine::Scene& scene, const std::string& name, int sortingOrder,
                               engine::Transform* parent = nullptr);
// An empty UI rectangle.
engine::RectTransform* MakeRect(engine::Scene& scene, const std::string& name, engine::Transform* parent,
                                glm::vec2 size, glm::vec2 position, Anchor anchor = Center);
// A filled shape; it takes no pointer unless `blocksInput`.
engine::Image* MakeShape(engine::Scene& scene, const std::string& name, engine::Transform* parent,
                         engine::ImageShape shape, engine::Color color, glm::vec2 size, glm::vec2 position,
                         Anchor anchor = Center, bool blocksInput = false);
// A named picture of the sprite set ("star", "close", "gear", ...), taking no pointer.
engine::Image* MakeSprite(engine::Scene& scene, const std::string& name, engine::Transform* parent,
                          const std::string& sprite, engine::Color color, glm::vec2 size, glm::vec2 position,
                          Anchor anchor = Center);
engine::Text* MakeLabel(engine::Scene& scene, const std::string& name, engine::Transform* parent,
                        const std::string& text, int fontSize, engine::Color color, glm::vec2 size,
                        glm::vec2 position, Anchor anchor = Center,
                        engine::TextAlign align = engine::TextAlign::Center);
// A rounded panel with a darker edge below it: the face the other elements sit on.
engine::Image* MakePanel(engine::Scene& scene, const std::string& name, engine::Transform* parent, glm::vec2 size,
                         glm::vec2 position, engine::Color face = palette::Paper,
                         engine::Color edge = palette::PaperShade, Anchor anchor = Center);

struct ButtonParts {
  engine::RectTransform* root = nullptr;
  engine::Image* face = nullptr;
  engine::Button* button = nullptr;
  engine::Text* caption = nullptr;  // null for icon buttons
};
// A raised pill button: a shade below, the face (the hit area) on top, darker while pressed.
ButtonParts MakeButton(engine::Scene& scene, const std::string& name, engine::Transform* parent,
                       const std::string& caption, glm::vec2 size, glm::vec2 position, engine::Color face,
                       engine::Color shade, std::function<void()> onClick, Anchor anchor = Center,
                       int fontSize = 64);
// A round raised button showing a named sprite.
ButtonParts MakeIconButton(engine::Scene& scene, const std::string& name, engine::Transform* parent,
                           const std::string& sprite, float diameter, glm::vec2 position, engine::Color face,
                           engine::Color shade, std::function<void()> onClick, Anchor anchor = Center);

}  // namespace ui_kit
