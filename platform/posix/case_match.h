// Inside the POSIX layer: finding an existing name case-insensitively, as Windows matches
// names, when the exact name is missing.
#pragma once

#include <string>

namespace posix {

// The entry of folder (native, "" for the current folder) whose name equals name but for
// case. With several, the first in byte order, so the choice does not depend on the
// order of readdir. False when there is none.
bool FindCaseVariant(const std::string& folder, const std::string& name, std::string& actual);

// Rewrites a native path whose components are missing with the case-insensitive matches
// of its folders; components without a match stay as they are. True when it changed.
bool MatchCase(std::string& nativePath);

// Tells the listing cache that the layer itself just created name in folder.
void NoteCreated(const std::string& folder, const std::string& name);

// Splits a native path into its folder ("" for none, "/" for the root) and last name.
void SplitNative(const std::string& nativePath, std::string& folder, std::string& name);

}  // namespace posix
