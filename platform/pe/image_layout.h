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
#include <functional>
#include <string>
#include <vector>

#include "platform/pe/byte_range.h"
#include "platform/pe/image_pieces.h"
#include "platform/pe/pe_image.h"
#include "platform/pe/resource_tree.h"

namespace pe {

// How the resources were placed, for tests and the inspection tool.
enum class ResourcePlacement { kInPlace, kMovedRelocations, kNewSection };

// The layout reads only headers and tables in place; the checksum, when the image has one,
// needs every byte, and reads through `fetch` where it can (see pieces_checksum.h).
using ByteFetch = std::function<bool(const uint8_t* at, size_t size, uint8_t* into)>;

// What to lay out: the file's bytes, their parsed headers, and the resource tree the new image
// is to carry (its leaves may point into the file's bytes or anywhere else that outlives the
// pieces).
struct LayoutPlan {
  const uint8_t* data;
  size_t size;
  const Image& image;
  const ResourceTree& tree;
};

struct LayoutOptions {
  ByteFetch fetch;
  // The checksum is not summed here: the pieces say where it goes (see
  // ImagePieces::checksumPending), so that a writer can sum them while it writes them.
  bool checksumLater = false;
};

struct LaidOutImage {
  ImagePieces pieces;
  ResourcePlacement placement = ResourcePlacement::kInPlace;
  std::string error;  // why the layout failed
};

// False, with no pieces and the reason in `out.error`, when the image cannot take the tree.
bool LayOutImage(const LayoutPlan& plan, const LayoutOptions& options, LaidOutImage& out);

}  // namespace pe
