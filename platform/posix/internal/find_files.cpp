// FindFirstFileA/FindNextFileA/FindClose: a search reads its folder once (readdir and one
// fstatat per matching entry), sorts the matches in NTFS order (upper-cased UTF-16
// names, ordinal; "." and ".." first, as NTFS delivers them outside a root) and hands
// them out from memory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/posix/internal/attributes_of.h"
#include "platform/posix/internal/case_match.h"
#include "platform/posix/internal/code_page.h"
#include "platform/posix/internal/folder_stream.h"
#include "platform/posix/internal/handle_table.h"
#include "platform/posix/internal/name_case.h"
#include "platform/posix/internal/native_path.h"
#include "platform/posix/internal/path_translation.h"
#include "platform/posix/internal/wildcard.h"
#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"

namespace {

constexpr DWORD kReparseTagSymlink = 0xA000000Cu;

struct Found {
  std::u16string key;  // sort key
  std::string nativeName;
  WIN32_FIND_DATAA data;
};

class FindObject : public posix::KernelObject {
 public:
  explicit FindObject(std::vector<Found> found) : found_(std::move(found)) {}
  bool closedByCloseHandle() const override { return false; }
  bool Next(WIN32_FIND_DATAA& out) {
    if (next_ >= found_.size()) return false;
    out = found_[next_++].data;
    return true;
  }

 private:
  std::vector<Found> found_;
  size_t next_ = 0;
};

// st is the entry's own lstat data: a link is described as the link, not its target.
void Fill(WIN32_FIND_DATAA& d, const struct stat& st, int dirfd, const std::string& nativePath,
          const std::string& nativeName, posix::LinkKind link) {
  memset(&d, 0, sizeof d);
  posix::DescribeEntry(st, posix::AttributesOfEntryAt(st, dirfd, nativeName, nativePath, link), d);
  if (link != posix::LinkKind::kNone) d.dwReserved0 = kReparseTagSymlink;
  std::string ansi = posix::ToAnsiName(nativeName);
  size_t n = std::min(ansi.size(), static_cast<size_t>(MAX_PATH - 1));
  memcpy(d.cFileName, ansi.data(), n);
}

std::string EntryPath(const std::string& nativeFolder, const std::string& name) {
  if (nativeFolder == ".") return name;
  return nativeFolder.back() == '/' ? nativeFolder + name : nativeFolder + "/" + name;
}

bool Describe(int dirfd, const std::string& nativeFolder, const std::string& name, Found& out) {
  struct stat st;
  if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  out.nativeName = name;
  Fill(out.data, st, dirfd, EntryPath(nativeFolder, name), name,
       posix::LinkKindOf(st, dirfd, name.c_str()));
  return true;
}

// Splits at the last separator (stepping over double-byte characters); "C:x" splits
// after the colon.
void SplitPattern(const char* path, std::string& folder, std::string& pattern) {
  size_t cut = std::string::npos;
  size_t length = strlen(path);
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (posix::IsGbkLead(c) && i + 1 < length) {
      ++i;
    } else if (c == '\\' || c == '/') {
      cut = i + 1;
    }
  }
  if (cut == std::string::npos && length >= 2 && path[1] == ':') cut = 2;
  if (cut == std::string::npos) cut = 0;
  folder.assign(path, cut);
  pattern.assign(path + cut);
}

DWORD ErrorOfFolder(int err) {
  return err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : posix::Win32ErrorFromErrno(err);
}

bool IsRoot(int dirfd) {
  static const struct stat root = [] {
    struct stat st = {};
    stat("/", &st);
    return st;
  }();
  struct stat here;
  return fstat(dirfd, &here) == 0 && here.st_dev == root.st_dev && here.st_ino == root.st_ino;
}

