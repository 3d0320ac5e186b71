/*
 * Reads layouts and levels into the flat integer lists the editors use, and guards saves against
 * replacing a file by surprise. A save gets its path from ContentPath, asks MayWrite, writes the
 * file itself and then reports it with Wrote. The set of written paths is shared by both editors
 * and lasts until ClearRun.
 */
#include "Scripts/editors/EditorFiles.h"

#include <filesystem>
#include <system_error>

#include "engine/core.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "levels/level_file.h"

std::string EditorFiles::openLayoutFile;
std::string EditorFiles::openLevelFile;
std::set<std::string> EditorFiles::written_;

namespace {
// Tests start every case from an empty world; what a run opened and wrote starts empty too.
void HookReset() {
  static bool hooked = false;
  if (hooked) return;
  hooked = true;
  engine::World::Get().AddResetHook([] { EditorFiles::ClearRun(); });
}
}  // namespace

bool EditorFiles::IsValidName(const std::string& name) {
  if (name.empty() || name.size() > MaxNameLength) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  return true;
}

std::string EditorFiles::NameOf(const std::string& path) {
  const std::filesystem::path p(path);
  // "ring.json" gives "ring", while "My Ring.json" has capitals and a space and so gives "temp".
  const std::string stem = p.extension() == ".json" ? p.stem().string() : p.filename().string();
  return IsValidName(stem) ? stem : "temp";
}

std::optional<GridLayout> EditorFiles::ReadLayout(const std::string& path) {
  std::string text, error;
  levels::Layout layout;
  // Parsing runs only after a successful read, so the error text belongs to the step that failed.
  if (!levels::ReadTextFile(path, &text, &error) || !levels::ParseLayout(text, &layout, &error)) {
    engine::Log::Error("Cannot open layout " + path + ": " + error);
    return std::nullopt;
  }
  GridLayout out;
  for (const levels::Position& p : layout.cells) out.positions.insert(out.positions.end(), {p.col, p.index});
  return out;
}

std::optional<LevelData> EditorFiles::ReadLevel(const std::string& path) {
  std::string text, error;
  levels::Level level;
  if (!levels::ReadTextFile(path, &text, &error) || !levels::ParseLevel(text, &level, &error)) {
    engine::Log::Error("Cannot open level " + path + ": " + error);
    return std::nullopt;
  }
  LevelData out;
  // Four numbers per cell, with -1 for both colour and rotation where there is no tile: an empty
  // cell at column 2, index 3 becomes 2, 3, -1, -1.
  for (const levels::Cell& c : level.cells)
    out.positions.insert(out.positions.end(),
                         {c.col, c.index, c.HasTile() ? c.color : -1, c.HasTile() ? c.rotation : -1});
  return out;
}

std::string EditorFiles::ContentPath(const std::string& folder, const std::string& name) {
  // Hooked here because a save asks for its path before it records anything in written_.
  HookReset();
  return engine::Paths::Join(engine::Paths::Join(engine::Paths::Join(engine::Paths::DataPath(), "Resources"), folder),
                             name + ".json");
}

bool EditorFiles::MayWrite(const std::string& path, std::string* pending, std::string* warning) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  // The caller keeps pending between saves. Asking for an existing file A warns, and asking for A
  // again allows it; asking for A, then an existing B, then A warns each time. Permission clears
  // pending, so a confirmation counts once.
  if (!exists || written_.count(path) || *pending == path) {
    pending->clear();
    return true;
  }
  *pending = path;
  *warning = std::filesystem::path(path).filename().string() + " exists: save again to replace it";
  return false;
}

void EditorFiles::Wrote(const std::string& path) { written_.insert(path); }

void EditorFiles::ClearRun() {
  openLayoutFile.clear();
  openLevelFile.clear();
  written_.clear();
}
