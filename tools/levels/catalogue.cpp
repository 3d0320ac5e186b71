/*
 * Reads and writes the manifest, computes the difficulty curve and renumbers level files.
 * InsertLevel and MoveLevel first check the count, the files 1..total and their arguments, then
 * describe the change as a Plan whose number_of maps old numbers to new ones. Apply carries it
 * out: it builds a complete copy of the folder and a new manifest, and only then swaps them in,
 * folder first. Errors travel up as false plus a text that names the path or the rule broken.
 */
#include "catalogue.h"

#include <stdio.h>  // renameat2
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "levels/level_file.h"
#include "levels/validate.h"

namespace levels {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Returns false so that a caller can report and leave in one statement; a null error drops the
// text.
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Allows white space around the number, such as the newline Apply writes after the total, but
// nothing else: " 500\n" gives 500, while "5 00", "-3" and a number too large for int give
// nothing.
std::optional<int> ParseWhole(std::string_view text) {
  const size_t a = text.find_first_not_of(" \t\r\n"), b = text.find_last_not_of(" \t\r\n");
  if (a == std::string_view::npos) return std::nullopt;
  int v = 0;
  auto [end, ec] = std::from_chars(text.data() + a, text.data() + b + 1, v);
  if (ec != std::errc() || end != text.data() + b + 1 || v < 0) return std::nullopt;
  return v;
}

// "<n>.json" with n a number without leading zeros; 0 otherwise.
int NumberOfFile(const std::string& name) {
  // Six characters is the shortest match, as in "1.json". Refusing a leading zero leaves one name
  // per number, so "07.json" cannot compete with "7.json".
  if (name.size() < 6 || name.compare(name.size() - 5, 5, ".json") != 0 || name[0] == '0') return 0;
  for (size_t i = 0; i + 5 < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return 0;
  // The digits may still overflow int; such a name also counts as unnumbered.
  int n = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size() - 5, n);
  return ec == std::errc() && end == name.data() + name.size() - 5 ? n : 0;
}

std::string Numbered(int n) { return std::to_string(n) + ".json"; }

// Compares resolved paths, so a relative path, one with ".." or one through a symbolic link still
// matches its folder. If either cannot be resolved the answer is no.
bool SamePlace(const fs::path& a, const fs::path& b) {
  std::error_code ec1, ec2;
  const fs::path ca = fs::weakly_canonical(a, ec1), cb = fs::weakly_canonical(b, ec2);
  return !ec1 && !ec2 && ca == cb;
}

// Everything a renumbering will write, worked out before anything is touched.
struct Plan {
  int total = 0;                      // new count
  std::function<int(int)> number_of;  // old level number -> new one
  int inserted_at = 0;                // 0: nothing inserted
  std::string inserted_text;
};

bool ReadTotal(const fs::path& levels, int* total, std::string* error) {
  std::string text, why;
  const fs::path path = levels / "total";
  if (!ReadTextFile(path.string(), &text, &why, 64)) return Fail(error, path.string() + ": " + why);
  const std::optional<int> n = ParseWhole(text);
  if (!n) return Fail(error, path.string() + ": not a level count");
  *total = *n;
  return true;
}

// Writes the renumbered catalogue into a fresh folder beside the old one and the manifest
// beside the old manifest, then swaps both in. The level folder is swapped in one rename
// (RENAME_EXCHANGE); should the manifest's rename fail after it, the swap is undone. Before
// the swap nothing visible has changed; after a failure nothing has.
bool Apply(const CatalogueFolders& where, const Plan& plan, int old_total, std::string* error) {
  const fs::path levels = fs::path(where.levels);
  std::string staging_name = levels.filename().string();
  staging_name.insert(0, 1, '.');
  staging_name.append(".renumber-").append(std::to_string(::getpid()));
  const fs::path staging = levels.parent_path() / staging_name;
  std::error_code ec;
  fs::remove_all(staging, ec);  // the remains of an earlier run cut short under this process id
  if (!fs::create_directory(staging, ec)) return Fail(error, "cannot create " + staging.string() + ": " + ec.message());
  // For failures while the live folder is still in place or has been put back: it deletes the
  // staged copy. It must not run while staging holds the old levels.
  auto abandon = [&](std::string text) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return Fail(error, std::move(text));
  };

