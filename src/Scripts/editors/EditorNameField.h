// The name a save goes under, shown on screen and typed in the editor: Tab (or a click on
// the field) starts typing, Enter keeps the name, Escape goes back to the one before.
// While typing, every key is the field's, so the editors' letter shortcuts stay quiet.
#pragma once

#include <functional>
#include <string>

#include "engine/core.h"
#include "engine/input.h"
#include "engine/ui.h"

class EditorNameField : public engine::Component {
 public:
  // Set in the scene.
  engine::Text* label = nullptr;
  std::string extension = ".json";

  void Start() override { Draw(); }

  const std::string& name() const { return name_; }
  // A valid name (EditorFiles::IsValidName) replaces the current one; false otherwise.
  bool SetName(const std::string& name);
  bool editing() const { return editing_; }
  void BeginEdit();
  // Keys while typing, and Tab to start: true when the key was the field's.
  bool OnKeyDown(const engine::KeyPress& key);

  // Called when the name changes.
  std::function<void()> onChanged;

 private:
  void EndEdit(bool keep);
  void Draw();

  std::string name_ = "temp";
  std::string before_;
  bool editing_ = false;
};
