#include "platform/services/held_files.h"

namespace held_files {

namespace {

bool Has(DWORD attributes, DWORD bits) { return (attributes & bits) != 0; }

bool IsHoldCode(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// A file there whose name a step may take: not a folder, not read-only. Windows answers
// access denied for those too, and for good; for a file that is neither, the denial comes
// from an open handle (a rename over it, a deletion already pending).
bool IsReplaceableFile(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !Has(attributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
}

}  // namespace

DWORD WaitBefore(unsigned retry) {
  DWORD waited = 0;
  DWORD next = kFirstWaitMs;
  for (unsigned i = 1; i < retry && waited < kMostWaitMs; ++i) {
    waited += next;
    next *= 2;
  }
  if (waited >= kMostWaitMs) return 0;
  return next < kMostWaitMs - waited ? next : kMostWaitMs - waited;
}

bool MayBeHeld(DWORD error, Use use, const char* path) {
  if (IsHoldCode(error)) return true;
  return error == ERROR_ACCESS_DENIED && use == Use::kReplace && path != nullptr &&
         IsReplaceableFile(path);
}

HANDLE Open(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD attributes) {
  HANDLE file = INVALID_HANDLE_VALUE;
  TryWhileHeld(Use::kOpen, path, [&] {
    file = CreateFileA(path, access, share, nullptr, disposition, attributes, nullptr);
    return file != INVALID_HANDLE_VALUE;
  });
  return file;
}

bool CopyMayBeHeld(DWORD error, const char* from, const char* to, BOOL failIfExists) {
  if (IsHoldCode(error)) return true;
  if (error != ERROR_ACCESS_DENIED || failIfExists || from == nullptr || to == nullptr) {
    return false;
  }
  const DWORD source = GetFileAttributesA(from);
  const DWORD target = GetFileAttributesA(to);
  return source != INVALID_FILE_ATTRIBUTES && !Has(source, FILE_ATTRIBUTE_DIRECTORY) &&
         target != INVALID_FILE_ATTRIBUTES &&
         !Has(target, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                          FILE_ATTRIBUTE_SYSTEM);
}

bool Copy(const char* from, const char* to, BOOL failIfExists) {
  return TryWhile([&] { return CopyFileA(from, to, failIfExists) != FALSE; },
                  [&](DWORD error) { return CopyMayBeHeld(error, from, to, failIfExists); },
                  [](DWORD ms) { Sleep(ms); });
}

bool Delete(const char* path) {
  return TryWhileHeld(Use::kReplace, path, [&] { return DeleteFileA(path) != FALSE; });
}

bool RemoveFolder(const char* path) {
  // Access denied on a folder is its own read-only bit or a link's rule: not a hold.
  return TryWhileHeld(Use::kOpen, path, [&] { return RemoveDirectoryA(path) != FALSE; });
}

}  // namespace held_files