// The entries of an open folder that match, sorted.
std::vector<Found> Search(int dirfd, const std::string& nativeFolder, const std::string& pattern) {
  std::vector<Found> found;
  std::u16string upperPattern;
  posix::GbkToUtf16(pattern.data(), pattern.size(), upperPattern, false);
  posix::UpperInPlace(upperPattern);
  {
    const ScopedFolderStream dir = posix::StreamOfFolder(dirfd);
    if (!dir) return found;
    while (struct dirent* e = readdir(dir.get())) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::u16string key = posix::UpperKey(name);
      if (!posix::MatchesWildcard(upperPattern, key)) continue;
      Found f;
      if (!Describe(dirfd, nativeFolder, name, f)) continue;  // vanished meanwhile
      f.key = std::move(key);
      found.push_back(std::move(f));
    }
  }
  // Sorted through their positions: an entry is large, and moves once.
  std::vector<size_t> order(found.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&found](size_t a, size_t b) {
    const Found& x = found[a];
    const Found& y = found[b];
    return x.key != y.key ? x.key < y.key : x.nativeName < y.nativeName;
  });
  std::vector<Found> sorted;
  sorted.reserve(found.size() + 2);
  if (!IsRoot(dirfd)) {
    for (const char* name : {".", ".."}) {
      std::u16string key(name, name + strlen(name));
      struct stat st;
      if (!posix::MatchesWildcard(upperPattern, key) || fstatat(dirfd, name, &st, 0) != 0) continue;
      Found f;
      f.nativeName = name;
      Fill(f.data, st, dirfd, EntryPath(nativeFolder, name), name, posix::LinkKind::kNone);
      sorted.push_back(std::move(f));
    }
  }
  for (size_t i : order) sorted.push_back(std::move(found[i]));
  return sorted;
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  if (lpFileName == nullptr || lpFindFileData == nullptr) {
    posix::Fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (strlen(lpFileName) > posix::kMaxAnsiPath) {
    posix::Fail(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  std::string folder, pattern;
  SplitPattern(lpFileName, folder, pattern);
  if (pattern.empty()) {
    posix::Fail(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string nativeFolder = ".";
  if (!folder.empty() && !posix::TranslatePath(folder.c_str(), nativeFolder))
    return INVALID_HANDLE_VALUE;
  // The exact name first; the case-insensitive match only when it is missing.
  ScopedDescriptor dirfd(open(nativeFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirfd && (errno == ENOENT || errno == ENOTDIR) && posix::MatchCase(nativeFolder))
    dirfd.reset(open(nativeFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirfd) {
    posix::Fail(ErrorOfFolder(errno));
    return INVALID_HANDLE_VALUE;
  }
  std::vector<Found> found;
  if (posix::HasWildcard(pattern)) {
    found = Search(dirfd.get(), nativeFolder, pattern);
  } else {
    // A plain name finds that one entry, matched as Windows matches names.
    std::string name;
    std::string nativeName;
    posix::WindowsPath parsed = posix::ParseWindowsPath(pattern.c_str());
    Found f;
    if (parsed.parts.size() == 1 &&
        posix::GbkToUtf8(parsed.parts[0].data(), parsed.parts[0].size(), name)) {
      std::string dirPath = nativeFolder;
      struct stat st;
      if (fstatat(dirfd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
          posix::FindCaseVariant(nativeFolder == "." ? std::string() : dirPath, name, nativeName))
        name = nativeName;
      if (Describe(dirfd.get(), nativeFolder, name, f)) found.push_back(std::move(f));
    }
  }
  dirfd.reset();
  if (found.empty()) {
    posix::Fail(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto search = std::make_shared<FindObject>(std::move(found));
  search->Next(*lpFindFileData);
  HANDLE h = posix::AddHandle(search);
  if (h == nullptr) {
    posix::Fail(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  auto search = posix::FindHandleOf<FindObject>(hFindFile);
  if (!search) return posix::Fail(ERROR_INVALID_HANDLE);
  if (lpFindFileData == nullptr) return posix::Fail(ERROR_INVALID_PARAMETER);
  if (!search->Next(*lpFindFileData)) return posix::Fail(ERROR_NO_MORE_FILES);
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  if (!posix::RemoveHandleOf<FindObject>(hFindFile)) return posix::Fail(ERROR_INVALID_HANDLE);
  return TRUE;
}
