// Inside the POSIX layer: the side store where VerQueryValueA keeps the GBK copies of text
// values, so that the block itself holds nothing but the resource's bytes.
#pragma once

#include <cstddef>
#include <string>

namespace posix {

// The store's buffer for the value at `offset` in `block`, filled with `text` and a zero.
// The same (block, offset) gets the same buffer back while it is large enough.
char* StoreVersionString(const void* block, size_t offset, const std::string& text);

// Drops the copies of every block that starts inside [data, data + size): the buffer is
// about to hold another block.
void ForgetVersionStrings(const void* data, size_t size);

}  // namespace posix
