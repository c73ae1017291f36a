// Paths as the file system resolves them: full, with "." and ".." folded by the system's own
// rules, and compared as it compares names (single-byte letters without case, double-byte
// characters whole).
#pragma once

#include <string>

// The full path without a final "\" ("C:\" keeps its own), or "" when the system cannot
// form one.
std::string FoldedPath(const std::string& path);

// The number of bytes of `path` that spell `folder` when `path` is `folder` or lies below
// it; 0 otherwise. Both are folded paths.
size_t InsideFolder(const std::string& path, const std::string& folder);
