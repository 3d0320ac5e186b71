// The level catalogue: the level count, the shuffled pool of random levels served once every
// numbered level is done, and the tile materials by colour index. Persists across loads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Scripts/puzzle/Common.h"
#include "Scripts/support/DontDestroyMonoSingleon.h"
#include "engine/render.h"

class GlobalData : public DontDestroyMonoSingleon<GlobalData> {
 public:
  // Set in the scene that holds the catalogue.
  std::vector<engine::MaterialRef> colorMaterials;

  int totalLevel = 0;
  std::vector<int> randomLevels;
  int randomLevelIndex = 0;

  // The next pool entry; after the last the first follows again. An empty pool serves 1.
  int GetRandomLevel();
  // colorMaterials[color mod count]; null when there are no materials.
  engine::MaterialRef GetColorMaterial(int color) const;
  bool IsMaxLevel() const;
  int GetTargetLevel() const;

  // The resource path of a level: "Levels/" and its number.
  static std::string LevelPath(int level);
  // Reads and parses a level file. On failure returns nullopt and the reason.
  static std::optional<LevelData> LoadLevel(int level, std::string* reason);

 protected:
  void OnAwake() override;

 private:
  static int ReadTotalLevel();
  static int CountLevelFiles();
};
