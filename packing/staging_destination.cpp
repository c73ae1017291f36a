#include "packing/staging_destination.h"

#include "fsutil/folded_path.h"
#include "fsutil/link_attributes.h"
#include "platform/base/dbcs_text.h"
#include "platform/win32.h"

namespace {

// A name of dots alone, other than "." and "..", is not one the system treats alike
// everywhere: Windows and Wine keep "..." as ".." once they have folded the path (a ".."
// that survives the folding), our layer folds it as ".."; fed through the system again,
// either can climb a level. Such names (and any dot name left after folding) are refused.
bool HasNameOfDotsOnly(const std::string& path, size_t from, size_t shortest) {
  size_t dots = 0;
  bool onlyDots = true;
  for (const char* p = path.c_str() + from;; p = dbcs::NextChar(p)) {
    if (*p == '\0' || *p == '\\' || *p == '/') {
      if (onlyDots && dots >= shortest) return true;
      if (*p == '\0') return false;
      dots = 0;
      onlyDots = true;
    } else if (*p == '.') {
      ++dots;
    } else {
      onlyDots = false;
    }
  }
}

// What a folder's search adds to its path, in the copy's walk and the archive's.
constexpr char kSearchPattern[] = "\\*.*";

bool IsLinkAt(const std::string& path) { return IsLink(GetFileAttributesA(path.c_str())); }

}  // namespace

StagingDestination::StagingDestination(const std::string& stagingRoot)
    : root(FoldedPath(stagingRoot)) {}

StagingDestination::Verdict StagingDestination::Check(const std::string& path, Kind kind,
                                                      std::string& folded) const {
  folded.clear();
  if (root.empty() || HasNameOfDotsOnly(path, 0, 3)) return Verdict::kOutside;
  const std::string full = FoldedPath(path);
  // A path too long for the system to fold at all is too long for its buffers.
  if (full.empty()) return Verdict::kTooLong;
  const size_t matched = InsideFolder(full, root);
  if (matched == 0 || HasNameOfDotsOnly(full, matched, 1)) return Verdict::kOutside;
  // The staging folder, every folder below it on the way, and the destination itself.
  if (IsLinkAt(root)) return Verdict::kOutside;
  for (const char* p = full.c_str() + matched; *p; p = dbcs::NextChar(p)) {
    if (*p == '\\' && p != full.c_str() + matched && IsLinkAt(std::string(full.c_str(), p))) {
      return Verdict::kOutside;
    }
  }
  if (matched != full.size() && IsLinkAt(full)) return Verdict::kOutside;
  if (full.size() >= MAX_PATH) return Verdict::kTooLong;
  // The folder that is searched: the destination itself, or the one that holds it.
  const char* last = dbcs::FindLastChar(full.c_str(), '\\');
  const size_t searched =
      kind == Kind::kFolder || last == nullptr ? full.size() : size_t(last - full.c_str());
  if (searched + sizeof kSearchPattern - 1 >= MAX_PATH) return Verdict::kNoRoomToSearch;
  folded = full;
  return Verdict::kInside;
}
