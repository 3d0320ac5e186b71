// The catalogue as a designer owns it: the manifest of pinned levels (content/catalogue.json),
// the felt-difficulty curve the generated levels follow, and renumbering (insert, move) that
// changes the level files, "total" and the manifest in one step.
#pragma once

#include <string>
#include <vector>

namespace levels {

// A hand-made level kept at its number: make-levels generates around it. `file` is relative
// to the manifest's folder (content/); when it is not the numbered file itself, make-levels
// copies it there.
struct Pin {
  int number = 0;
  std::string file;
  friend bool operator==(const Pin&, const Pin&) = default;
};

struct Manifest {
  int count = 500;  // levels make-levels writes, pinned ones included
  std::vector<Pin> pinned;
};

// A missing file reads as the default manifest (500 levels, nothing pinned).
bool ReadManifest(const std::string& path, Manifest* manifest, std::string* error);
std::string WriteManifest(const Manifest& manifest);

// The felt difficulty (bumps per tile) the generated level `level` of a catalogue of `count`
// levels aims at; negative for the tutorial and the teaching levels 2..10, which aim at a
// lesson rather than a figure. Every tenth level is a breather, easier by the felt measure,
// except the last, which closes the catalogue at the top of the curve.
double FeltTarget(int level, int count);
inline constexpr int kFirstAimedLevel = 11;

// Where a catalogue lives: its level folder (with "total") and its manifest.
struct CatalogueFolders {
  std::string levels;    // e.g. content/Resources/Levels
  std::string manifest;  // e.g. content/catalogue.json
};
// The manifest beside a level folder: <levels>/../../catalogue.json.
std::string DefaultManifestPath(const std::string& levels_dir);

// `file` becomes level `at` (1 < at <= total + 1); the levels from `at` on move up by one,
// "total" grows by one and the new level is pinned. `file` must pass validation.
// Either everything changes or nothing does. *done says what was renumbered.
bool InsertLevel(const CatalogueFolders& where, const std::string& file, int at, std::string* done,
                 std::string* error);
// Level `from` becomes level `to`; the levels between close up. Level 1, the tutorial, stays.
bool MoveLevel(const CatalogueFolders& where, int from, int to, std::string* done, std::string* error);

}  // namespace levels
