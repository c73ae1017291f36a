// Lays an image out again around a new resource section. The result is a list of pieces
// (ranges of the original file, small patched copies, zero fill and leaf data) that written in
// order make the new file, so the output can be streamed and nothing large is copied.
//
// Where the resources go:
// - the resource section is rewritten where it is when it holds nothing but the resource
//   directory and either ends the image, or is followed only by the base relocation section
//   (which then moves to just behind it, its data directory following): in both cases at the
//   size of the new content, so it shrinks as well as grows;
// - otherwise it is rewritten where it is, padded to its old size, when the new content fits
//   the room it already has;
// - otherwise they go into a new last section ".rsrc" with the old resource section's
//   characteristics; the old one keeps its bytes and addresses. When the headers have no
//   free room for another section header the layout fails.
// Only the section that holds the resources is called ".rsrc" afterwards: any other section of
// that name is renamed ".oldres", so that readers that go by the name find the resources.
// Every other byte of the image is kept. SizeOfImage, SizeOfInitializedData, the resource (and
// relocation) data directory and the section headers are updated; the checksum is recomputed
// when the original had one. Overlay data past the last section moves with the end of the
// section data, and so does the COFF symbol table pointer when it points there. A certificate
// table cannot stay valid: its directory entry is cleared, and when the certificates are the
// end of the file (as signing leaves them) their bytes are dropped too.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/pe/byte_range.h"
#include "platform/pe/pe_image.h"
#include "platform/pe/resource_tree.h"

namespace pe {

class ImagePieces {
 public:
  struct Piece {
    const uint8_t* data;  // null: `size` zero bytes
    uint64_t size;
  };
  void Append(const uint8_t* data, uint64_t size);
  void AppendZeros(uint64_t size);
  // Keeps the bytes alive for as long as the pieces exist; they may still be changed through
  // the pointer returned (a checksum is patched in last).
  uint8_t* AppendOwned(std::vector<uint8_t> bytes);
  void AppendRange(const ByteRange& range);

  const std::vector<Piece>& pieces() const { return pieces_; }
  uint64_t size() const { return size_; }

  // A checksum left for later (see LayOutImage): where its field lies in the file, which
  // reads as zero until FillChecksum puts the value in.
  bool checksumPending() const { return checksumField_ != nullptr; }
  uint64_t checksumOffset() const { return checksumOffset_; }
  void LeaveChecksum(uint64_t offset, uint8_t* field);
  void FillChecksum(uint32_t value) const;
  // Joined into one buffer (tests, small images).
  std::vector<uint8_t> Join() const;

 private:
  std::vector<Piece> pieces_;
  std::deque<std::vector<uint8_t>> owned_;
  std::deque<ByteRange> ranges_;
  uint64_t size_ = 0;
  uint64_t checksumOffset_ = 0;
  uint8_t* checksumField_ = nullptr;
};

// How the resources were placed, for tests and the inspection tool.
enum class ResourcePlacement { kInPlace, kMovedRelocations, kNewSection };

// The layout reads only headers and tables in place; the checksum, when the image has one,
// needs every byte, and reads through `fetch` where it can (see pieces_checksum.h).
using ByteFetch = std::function<bool(const uint8_t* at, size_t size, uint8_t* into)>;

// With `checksumLater` the checksum is not summed here: the pieces say where it goes (see
// ImagePieces::checksumPending), so that a writer can sum them while it writes them.
bool LayOutImage(const uint8_t* data, size_t size, const Image& image, const ResourceTree& tree,
                 ImagePieces& out, ResourcePlacement* placement, std::string& error,
                 const ByteFetch& fetch = ByteFetch(), bool checksumLater = false);

}  // namespace pe
