// One board cell: its column and index from the level file and the tile placed on it. The
// cell template also carries the collider that taps and the tiles' probes find.
#pragma once

#include "engine/core.h"
#include "engine/render.h"

class Hexagon;
class HexagonEditor;

class GridCell : public engine::Component {
 public:
  int Col() const { return col_; }
  void SetCol(int col) { col_ = col; }
  int Index() const { return index_; }
  void SetIndex(int index) { index_ = index; }
  // The tile of the board build; never cleared, a gone tile reads as gone by its own flag.
  ::Hexagon* Hexagon() const { return hexagon_.get(); }
  void SetHexagon(::Hexagon* hexagon);
  // The level editor's tile on this cell.
  ::HexagonEditor* HexagonEditor() const { return hexagonEditor_; }
  void SetHexagonEditor(::HexagonEditor* hexagon) { hexagonEditor_ = hexagon; }

  // Col and Index, and the local position (col * ColDistance, 0, index).
  void SetPos(int col, int index);

  // Set in the cell template: the plate and its looks at rest, on a bumping tile's way and
  // under the tile that blocks it.
  engine::MeshRenderer* plate = nullptr;
  engine::MaterialRef normalMaterial;
  engine::MaterialRef pathMaterial;
  engine::MaterialRef blockerMaterial;

  // A bump marks the cells it shows; marks of bumps at the same time add up, and the
  // blocker's look wins over the path's.
  void AddPathMark(int change);
  void AddBlockerMark(int change);
  bool IsPathMarked() const { return pathMarks_ > 0; }
  bool IsBlockerMarked() const { return blockerMarks_ > 0; }

 private:
  void UpdatePlate();

  int col_ = 0;
  int index_ = 0;
  engine::Ref<::Hexagon> hexagon_;
  ::HexagonEditor* hexagonEditor_ = nullptr;
  int pathMarks_ = 0;
  int blockerMarks_ = 0;
};
