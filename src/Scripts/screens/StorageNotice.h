// One short line over the play and end screens while the player's progress is not being kept (a full
// disk, a read-only save folder, a browser that blocks or has filled its storage): the store
// says so through KeyValueStore::status() on every platform. The line shows from the moment
// a stretch of lost saves begins until saves reach the store again, on every level played in
// between; it is logged once per stretch, so a headless run tells its player too.
#pragma once

#include <string>

#include "engine/core.h"
#include "engine/storage.h"
#include "engine/ui.h"

class StorageNotice : public engine::Component {
 public:
  // Set in the scene: `line` holds the text (and its backing) and is shown and hidden whole.
  engine::GameObject* line = nullptr;
  engine::Text* text = nullptr;

  void Start() override;
  void Update() override;

  // The sentence for a problem ("" for none).
  static std::string LineFor(engine::StoreProblem problem);

 private:
  void Refresh();
  // The last stretch logged, for the whole run: a reload of the scene does not log again.
  static inline int loggedEpisode = 0;
};
