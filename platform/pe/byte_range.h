// An immutable run of bytes that may keep its storage alive. Resource leaves point either
// into the image they were read from or into a copy handed to an update, and the writers
// only ever need (pointer, size); sharing the owner keeps copies of the tree cheap and safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pe {

class ByteRange {
 public:
  ByteRange() = default;
  // Borrowed: the caller keeps the bytes alive as long as the range is used.
  ByteRange(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Shared: the range keeps `owner` alive; data/size lie inside it.
  ByteRange(std::shared_ptr<const std::vector<uint8_t>> owner, const uint8_t* data, size_t size)
      : data_(data), size_(size), owner_(std::move(owner)) {}
  // Takes over a vector of its own.
  static ByteRange Own(std::vector<uint8_t> bytes) {
    auto owner = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    return ByteRange(owner, owner->data(), owner->size());
  }

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::vector<uint8_t> ToVector() const { return std::vector<uint8_t>(data_, data_ + size_); }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::shared_ptr<const std::vector<uint8_t>> owner_;
};

}  // namespace pe
