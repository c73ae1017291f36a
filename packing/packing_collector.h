// The packing list in memory: which files and folders make up the product, where each is
// taken from and where it goes below the staging folder.
#pragma once

#include <string>
#include <vector>

struct PackingEntry {
  bool isFolder = false;
  std::string name;
  std::string source;
  std::string destdir;
};

class PackingCollector {
 public:
  PackingCollector(std::string listPath, std::string stagingRoot);
  PackingCollector(const PackingCollector&) = delete;
  PackingCollector& operator=(const PackingCollector&) = delete;

  // Loads the list; false when the file cannot be loaded or parsed or has no element.
  bool ReadList();
  // Copies every entry into the staging folder; false when any entry failed.
  bool CopyToStaging();
  // The reason of the last failed entry of CopyToStaging; empty when none was recorded.
  std::string ErrorText() const { return errorText; }

  const std::vector<PackingEntry>& Entries() const { return entries; }

 private:
  std::string listPath;
  std::string stagingRoot;
  std::vector<PackingEntry> entries;
  std::string errorText;
};
