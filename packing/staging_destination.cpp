#include "packing/staging_destination.h"

#include "packing/folded_path.h"
#include "platform/dbcs_text.h"
#include "platform/win32.h"

namespace {

bool IsLink(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

StagingDestination::StagingDestination(const std::string& stagingRoot)
    : root(FoldedPath(stagingRoot)) {}

bool StagingDestination::Holds(const std::string& path, std::string& folded) const {
  folded.clear();
  if (root.empty()) return false;
  const std::string full = FoldedPath(path);
  // A path too long for the system to fold is too long for every file call as well: the
  // copy fails on it with its own reason.
  if (full.empty()) return true;
  const size_t matched = InsideFolder(full, root);
  if (matched == 0) return false;
  // The staging folder, every folder below it on the way, and the destination itself.
  if (IsLink(root)) return false;
  for (const char* p = full.c_str() + matched; *p; p = dbcs::NextChar(p)) {
    if (*p == '\\' && p != full.c_str() + matched && IsLink(std::string(full.c_str(), p))) {
      return false;
    }
  }
  if (matched != full.size() && IsLink(full)) return false;
  folded = full;
  return true;
}
