#include "packing/staging_folder_times.h"

#include "fsutil/folder_time.h"
#include "fsutil/folded_path.h"
#include "platform/base/dbcs_text.h"
#include "platform/win32.h"

StagingFolderTimes::StagingFolderTimes(const std::string& stagingRoot, const std::string& listPath)
    : root(FoldedPath(stagingRoot)), listPath(listPath) {}

void StagingFolderTimes::Copied(const std::string& source, const std::string& foldedTarget) {
  copies.emplace_back(foldedTarget, source);
}

void StagingFolderTimes::Wrote(const std::string& foldedDestination) {
  if (root.empty()) return;
  std::string folder = foldedDestination;
  // The folders holding the destination, up to the staging folder itself.
  for (;;) {
    const char* last = dbcs::FindLastChar(folder.c_str(), '\\');
    if (!last) return;
    folder.resize(last - folder.c_str());
    if (InsideFolder(folder, root) == 0) return;
    bool known = false;
    for (const std::string& c : changed)
      known = known || (c.size() == folder.size() && InsideFolder(c, folder));
    if (!known) changed.push_back(folder);
    if (folder.size() == root.size()) return;
  }
}

void StagingFolderTimes::Apply() const {
  FILETIME listTime;
  const bool haveListTime = GetLastWriteTime(listPath.c_str(), &listTime);
  const DWORD kept = GetLastError();
  for (const std::string& folder : changed) {
    // The last copy whose tree holds the folder names where it came from.
    FILETIME time = listTime;
    bool known = haveListTime;
    for (auto copy = copies.rbegin(); copy != copies.rend(); ++copy) {
      const size_t matched = InsideFolder(folder, copy->first);
      if (matched == 0) continue;
      const std::string source = copy->second + folder.substr(matched);
      FILETIME sourceTime;
      if (GetLastWriteTime(source.c_str(), &sourceTime)) {
        time = sourceTime;
        known = true;
      }
      break;
    }
    if (known) SetFolderLastWriteTime(folder.c_str(), time);
  }
  SetLastError(kept);
}
