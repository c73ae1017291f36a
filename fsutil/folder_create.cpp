// CreateFolderTree: every missing folder of a path, from the top down.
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

}  // namespace

bool CreateFolderTree(const char* path) {
  std::string rest = path != nullptr ? path : "";
  RemoveTrailingBackslash(rest);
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
