// Where an entry may be copied to. Names and destdir values are joined by plain
// concatenation, so "..\" in either could climb out of the staging folder and overwrite the
// stub, the packing list or anything else; a link inside the staging folder (left by an
// earlier run or a tool) would lead a copy out the same way. A destination counts as inside
// when its full path, folded by the system's own rules (the rules every file call applies),
// is the staging folder or lies below it, and no folder on the way from the staging folder
// down to it is a link.
#pragma once

#include <string>

class StagingDestination {
 public:
  explicit StagingDestination(const std::string& stagingRoot);

  // True when `path` (relative to the current folder, as the copy uses it) names the
  // staging folder or something below it, reached through no link.
  bool Holds(const std::string& path) const;

 private:
  std::string root;  // the staging folder's full path, without a trailing "\"
};
