// One cell of the grid layout editor's candidate grid: selected cells make up a board layout.
#pragma once

#include "engine/core.h"
#include "engine/render.h"

class GridEditorCell : public engine::Component {
 public:
  // Set in the cell template.
  engine::MeshRenderer* meshRenderer = nullptr;
  engine::MaterialRef normalMaterial;
  engine::MaterialRef selectedMaterial;

  bool isSelected = false;

  void Awake() override;

  bool IsSelected() const { return isSelected; }
  // Also shows the state through the cell's material.
  void SetIsSelected(bool selected);
};
