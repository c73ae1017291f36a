// The last-write times of the staging folder's folders, so that the archive depends on the
// product tree and the packing list alone, not on when the copy ran. A folder copied by a
// dir entry takes its source folder's time (the folder copy gives it so); every folder an
// entry adds to afterwards, and every folder a destdir makes, gets its time again at the end,
// once nothing more is created in it: the time of the folder it was copied from, when it
// lies in a copied tree and that folder exists, otherwise the packing list's own time.
#pragma once

#include <string>
#include <utility>
#include <vector>

class StagingFolderTimes {
 public:
  StagingFolderTimes(const std::string& stagingRoot, const std::string& listPath);

  // A dir entry copied the folder `source` to `foldedTarget` (a folded path, FoldedPath).
  void Copied(const std::string& source, const std::string& foldedTarget);
  // An entry put something at `foldedDestination`: every folder from the staging folder
  // down to the one holding it changed.
  void Wrote(const std::string& foldedDestination);
  // Gives every folder that changed its time. Times that cannot be set are left as the copy
  // made them.
  void Apply() const;

 private:
  std::string root;  // folded
  std::string listPath;
  std::vector<std::pair<std::string, std::string>> copies;  // folded target, source as given
  std::vector<std::string> changed;                         // folded
};
