#include "platform/services/last_failure.h"

#include <utility>

namespace last_failure {
namespace {

Failure& Current() {
  thread_local Failure failure;
  return failure;
}

}  // namespace

void Note(const std::string& action, const std::string& path, DWORD error,
          const std::string& detail) {
  Failure& f = Current();
  f.action = action;
  f.path = path;
  f.error = error;
  f.detail = detail;
}

void Note(const Failure& failure) { Current() = failure; }

void NoteLastError(const std::string& action, const std::string& path) {
  const DWORD error = GetLastError();
  Note(action, path, error);
  SetLastError(error);
}

void Frame(const std::string& action, const std::string& path, DWORD error) {
  Failure& f = Current();
  f.action = action;
  f.path = path;
  if (f.detail.empty() && f.error == 0) f.error = error;
}

const Failure& Last() { return Current(); }

Failure Take() {
  Failure taken = std::move(Current());
  Current() = Failure();
  return taken;
}

void Clear() { Current() = Failure(); }

}  // namespace last_failure
