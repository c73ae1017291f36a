// Helpers shared by the unit tests of both builds. They speak Win32 like the code under
// test, so the same test runs against our POSIX layer and against Wine.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace testing_support {

// A fresh, empty scratch folder below the test's working directory, removed with all its
// content (read-only files included) when the object goes away. path() has no trailing "\".
class ScratchFolder {
 public:
  explicit ScratchFolder(const char* hint = "t");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // path() + "\" + relative
  std::string operator/(const std::string& relative) const { return path_ + "\\" + relative; }
  // The full path ("C:\..." natively, "Z:\..." under Wine).
  std::string full() const;

 private:
  std::string path_;
};

// Writes bytes to a file, creating missing parent folders. Aborts the test on failure.
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The whole file; empty when it cannot be read (check FileExists first where it matters).
std::string ReadFileBytes(const std::string& path);
// The entries of a folder in the order the search delivers them, "." and ".." left out;
// none when the folder cannot be searched. Read with FindFirstFileA itself, so that the
// tests of the tool's folder walks never check them with the tool's own reader.
std::vector<WIN32_FIND_DATAA> FolderEntries(const std::string& folder);
bool FileExists(const std::string& path);    // an ordinary file
bool FolderExists(const std::string& path);  // a folder
// Creates the folder and its missing parents.
void MakeFolders(const std::string& path);
// Removes a file or a tree, clearing read-only attributes first. Quiet when missing.
void RemoveTree(const std::string& path);
// Sets or clears the read-only attribute.
void SetReadOnly(const std::string& path, bool readOnly);
// A sparse file of the given size (SetFilePointer + SetEndOfFile).
void MakeSparseFile(const std::string& path, unsigned long long size);

// The current folder, full, without a trailing "\".
std::string WorkingFolder();

}  // namespace testing_support
