// Where the entries of an archive lie in its file: from the local header to the end of the
// compressed data. Two central records whose spans overlap share bytes, the mark of an
// archive built to unpack to many times its size; such entries are never extracted.
#pragma once

#include <vector>

#include <minizip/unzip.h>

class UnzipDataSpans {
 public:
  // Reads the span of every entry reachable from the first; the current entry is kept.
  void Read(unzFile archive);
  void Clear();
  bool IsRead() const { return read_; }
  // For the entry whose central record lies at `record` (unzGetOffset64): true when its
  // span is known (its local header could be read) and shares no byte with another's.
  bool StandsAlone(ZPOS64_T record) const;

 private:
  struct Span {
    ZPOS64_T record;
    ZPOS64_T begin;
    ZPOS64_T end;  // one past the last byte
    bool overlaps;
  };
  void MarkOverlaps();

  std::vector<Span> spans_;  // by record once read
  bool read_ = false;
};
