/*
 * Holds a cell's tile and board position, and recolours its plate whenever a mark count changes.
 */
#include "Scripts/puzzle/GridCell.h"

#include <algorithm>

#include "Scripts/puzzle/Common.h"
#include "Scripts/puzzle/Hexagon.h"

void GridCell::SetHexagon(::Hexagon* hexagon) { hexagon_ = hexagon; }

void GridCell::SetPos(int col, int index) {
  col_ = col;
  index_ = index;
  transform()->set_localPosition(
      {static_cast<float>(col) * Constants::ColDistance, 0.0f, static_cast<float>(index)});
}

// Marks add up: after +1 twice, one -1 still leaves the path look. Surplus removals stop at zero.
void GridCell::AddPathMark(int change) {
  pathMarks_ = std::max(0, pathMarks_ + change);
  UpdatePlate();
}

void GridCell::AddBlockerMark(int change) {
  blockerMarks_ = std::max(0, blockerMarks_ + change);
  UpdatePlate();
}

// A blocker mark outranks path marks; if the chosen material is null, the plate keeps its current
// one.
void GridCell::UpdatePlate() {
  if (!plate) return;
  engine::MaterialRef look = blockerMarks_ > 0 ? blockerMaterial : pathMarks_ > 0 ? pathMaterial : normalMaterial;
  if (look && plate->material != look) plate->material = look;
}
