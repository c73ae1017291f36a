#include "archive/unzip_entry_sizes.h"

#include <initializer_list>
#include <vector>

namespace {

constexpr ZPOS64_T kSeeZip64 = 0xFFFFFFFFu;
constexpr unsigned kZip64Tag = 0x0001;

unsigned Get16(const unsigned char* p) { return p[0] | static_cast<unsigned>(p[1]) << 8; }

uint64_t Get64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

bool ReadEntrySizes(unzFile archive, uint64_t& compressedSize, uint64_t& uncompressedSize) {
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return false;
  }
  compressedSize = info.compressed_size;
  uncompressedSize = info.uncompressed_size;
  if (compressedSize != kSeeZip64 && uncompressedSize != kSeeZip64) return true;
  std::vector<unsigned char> extra(info.size_file_extra);
  if (!extra.empty() &&
      unzGetCurrentFileInfo64(archive, &info, nullptr, 0, extra.data(),
                              static_cast<uLong>(extra.size()), nullptr, 0) != UNZ_OK) {
    return false;
  }
  // Blocks of tag, length, data; the zip64 block holds, in this order, the uncompressed
  // and the compressed size, each only when its 32-bit field says 0xFFFFFFFF.
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    const unsigned tag = Get16(&extra[at]);
    const size_t length = Get16(&extra[at + 2]);
    const size_t data = at + 4;
    if (data + length > extra.size()) break;
    if (tag == kZip64Tag) {
      size_t field = data;
      const size_t end = data + length;
      for (uint64_t* size : {&uncompressedSize, &compressedSize}) {
        if (*size != kSeeZip64) continue;
        if (field + 8 > end) return false;
        *size = Get64(&extra[field]);
        field += 8;
      }
      return true;
    }
    at = data + length;
  }
  return true;
}