  for (const fs::directory_entry& e : fs::directory_iterator(levels, ec)) {
    const std::string name = e.path().filename().string();
    if (name == "total") continue;
    // is_regular_file follows symbolic links, so links need their own test.
    if (!e.is_regular_file() || e.is_symlink())
      return abandon(e.path().string() + " is not a plain file; renumbering only handles level folders of files");
    const int n = NumberOfFile(name);
    std::string target = name;
    // Only numbers within the old count move. When a level is inserted into 500, a stray 501.json
    // would meet the shifted last level and stops the run, while 502.json and unnumbered files are
    // copied under their own names.
    if (n >= 1 && n <= old_total) target = Numbered(plan.number_of(n));
    else if (n > old_total && n <= plan.total)
      return abandon(e.path().string() + " lies beyond the level count and would be overwritten; move it away first");
    // Without an overwrite option copy_file refuses an existing target, so a clash of names ends
    // the run instead of losing a level.
    if (!fs::copy_file(e.path(), staging / target, ec))
      return abandon("cannot copy " + e.path().string() + ": " + ec.message());
  }
  // A folder that cannot be opened yields an empty range, so its error shows up only here, after
  // the loop.
  if (ec) return abandon(levels.string() + ": " + ec.message());
  std::string why;
  if (plan.inserted_at > 0 &&
      !WriteTextFileAtomic((staging / Numbered(plan.inserted_at)).string(), plan.inserted_text, &why))
    return abandon(why);
  if (!WriteTextFileAtomic((staging / "total").string(), std::to_string(plan.total) + "\n", &why)) return abandon(why);

  // The manifest follows the levels: pinned numbers move, and a pin naming a numbered file of
  // this folder names its new file.
  Manifest manifest;
  if (!ReadManifest(where.manifest, &manifest, &why)) return abandon(why);
  const fs::path manifest_dir = fs::path(where.manifest).parent_path();
  for (Pin& pin : manifest.pinned) {
    // Pins past the old count have no level file to follow and keep their number.
    if (pin.number < 1 || pin.number > old_total) continue;
    const fs::path file = manifest_dir / pin.file;
    const int new_number = plan.number_of(pin.number);
    // Both tests must hold before the path changes: when 77 becomes 78, a pin on 77.json in the
    // level folder is pointed at 78.json, but a source file kept elsewhere keeps its path and only
    // its number moves.
    if (NumberOfFile(file.filename().string()) == pin.number && SamePlace(file.parent_path(), levels))
      pin.file = (fs::path(pin.file).parent_path() / Numbered(new_number)).generic_string();
    pin.number = new_number;
  }
  if (plan.inserted_at > 0) {
    // The pin is stored relative to the manifest's folder; if no relative path can be formed, the
    // level's path is stored as it is.
    const fs::path rel = fs::relative(levels / Numbered(plan.inserted_at), manifest_dir.empty() ? "." : manifest_dir, ec);
    manifest.pinned.push_back({plan.inserted_at, ec || rel.empty() ? (levels / Numbered(plan.inserted_at)).string()
                                                                   : rel.generic_string()});
  }
  std::sort(manifest.pinned.begin(), manifest.pinned.end(),
            [](const Pin& a, const Pin& b) { return a.number < b.number; });
  // The manifest may plan for more levels than exist, so its count grows by the same step but
  // never falls below the new total: 600 with 500 files becomes 601, 400 becomes 501.
  manifest.count = std::max(manifest.count + (plan.total - old_total), plan.total);
  const std::string manifest_temp = where.manifest + ".new." + std::to_string(::getpid());
  // The new manifest is fully written before the folders are swapped, so that afterwards a rename
  // is all that remains to be done.
  if (!WriteTextFileAtomic(manifest_temp, WriteManifest(manifest), &why)) return abandon(why);

