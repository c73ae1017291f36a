// Inside the POSIX layer: finding an existing name case-insensitively, as Windows matches
// names, when the exact name is missing.
#pragma once

#include <string>

namespace posix {

// The entry of folder (native, "" for the current folder) whose name equals name but for
// case. With several, the first in byte order, so the choice does not depend on the
// order of readdir. False when there is none.
bool FindCaseVariant(const std::string& folder, const std::string& name, std::string& actual);

// What a folder's listing says of a name, for callers that would otherwise stat the
// exact name first and list the folder only when it is missing.
enum class NameLookup {
  kAbsent,    // no entry of that name in any case
  kFound,     // actual holds the entry's name: the exact name when that entry is listed
  kUnlisted,  // the folder cannot be listed (missing, not a folder, no access) or the
              // name is not a plain name ("", ".", ".."): ask the file system itself
};
// *folderFd (when given and the folder was listed) is the folder open, owned by the cache
// and valid until the thread's next call here: for creating the name relative to it.
NameLookup LookUpName(const std::string& folder, const std::string& name, std::string& actual,
                      int* folderFd = nullptr);

// Rewrites a native path whose components are missing with the case-insensitive matches
// of its folders; components without a match stay as they are. True when it changed.
bool MatchCase(std::string& nativePath);

// Tells the listing cache that the layer itself just created or replaced name in folder,
// so that its own change does not make the folder be listed again.
void NoteCreated(const std::string& folder, const std::string& name);

// Splits a native path into its folder ("" for none, "/" for the root) and last name.
void SplitNative(const std::string& nativePath, std::string& folder, std::string& name);

}  // namespace posix
