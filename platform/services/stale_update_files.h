// The temporary files of the atomic replacement, and the removal of those a dead update left.
//
// An update writes its new file as ".<name>.XXXXXX" beside the target <name> (six letters or
// digits), in both builds. For its whole life it holds that file so that no other process can
// take it: natively an exclusive flock on its descriptor, on Windows a handle that shares
// nothing, so another process's DeleteFile fails with a sharing violation. A file of that
// shape that nobody holds, and that was last written before the update now looking at it
// began, belongs to an update that died (a killed run): the next update of the same target
// removes it.
#pragma once

#include <cstdint>
#include <string>

namespace stale_update_files {

constexpr size_t kSuffixLength = 6;

// True when `name` is exactly "." + target + "." followed by six ASCII letters or digits:
// the names an update of `target` gives its temporary file. Compared byte for byte.
bool IsTemporaryNameOf(const std::string& name, const std::string& target);

// A temporary name for `target` whose six characters are drawn from `seed`.
std::string TemporaryNameFor(const std::string& target, uint64_t seed);

// Removes, in `folder` (the platform's own form, ending in its separator), the
// temporary files of updates of `target` that no live update holds and that were last
// written before this call. Anything else is never touched: other names, folders, links,
// read-only files, files of other folders. Failures are silent: what cannot be removed stays.
void RemoveStale(const std::string& folder, const std::string& target);

#ifdef _WIN32
// The long form ("\\\\?\\C:\\..." or "\\\\?\\UNC\\...") of a full ANSI path, which kernel32's
// wide functions take beyond MAX_PATH: a temporary name is longer than its target's. Empty
// when the path has characters the ANSI code page does not define.
std::wstring LongPathOf(const std::string& full);
#endif

}  // namespace stale_update_files
