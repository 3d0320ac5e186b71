/*
 * Polls the store's status every frame and brings the strip, its sentence and the log into line
 * with it. Polling lets the notice appear and vanish without the store having to call back.
 */
#include "Scripts/screens/StorageNotice.h"

#include "engine/log.h"

std::string StorageNotice::LineFor(engine::StoreProblem problem) {
  switch (problem) {
    case engine::StoreProblem::None: return "";
    case engine::StoreProblem::Full: return "Progress is not being saved: the storage is full.";
    case engine::StoreProblem::ReadOnly: return "Progress is not being saved: the save folder is read-only.";
    case engine::StoreProblem::NoStorage: return "Progress is not being saved: no storage is available.";
    case engine::StoreProblem::Busy: return "Progress is not being saved: another program holds the save.";
    case engine::StoreProblem::Failing: return "Progress is not being saved: the save cannot be written.";
  }
  // Reached only by a value outside the listed cases.
  return "";
}

void StorageNotice::Start() { Refresh(); }

void StorageNotice::Update() { Refresh(); }

void StorageNotice::Refresh() {
  const engine::StoreStatus status = engine::KeyValueStore::Get().status();
  const bool show = !status.keepingProgress;
  if (show) {
    const std::string sentence = LineFor(status.problem);
    if (text && text->text != sentence) text->text = sentence;
    // The episode number tells one stretch of lost saves from the next, so the per-frame calls
    // within a stretch log a single error.
    if (status.episode != loggedEpisode) {
      loggedEpisode = status.episode;
      engine::Log::Error(sentence);
    }
  }
  if (line && line->activeSelf() != show) line->SetActive(show);
}
