/*
 * Gives tests their files and folders through Win32 calls, and cleans up after them. A
 * ScratchFolder makes a uniquely named folder below the working directory and removes it with
 * RemoveTree when it ends. The writers create missing parents first, through MakeParents and
 * MakeFolders, which call each other up the path. Failures to create or write are reported to
 * googletest, while the readers and removers stay quiet and return an empty result or nothing.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "platform/base/dbcs_text.h"
#include "platform/base/scoped_win32.h"

namespace testing_support {

namespace {

std::atomic<unsigned> scratchCounter{0};

// The last "\" or "/", stepping over double-byte characters of the ANSI code page so
// that a trail byte 0x5C is not taken for a separator.
size_t LastSeparator(const std::string& path) {
  size_t found = std::string::npos;
  for (size_t i = 0; i < path.size(); i += dbcs::CharLength(path.c_str() + i)) {
    if (path[i] == '\\' || path[i] == '/') found = i;
  }
  return found;
}

void MakeParents(const std::string& path) {
  size_t slash = LastSeparator(path);
  // A separator at position 0 is the root, which needs no making.
  if (slash != std::string::npos && slash > 0) MakeFolders(path.substr(0, slash));
}

}  // namespace

ScratchFolder::ScratchFolder(const char* hint) {
  // Unique per process and object: tests of both builds may run side by side.
  char name[96];
  snprintf(name, sizeof name, "scratch-%s-%lu-%u", hint, (unsigned long)GetCurrentProcessId(),
           scratchCounter++);
  path_ = name;
  // Clears what an earlier process with the same id may have left behind, since the create call
  // fails on an existing folder.
  RemoveTree(path_);
  if (!CreateDirectoryA(path_.c_str(), nullptr)) {
    ADD_FAILURE() << "cannot create scratch folder " << path_ << " error " << GetLastError();
  }
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

std::string ScratchFolder::full() const {
  char buffer[MAX_PATH];
  DWORD n = GetFullPathNameA(path_.c_str(), MAX_PATH, buffer, nullptr);
  return n > 0 && n < MAX_PATH ? std::string(buffer) : path_;
}

void MakeFolders(const std::string& path) {
  // The recursion through MakeParents ends at the first folder that exists or at a path without a
  // separator: for a\b\c with only a present, it makes a\b and then a\b\c.
  if (path.empty() || FolderExists(path)) return;
  MakeParents(path);
  // Another process may make the folder between the test above and this call; that counts as
  // success.
  if (!CreateDirectoryA(path.c_str(), nullptr) && !FolderExists(path)) {
    ADD_FAILURE() << "cannot create folder " << path << " error " << GetLastError();
  }
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  MakeParents(path);
  size_t done = 0;
  {
    ScopedFileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file) << "cannot create " << path << " error " << GetLastError();
    while (done < bytes.size()) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
      DWORD written = 0;
      // A write that succeeds with 0 bytes would otherwise repeat for ever.
      if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
        break;
      }
      done += written;
    }
  }
  ASSERT_EQ(done, bytes.size()) << "short write to " << path;
}

std::string ReadFileBytes(const std::string& path) {
  ScopedFileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::string();
  std::string out;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    out.append(buffer, got);
  }
  return out;
}

std::vector<WIN32_FIND_DATAA> FolderEntries(const std::string& folder) {
  std::vector<WIN32_FIND_DATAA> entries;
  WIN32_FIND_DATAA entry;
  ScopedSearchHandle search(FindFirstFileA((folder + "\\*").c_str(), &entry));
  if (!search) return entries;
  do {
    const std::string name = entry.cFileName;
    if (name != "." && name != "..") entries.push_back(entry);
  } while (FindNextFileA(search.get(), &entry));
  return entries;
}

bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void SetReadOnly(const std::string& path, bool readOnly) {
  DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return;
  a = readOnly ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~FILE_ATTRIBUTE_READONLY);
  // A file whose only attribute was read-only comes to 0 here; Windows has FILE_ATTRIBUTE_NORMAL
  // for a file with no others.
  SetFileAttributesA(path.c_str(), a == 0 ? FILE_ATTRIBUTE_NORMAL : a);
}

void RemoveTree(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesA(path.c_str(), a & FILE_ATTRIBUTE_DIRECTORY ? FILE_ATTRIBUTE_DIRECTORY
                                                                : FILE_ATTRIBUTE_NORMAL);
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileA(path.c_str());
    return;
  }
  // FolderEntries returns the whole list with its search closed, so the deletions neither disturb
  // a running search nor meet an open handle on the folder.
  for (const WIN32_FIND_DATAA& entry : FolderEntries(path)) {
    RemoveTree(path + "\\" + entry.cFileName);
  }
  RemoveDirectoryA(path.c_str());
}

void MakeSparseFile(const std::string& path, unsigned long long size) {
  MakeParents(path);
  BOOL ok;
  {
    ScopedFileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file) << "cannot create " << path;
    // The size is split into halves for SetFilePointer: 5 GiB, 0x140000000, gives high 1 and low
    // 0x40000000. The end of file is then set there without writing any bytes.
    LONG high = static_cast<LONG>(size >> 32);
    SetFilePointer(file.get(), static_cast<LONG>(size & 0xFFFFFFFFu), &high, FILE_BEGIN);
    ok = SetEndOfFile(file.get());
  }
  ASSERT_TRUE(ok) << "cannot size " << path;
}

std::string WorkingFolder() {
  char buffer[MAX_PATH];
  DWORD n = GetCurrentDirectoryA(MAX_PATH, buffer);
  return n > 0 && n < MAX_PATH ? std::string(buffer) : std::string(".");
}

}  // namespace testing_support
