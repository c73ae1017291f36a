// One resource update of a file through the PE editor, committed only by Commit: a pending
// update is discarded on every other way out, so a failed embed or stamp leaves the file
// exactly as it was.
#pragma once

#include "platform/services/scoped_handle.h"
#include "platform/win32.h"

struct DiscardedResourceUpdate {
  using Handle = HANDLE;
  static Handle None() { return nullptr; }
  static void Close(Handle update) { PeEndUpdateResourceA(update, TRUE); }
};

class PendingUpdate {
 public:
  explicit PendingUpdate(const char* target) : update_(PeBeginUpdateResourceA(target, FALSE)) {}

  // Null when the file could not be opened for the update.
  HANDLE get() const { return update_.get(); }

  bool Commit() {
    if (!update_) return false;
    return PeEndUpdateResourceA(update_.release(), FALSE) != FALSE;
  }

 private:
  ScopedHandle<DiscardedResourceUpdate> update_;
};