  // The exchange needs both paths to exist on one filesystem. Once it succeeds, staging names the
  // old level folder.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, levels.c_str(), RENAME_EXCHANGE) != 0) {
    // The text is built before unlink, which may overwrite errno.
    const std::string text = "cannot swap in the renumbered " + levels.string() + ": " + std::strerror(errno);
    ::unlink(manifest_temp.c_str());
    return abandon(text);
  }
  if (::rename(manifest_temp.c_str(), where.manifest.c_str()) != 0) {
    const std::string text = "cannot replace " + where.manifest + ": " + std::strerror(errno);
    ::unlink(manifest_temp.c_str());
    // If the swap cannot be undone, staging holds the old levels, so this path skips abandon,
    // which would delete them.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, levels.c_str(), RENAME_EXCHANGE) != 0)
      return Fail(error, text + "; the old level folder is kept at " + staging.string());
    return abandon(text);
  }
  fs::remove_all(staging, ec);  // the old folder, swapped out
  return true;
}

// Levels must run from 1 to total without a gap, because a renumbering shifts whole ranges and
// would carry a hole along.
bool CheckCatalogue(const fs::path& levels, int total, std::string* error) {
  std::error_code ec;
  for (int n = 1; n <= total; ++n)
    if (!fs::is_regular_file(levels / Numbered(n), ec))
      return Fail(error, (levels / Numbered(n)).string() + " is missing; the catalogue has gaps");
  return true;
}

}  // namespace

// The manifest is reset first, so a missing "count" keeps the default of 500 and a missing
// "pinned" leaves no pins. After a failure it may be partly filled.
bool ReadManifest(const std::string& path, Manifest* manifest, std::string* error) {
  *manifest = Manifest{};
  std::error_code ec;
  if (!fs::exists(path, ec)) return true;
  std::string text, why;
  if (!ReadTextFile(path, &text, &why, 1u << 20)) return Fail(error, path + ": " + why);
  // With exceptions turned off, a syntax error comes back as a discarded value.
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Fail(error, path + ": not a JSON object");
  if (doc.contains("count")) {
    const json& c = doc["count"];
    // The range is tested as 64 bits before narrowing to int, so a huge number is refused rather
    // than cut short.
    if (!c.is_number_integer() || c.get<int64_t>() < 2 || c.get<int64_t>() > 1000000)
      return Fail(error, path + ": \"count\" must be a whole number from 2 to 1000000");
    manifest->count = c.get<int>();
  }
  if (doc.contains("pinned")) {
    const json& list = doc["pinned"];
    if (!list.is_array()) return Fail(error, path + ": \"pinned\" must be a list");
    for (const json& p : list) {
      if (!p.is_object() || !p.contains("number") || !p["number"].is_number_integer() || !p.contains("file") ||
          !p["file"].is_string())
        return Fail(error, path + ": each pinned level needs a \"number\" and a \"file\"");
      const int64_t n = p["number"].get<int64_t>();
      if (n < 1 || n > 1000000) return Fail(error, path + ": pinned level number " + std::to_string(n) + " is out of range");
      for (const Pin& other : manifest->pinned)
        if (other.number == n) return Fail(error, path + ": level " + std::to_string(n) + " is pinned twice");
      manifest->pinned.push_back({static_cast<int>(n), p["file"].get<std::string>()});
    }
  }
  return true;
}

// Writes just these two keys, so a new manifest field has to be added here and in ReadManifest or
// a renumbering would drop it.
std::string WriteManifest(const Manifest& manifest) {
  json pinned = json::array();
  for (const Pin& p : manifest.pinned) pinned.push_back(json{{"number", p.number}, {"file", p.file}});
  json doc = {{"count", manifest.count}, {"pinned", pinned}};
  return doc.dump(2) + "\n";
}

