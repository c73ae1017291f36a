// Inside the POSIX layer: the process's handle table. A HANDLE is a key into it, never a
// pointer, so a stale or made-up handle is refused (ERROR_INVALID_HANDLE) instead of
// followed. Objects are shared: a call that is using one keeps it alive while another
// thread closes its handle.
#pragma once

#include <memory>

#include "platform/posix/win32_types.h"

namespace posix {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Searches are closed with FindClose, everything else with CloseHandle.
  virtual bool closedByCloseHandle() const { return true; }
};

// A new handle for the object; INVALID_HANDLE_VALUE never, nullptr when the table is full.
HANDLE AddHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null.
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);
// Removes the handle and hands its object back (released when the caller lets it go).
std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> FindHandleOf(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(FindHandle(handle));
}

// Removes the handle only when it holds a T; null otherwise (the handle stays).
template <class T>
std::shared_ptr<T> RemoveHandleOf(HANDLE handle) {
  if (!FindHandleOf<T>(handle)) return nullptr;
  return std::dynamic_pointer_cast<T>(RemoveHandle(handle));
}

}  // namespace posix
