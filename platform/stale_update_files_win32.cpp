// Stale temporary files with kernel32. A live update holds its file through a handle that
// shares nothing, so DeleteFileA of another process fails with a sharing violation while the
// update lives, and succeeds once it is gone, however it ended.
#include <windows.h>

#include <vector>

#include "platform/stale_update_files.h"

namespace stale_update_files {

namespace {

class Search {
 public:
  explicit Search(HANDLE h) : h_(h) {}
  ~Search() {
    if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
  }
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Folders, links and read-only files are no update's temporary file.
const DWORD kNeverOurs = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY |
                         FILE_ATTRIBUTE_DEVICE;

}  // namespace

void RemoveStale(const std::string& folder, const std::string& target) {
  FILETIME start;
  GetSystemTimeAsFileTime(&start);
  std::vector<std::string> names;
  {
    WIN32_FIND_DATAA found;
    const Search search(FindFirstFileA((folder + "." + target + ".*").c_str(), &found));
    if (search.get() == INVALID_HANDLE_VALUE) return;
    do {
      // The pattern may also match through a short name: the long name decides.
      if ((found.dwFileAttributes & kNeverOurs) == 0 && CompareFileTime(&found.ftLastWriteTime, &start) < 0 &&
          IsTemporaryNameOf(found.cFileName, target)) {
        names.push_back(found.cFileName);
      }
    } while (FindNextFileA(search.get(), &found));
  }
  const DWORD saved = GetLastError();
  for (const std::string& name : names) DeleteFileA((folder + name).c_str());
  SetLastError(saved);
}

}  // namespace stale_update_files
