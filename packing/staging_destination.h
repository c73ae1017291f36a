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
  enum class Verdict {
    kInside,
    kOutside,         // not below the staging folder, reached through a link, or a name of dots
    kTooLong,         // the full path does not fit the system's MAX_PATH buffers
    kNoRoomToSearch,  // a folder's search pattern ("\*.*" after it) would not fit them
  };
  // What the copy makes at the path: a file (whose folder is searched when the staging
  // folder is archived) or a folder (searched itself).
  enum class Kind { kFile, kFolder };

  explicit StagingDestination(const std::string& stagingRoot);

  // kInside when `path` (relative to the current folder, as the copy uses it) names the
  // staging folder or something below it, reached through no link, by a full path that
  // fits in MAX_PATH bytes with its terminator, and whose folder's search fits as well. `folded`
  // then gets the path the copy must use: its folded form, whose every leading part is the staging
  // folder, a folder below it, or a folder above it (which exists). The given form could pass
  // outside on the way
  // ("Main\x\..\..\Other\..\Main" creates Other) even where it ends inside.
  //
  // The length is checked here, not left to the file calls: Windows counts UTF-16 units
  // and Wine takes paths longer than the buffers, so the calls would let through in one
  // build what the other refuses, and the archive would meet it later.
  Verdict Check(const std::string& path, Kind kind, std::string& folded) const;

 private:
  std::string root;  // the staging folder's full path, without a trailing "\"
};
