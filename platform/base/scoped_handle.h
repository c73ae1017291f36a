// platform/base/: what the POSIX layer and the services both build on, below both: the
// handle owners and the double-byte text steps; and the thread kit every mechanism of
// threads goes through, the services' and the engine's. It reaches the platform only by
// win32.h.
// One owner for every kind of handle the code holds. A traits type names the handle type,
// the value that holds nothing and how to let one go; the owner releases on every way out
// and can be moved but not copied.
//
//   struct Traits {
//     using Handle = ...;
//     static Handle None();
//     static void Close(Handle handle);  // never called with None()
//   };
#pragma once

#include <utility>

template <class Traits>
class ScopedHandle {
 public:
  using Handle = typename Traits::Handle;

  ScopedHandle() : handle_(Traits::None()) {}
  explicit ScopedHandle(Handle handle) : handle_(handle) {}
  ~ScopedHandle() { reset(); }
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  Handle get() const { return handle_; }
  bool valid() const { return handle_ != Traits::None(); }
  explicit operator bool() const { return valid(); }

  // Gives the handle up without closing it.
  Handle release() { return std::exchange(handle_, Traits::None()); }
  // Closes what is held, then holds handle.
  void reset(Handle handle = Traits::None()) {
    const Handle old = std::exchange(handle_, handle);
    if (old != Traits::None()) Traits::Close(old);
  }

 private:
  Handle handle_;
};
