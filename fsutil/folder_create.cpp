// CreateFolderTree: every missing folder of a path, from the top down.
//
// A staging copy calls it for every folder it makes, on deep absolute paths whose levels all
// exist but the last. Where the path's levels can only name what the file system resolves on
// the way to the whole path, the whole path is tried first: when it is a folder, or when it
// can be made at once, the top-down walk would have found every level above it present and
// ended the same way, so it is skipped. Everything else takes the walk.
#include "fsutil/folder_tree.h"
#include "fsutil/path_limit.h"
#include "platform/base/dbcs_text.h"
#include "platform/services/place_attributes.h"

namespace {

// Moves the part of the path that is never tested or created (a drive root "X:\", or
// everything up to a "\\" as in a UNC path) from rest to built.
void TakeFixedPrefix(std::string& rest, std::string& built) {
  const char* text = rest.c_str();
  const char* mark = dbcs::FindText(text, ":\\");
  if (mark == nullptr) mark = dbcs::FindText(text, "\\\\");
  if (mark == nullptr) return;
  size_t end = static_cast<size_t>(mark - text) + 2;
  built.assign(rest, 0, end);
  rest.erase(0, end);
}

// Whether every level of the path names a folder on the way to the whole path: no "\\"
// (whose start is never tested), and after the first name no level that ends in a dot or a
// space ("." and ".." among them): Windows folds those away before it resolves the path, so
// a level before them need not exist. Leading ".." levels are fine: they exist.
bool LevelsLieOnTheWay(const std::string& path) {
  if (path.empty() || dbcs::FindText(path.c_str(), "\\\\") != nullptr) return false;
  bool named = false;
  size_t start = 0;
  for (;;) {
    const char* slash = dbcs::FindChar(path.c_str() + start, '\\');
    const size_t end = slash == nullptr ? path.size() : static_cast<size_t>(slash - path.c_str());
    const std::string level = path.substr(start, end - start);
    const bool folded = !level.empty() && (level.back() == '.' || level.back() == ' ');
    if (folded && (named || level != "..")) return false;
    named = named || !folded;
    if (slash == nullptr) return true;
    start = end + 1;
  }
}

// The whole path, when it is a folder already or can be made at once below an existing one.
bool WholePathAtOnce(const std::string& path) {
  if (!LevelsLieOnTheWay(path) || !fsutil_path::FitsPathBuffer(path)) return false;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return _mkdir(path.c_str()) == 0;
}

}  // namespace

bool CreateFolderTree(const char* path) {
  std::string rest = path != nullptr ? path : "";
  RemoveTrailingBackslash(rest);
  if (WholePathAtOnce(rest)) return true;
  std::string built;
  TakeFixedPrefix(rest, built);
  for (;;) {
    // The next level ends at the first "\" after the rest's first character; the rest
    // keeps that "\" as its start.
    const char* text = rest.c_str();
    const char* slash =
        rest.size() <= 1 ? nullptr : dbcs::FindChar(text + dbcs::CharLength(text), '\\');
    bool last = slash == nullptr;
    size_t k = last ? rest.size() : static_cast<size_t>(slash - text);
    built.append(rest, 0, k);
    rest.erase(0, k);
    // Anything of that name counts as present, a file or a pipe included: the next level
    // then fails.
    // On failure nothing more runs, so the caller reads _mkdir's error with GetLastError.
    if (!fsutil_path::FitsPathBuffer(built)) return false;
    if (!PlaceTaken(built.c_str()) && _mkdir(built.c_str()) != 0) {
      return false;
    }
    if (last) return true;
  }
}
