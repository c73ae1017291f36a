// Helpers for the archiver's tests: the archive helpers all archive tests share
// (archive/zip_test_util.h), and trees of files about every piece boundary of the deflate.
#pragma once

#include <string>
#include <vector>

#include "archive/zip_test_util.h"
#include "archive/zipper.h"
#include "engine/engine_test_util.h"
#include "engine/piece_deflate.h"
#include "tests/support/scoped_knob.h"
#include "tests/support/test_support.h"

namespace zipper_test {

using namespace zip_test;

// The archiver's worker count for the object's lifetime.
struct WorkerCount : testing_support::ScopedKnob<unsigned> {
  explicit WorkerCount(unsigned count) : ScopedKnob(&CZipper::SetWorkerCount, count) {}
};

// Files about every piece boundary of the deflate, and files of many pieces, of data that
// does not shrink, text, and data that shrinks to almost nothing; with their contents.
inline std::vector<Entry> PieceTree(const std::string& root) {
  const size_t piece = kDeflatePieceBytes;
  std::vector<Entry> made;
  for (size_t size :
       {size_t{0}, size_t{1}, piece - 1, piece, piece + 1, 2 * piece, 6 * piece + 5}) {
    for (int kind = 0; kind < 3; ++kind) {
      Entry e;
      e.name = "p" + std::to_string(size) + (kind == 0 ? ".bin" : kind == 1 ? ".txt" : ".zero");
      e.data = kind == 0   ? NoiseBytes(size, static_cast<uint32_t>(size))
               : kind == 1 ? engine_test::Text(size, static_cast<uint32_t>(size))
                           : std::string(size, '\0');
      testing_support::WriteFileBytes(root + "\\" + e.name, e.data);
      made.push_back(e);
    }
  }
  return made;
}

}  // namespace zipper_test
