// The benchmarks' full board, shared by the desktop's render benchmark and the browser's frame
// benchmark (bench/web/board_frame.cpp), so both draw the same picture.
#pragma once

#include <cmath>

#include <glm/glm.hpp>

#include "engine/core.h"
#include "engine/render.h"
#include "engine/ui.h"
#include "scenes/GameScene.h"

namespace bench_board {

using engine::GameObject;

// Objects go into the persistent scene, so BuildBoard can run right after a world Reset, with no
// scene loaded.
inline GameObject* Make(const char* name, engine::Transform* parent = nullptr) {
  return engine::World::Get().persistentScene()->CreateGameObject(name, parent);
}

// 99 tiles on 99 cells (11 columns of 9), lit, with shadows; the game's camera rig, background
// and a play screen's worth of UI.
inline void BuildBoard() {
  // Meshes and materials are made once, before the loop, and shared by all 99 cells and 99 tiles,
  // so the loop adds objects and renderers but no geometry.
  auto plate = engine::HexPrismMesh(1.1f, 0.38f, 0.06f);
  auto tile = engine::HexTileMesh(0.92f, 0.45f);
  auto cellMat = engine::MakeMaterial("Cell", {0.93f, 0.94f, 0.97f, 1.0f});
  const auto tileMats = game_look::TileMaterials();
  GameObject* light = Make("Light");
  light->transform()->set_localEulerAngles({55.0f, -35.0f, 0.0f});
  light->AddComponent<engine::DirectionalLight>();
  GameObject* board = Make("Board");
  for (int col = 0; col < 11; ++col)
    for (int row = 0; row < 9; ++row) {
      // Centres the columns on x = 0: column 0 lies at -8.7 and column 10 at 8.7. Rows are 2 apart
      // in z, and odd columns shift by 1 to interlock like hexagons, so even columns run from -9
      // to 7 and odd ones from -8 to 8.
      const glm::vec3 p{(static_cast<float>(col) - 5.0f) * 1.74f, 0.0f,
                        static_cast<float>(row * 2 + (col & 1)) - 9.0f};
      GameObject* cell = Make("Cell", board->transform());
      cell->transform()->set_localPosition(p + glm::vec3(0, -0.1f, 0));
      auto* cr = cell->AddComponent<engine::MeshRenderer>();
      cr->mesh = plate;
      cr->material = cellMat;
      cr->receiveShadows = true;
      GameObject* t = Make("Tile");
      t->transform()->set_position(p + glm::vec3(0, 0.3f, 0));
      // Turns each tile to one of six headings 60 degrees apart: column 3, row 4 gives 7 % 6 = 1,
      // hence 60 degrees.
      t->transform()->set_localEulerAngles({0.0f, 60.0f * static_cast<float>((col + row) % 6), 0.0f});
      auto* tr = t->AddComponent<engine::MeshRenderer>();
      tr->mesh = tile;
      // The material cycles along the same diagonals as the heading. The modulo needs at least one
      // tile material.
      tr->material = tileMats[static_cast<size_t>(col + row) % tileMats.size()];
      tr->castShadows = true;
    }
  GameObject* rig = Make("CameraRoot");
  GameObject* camGo = Make("Camera", rig->transform());
  const float pitch = glm::radians(game_look::CameraPitch);
  // Height and setback come from one angle, which also tilts the camera, so it looks at the rig's
  // origin from CameraDistance away. At a pitch of 30 degrees and a distance of 10 it would sit 5
  // up and 8.66 back.
  camGo->transform()->set_localPosition(
      {0.0f, game_look::CameraDistance * std::sin(pitch), -game_look::CameraDistance * std::cos(pitch)});
  camGo->transform()->set_localEulerAngles({game_look::CameraPitch, 0.0f, 0.0f});
  auto* cam = camGo->AddComponent<engine::Camera>();
  cam->orthographic = true;
  cam->orthographicSize = game_look::CameraSize;
  cam->farClipPlane = 300.0f;
  GameObject* bg = Make("Background", camGo->transform());
  // As the camera's child the background follows the view; its depth of 150 must stay below the
  // far plane of 300.
  bg->transform()->set_localPosition({0, 0, 150});
  auto* sprite = bg->AddComponent<engine::SpriteRenderer>();
  sprite->sprite = "background";
  sprite->size = {200, 200};
  sprite->color = {0.8f, 0.9f, 1.0f, 1.0f};

  GameObject* canvas = Make("Canvas");
  canvas->AddComponent<engine::RectTransform>();
  canvas->AddComponent<engine::Canvas>();
  canvas->AddComponent<engine::CanvasScaler>();
  auto widget = [&](const char* name, glm::vec2 anchor, glm::vec2 pos, glm::vec2 size) {
    GameObject* go = Make(name, canvas->transform());
    auto* rt = go->AddComponent<engine::RectTransform>();
    // Both anchors share one point, so sizeDelta is the widget's whole size and the position is an
    // offset from that point.
    rt->anchorMin = rt->anchorMax = anchor;
    rt->sizeDelta = size;
    rt->set_anchoredPosition(pos);
    return go;
  };
  // The sign picks the corner and turns the offset inwards: -1 gives the top left, 140 to the
  // right, with the gear; 1 gives the top right, 140 to the left, with the replay icon.
  for (float x : {-1.0f, 1.0f}) {
    GameObject* b = widget("Button", {x < 0 ? 0.0f : 1.0f, 1.0f}, {-x * 140, -140}, {150, 150});
    auto* img = b->AddComponent<engine::Image>();
    img->shape = engine::ImageShape::Circle;
    img->color = {0.45f, 0.4f, 0.85f, 1.0f};
    b->AddComponent<engine::Button>();
    GameObject* icon = Make("Icon", b->transform());
    icon->AddComponent<engine::RectTransform>()->sizeDelta = {90, 90};
    auto* ii = icon->AddComponent<engine::Image>();
    ii->shape = engine::ImageShape::Sprite;
    ii->sprite = x < 0 ? "gear" : "replay";
  }
  GameObject* title = widget("Level", {0.5f, 1.0f}, {0, -140}, {600, 120});
  auto* text = title->AddComponent<engine::Text>();
  text->text = "LEVEL 99";
  text->fontSize = 90;
  text->color = {0.2f, 0.25f, 0.35f, 1.0f};
}

}  // namespace bench_board
