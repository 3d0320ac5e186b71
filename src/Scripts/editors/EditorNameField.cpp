/*
 * Edits a file name in place and redraws the label after each change. BeginEdit keeps the old name
 * in before_, OnKeyDown then changes name_ directly, and EndEdit either accepts the result or
 * restores the old one. onChanged therefore fires once at the end of typing, not for each key.
 */
#include "Scripts/editors/EditorNameField.h"

#include "Scripts/editors/EditorFiles.h"

namespace {
constexpr int kTab = '\t', kEnter = '\r', kEscape = 27, kBackspace = '\b';
}  // namespace

bool EditorNameField::SetName(const std::string& name) {
  if (!EditorFiles::IsValidName(name)) return false;
  const bool changed = name != name_;
  name_ = name;
  Draw();
  if (changed && onChanged) onChanged();
  return true;
}

void EditorNameField::BeginEdit() {
  if (editing_) return;
  editing_ = true;
  before_ = name_;
  Draw();
}

void EditorNameField::EndEdit(bool keep) {
  editing_ = false;
  // Backspace can empty the name while typing, so Enter on an empty name also brings back the old
  // one.
  if (!keep || name_.empty()) name_ = before_;
  Draw();
  if (name_ != before_ && onChanged) onChanged();
}

bool EditorNameField::OnKeyDown(const engine::KeyPress& key) {
  if (!editing_) {
    // Ctrl+Tab and Alt+Tab are left to the caller.
    if (key.key != kTab || key.ctrl || key.alt) return false;
    BeginEdit();
    return true;
  }
  if (key.key == kEnter || key.key == kTab) {
    EndEdit(true);
  } else if (key.key == kEscape) {
    EndEdit(false);
  } else if (key.key == kBackspace) {
    if (!name_.empty()) name_.pop_back();
    Draw();
  } else if (!key.ctrl && !key.alt && name_.size() < EditorFiles::MaxNameLength) {
    // Stays 0 for a key that has no valid character, which is swallowed without effect. Shift is
    // ignored for letters, so they go in as lower case, as IsValidName requires.
    char c = 0;
    if (key.key >= 'a' && key.key <= 'z') c = static_cast<char>(key.key);
    else if (key.key >= '0' && key.key <= '9' && !key.shift) c = static_cast<char>(key.key);
    else if (key.key == '-') c = key.shift ? '_' : '-';
    else if (key.key == '_') c = '_';
    if (c) {
      name_.push_back(c);
      Draw();
    }
  }
  return true;  // every key is the field's while typing
}

void EditorNameField::Draw() {
  if (!label) return;
  const std::string text = editing_ ? "Name: " + name_ + "_" + extension + " \u00b7 Enter keeps, Esc cancels"
                                    : "Name: " + name_ + extension + " \u00b7 Tab renames";
  if (label->text != text) label->text = text;
}
