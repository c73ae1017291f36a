// The packing list in memory: which files and folders make up the product, where each is
// taken from and where it goes below the staging folder. Strings are ANSI path strings.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct PackingEntry {
  // True only for a "dir" element. Every other element name that carries attributes,
  // "file" and misspellings such as "File" alike, gives a file entry: a misspelt folder
  // entry then fails loudly at its copy instead of vanishing from the product.
  bool isFolder = false;
  std::string name;
  std::string source;
  std::string destdir;
  // Set when a value of a UTF-8 list has no exact form in the ANSI code page. The strings
  // then hold the system's lossy conversion, for the failure text only: the entry counts
  // as a missing source and nothing is created on disk for it.
  bool unrepresentable = false;
};

class PackingCollector {
 public:
  PackingCollector(std::string listPath, std::string stagingRoot)
      : listPath(std::move(listPath)), stagingRoot(std::move(stagingRoot)) {}
  PackingCollector(const PackingCollector&) = delete;
  PackingCollector& operator=(const PackingCollector&) = delete;

  // Loads the list and appends its entries; false (and no text) when the file cannot be
  // opened, is empty or not well-formed, or holds no element.
  bool ReadList();
  // Copies every entry into the staging folder; false when the list is empty, the staging
  // folder cannot be created or any entry failed. Every entry is attempted; each failing one
  // replaces the status text and the failure note, so both tell of the last.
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
