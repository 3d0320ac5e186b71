/*
 * Keeps a cell's selected flag and its material in step, starting unselected.
 */
#include "Scripts/editors/GridEditorCell.h"

void GridEditorCell::Awake() { SetIsSelected(false); }

void GridEditorCell::SetIsSelected(bool selected) {
  isSelected = selected;
  if (meshRenderer) meshRenderer->material = selected ? selectedMaterial : normalMaterial;
}
