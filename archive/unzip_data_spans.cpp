#include "archive/unzip_data_spans.h"

#include <algorithm>

#include "archive/unzip_entry_sizes.h"

namespace {

constexpr ZPOS64_T kLocalHeaderBytes = 30;

ZPOS64_T SaturatingAdd(ZPOS64_T a, ZPOS64_T b) { return a + b < a ? ~ZPOS64_T{0} : a + b; }

}  // namespace

void UnzipDataSpans::Clear() {
  spans_.clear();
  read_ = false;
}

void UnzipDataSpans::Read(unzFile archive) {
  Clear();
  read_ = true;
  if (archive == nullptr) return;
  unz64_file_pos current;
  const bool kept = unzGetFilePos64(archive, &current) == UNZ_OK;
  for (int step = unzGoToFirstFile(archive); step == UNZ_OK; step = unzGoToNextFile(archive)) {
    unz_file_info64 info;
    uint64_t compressed = 0;
    uint64_t uncompressed = 0;
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        !ReadEntrySizes(archive, compressed, uncompressed)) {
      break;
    }
    const ZPOS64_T record = unzGetOffset64(archive);
    // Raw: only the local header is read and checked, nothing is inflated. The data
    // starts where minizip will read it when the entry is extracted.
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(archive, &method, &level, 1) != UNZ_OK) continue;
    const ZPOS64_T data = unzGetCurrentFileZStreamPos64(archive);
    const int localExtra = unzGetLocalExtrafield(archive, nullptr, 0);
    unzCloseCurrentFile(archive);
    const ZPOS64_T header = kLocalHeaderBytes + info.size_filename +
                            static_cast<ZPOS64_T>(localExtra > 0 ? localExtra : 0);
    const ZPOS64_T begin = data >= header ? data - header : 0;
    spans_.push_back(Span{record, begin, SaturatingAdd(data, compressed), false});
  }
  if (kept) unzGoToFilePos64(archive, &current);
  MarkOverlaps();
}

void UnzipDataSpans::MarkOverlaps() {
  // In the order of their beginnings, a span overlaps an earlier one when it begins before
  // the furthest end so far, and a later one when the next begins before its own end.
  std::sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
  });
  ZPOS64_T furthest = 0;
  for (size_t i = 0; i < spans_.size(); ++i) {
    Span& s = spans_[i];
    if (i > 0 && s.begin < furthest) s.overlaps = true;
    if (i + 1 < spans_.size() && spans_[i + 1].begin < s.end) s.overlaps = true;
    furthest = std::max(furthest, s.end);
  }
  std::sort(spans_.begin(), spans_.end(),
            [](const Span& a, const Span& b) { return a.record < b.record; });
}

bool UnzipDataSpans::StandsAlone(ZPOS64_T record) const {
  auto at = std::lower_bound(spans_.begin(), spans_.end(), record,
                             [](const Span& s, ZPOS64_T r) { return s.record < r; });
  return at != spans_.end() && at->record == record && !at->overlaps;
}