double FeltTarget(int level, int count) {
  constexpr double kStart = 1.0, kEnd = 5.0, kPower = 0.8, kBreather = 0.6;
  if (level < kFirstAimedLevel) return -1.0;
  // Runs from 0 at level 11 to 1 at the last level; the max avoids a division by zero when count
  // is 11.
  const double progress = static_cast<double>(level - kFirstAimedLevel) / std::max(1, count - kFirstAimedLevel);
  const double felt = kStart + (kEnd - kStart) * std::pow(progress, kPower);
  // With 500 levels, level 11 aims at 1.0 and level 500 at 5.0. Level 20 has progress 9 / 489,
  // about 1.16 on the curve, and as a breather aims at about 0.70.
  return level % 10 == 0 && level != count ? felt * kBreather : felt;
}

std::string DefaultManifestPath(const std::string& levels_dir) {
  // Works on the text of the path alone, so the folders need not exist: content/Resources/Levels
  // gives content/catalogue.json.
  return (fs::path(levels_dir) / ".." / ".." / "catalogue.json").lexically_normal().string();
}

bool InsertLevel(const CatalogueFolders& where, const std::string& file, int at, std::string* done,
                 std::string* error) {
  int total = 0;
  if (!ReadTotal(where.levels, &total, error) || !CheckCatalogue(where.levels, total, error)) return false;
  // total + 1 is allowed and appends the level without moving another.
  if (at < 2 || at > total + 1)
    return Fail(error, "--at must be from 2 to " + std::to_string(total + 1) + " (level 1 is the tutorial)");
  Plan plan;
  std::string why;
  if (!ReadTextFile(file, &plan.inserted_text, &why)) return Fail(error, file + ": " + why);
  if (const std::vector<std::string> problems = CheckLevelText(plan.inserted_text); !problems.empty())
    return Fail(error, file + ": " + problems.front());
  plan.total = total + 1;
  plan.inserted_at = at;
  // Opens the gap at `at`: inserting at 50 keeps 49 and sends 50 to 51.
  plan.number_of = [at](int n) { return n >= at ? n + 1 : n; };
  if (!Apply(where, plan, total, error)) return false;
  if (done) {
    *done = file + " is level " + std::to_string(at) + " (pinned)";
    *done += at <= total ? "; levels " + std::to_string(at) + ".." + std::to_string(total) + " are now " +
                               std::to_string(at + 1) + ".." + std::to_string(total + 1)
                         : "";
    *done += "; total " + std::to_string(total + 1);
  }
  return true;
}

bool MoveLevel(const CatalogueFolders& where, int from, int to, std::string* done, std::string* error) {
  int total = 0;
  if (!ReadTotal(where.levels, &total, error) || !CheckCatalogue(where.levels, total, error)) return false;
  if (from < 2 || from > total || to < 2 || to > total)
    return Fail(error, "levels to move are from 2 to " + std::to_string(total) + " (level 1 is the tutorial)");
  // Leaves before Apply, so a move to the same number rewrites nothing.
  if (from == to) {
    if (done) *done = "level " + std::to_string(from) + " stays where it is";
    return true;
  }
  Plan plan;
  plan.total = total;
  // Shifts the levels between by one towards the place left free. Moving 3 to 6 sends 4, 5, 6 to
  // 3, 4, 5; moving 6 to 3 sends 3, 4, 5 to 4, 5, 6. Each number is used once, so no two files
  // collide.
  plan.number_of = [from, to](int n) {
    if (n == from) return to;
    if (from < to && n > from && n <= to) return n - 1;
    if (to < from && n >= to && n < from) return n + 1;
    return n;
  };
  if (!Apply(where, plan, total, error)) return false;
  if (done) {
    // Names the shifted levels without the moved one: 3 to 6 reports 4..6 moved down, 6 to 3
    // reports 3..5 moved up.
    const int lo = std::min(from, to), hi = std::max(from, to);
    *done = "level " + std::to_string(from) + " is now level " + std::to_string(to) + "; levels " +
            (from < to ? std::to_string(lo + 1) + ".." + std::to_string(hi) + " moved down by one"
                       : std::to_string(lo) + ".." + std::to_string(hi - 1) + " moved up by one");
  }
  return true;
}

}  // namespace levels
