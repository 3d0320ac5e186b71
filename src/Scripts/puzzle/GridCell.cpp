#include "Scripts/puzzle/GridCell.h"

#include "Scripts/puzzle/Common.h"
#include "Scripts/puzzle/Hexagon.h"

void GridCell::SetHexagon(::Hexagon* hexagon) { hexagon_ = hexagon; }

void GridCell::SetPos(int col, int index) {
  col_ = col;
  index_ = index;
  transform()->set_localPosition(
      {static_cast<float>(col) * Constants::ColDistance, 0.0f, static_cast<float>(index)});
}
