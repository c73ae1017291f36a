// What a CZipper holds between calls, and the facts its folder walk carries about each item.
// Only the archiver's own files and its tests (through ZipperTestSeam) include this.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <minizip/zip.h>

#include "archive/zipper.h"
#include "engine/deflate_engine.h"

// What the folder walk already knows about an item, so that nothing is asked twice.
struct CZipper::SourceFacts {
  DWORD attributes;      // INVALID_FILE_ATTRIBUTES when unknown
  SYSTEMTIME localTime;  // last write, local
  bool timeKnown;
  uint64_t size;
  bool sizeKnown;
};

// An item of a folder as its search delivered it.
struct CZipper::ListedItem {
  std::string path;  // full
  SourceFacts facts;
  bool pathTooLong = false;  // the full path does not fit MAX_PATH: it cannot be added
};

struct CZipper::State {
  zipFile archiveHandle = nullptr;
  char sourceBaseName[MAX_PATH] = {};
  char rootFolder[MAX_PATH + 1] = {};
  ZipperInfo info;
  // Entries started in this archive, files and folders.
  uint32_t entryCount = 0;
  // The engine of the calling thread, made on first use.
  std::unique_ptr<DeflateEngine> serialEngine;
};

// The one way tests reach inside an archiver.
struct ZipperTestSeam {
  // Counts `count` entries as written, so that a test reaches the entry cap without
  // writing 65,535 entries first.
  static void SetEntryCount(CZipper& zipper, uint32_t count) { zipper.state->entryCount = count; }
};
