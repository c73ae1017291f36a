// Atomic replacement with kernel32: a temporary file ".<name>.XXXXXX" in the folder the path
// names (so the rename stays on one volume), written, flushed and then renamed over the target
// through its own handle, which shares nothing from its making to its end, so no other update
// can take it for stale meanwhile. Renaming replaces the name itself: a link at the path is
// replaced by the new file, never written through.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/services/atomic_replace.h"
#include "platform/base/dbcs_text.h"
#include "platform/services/held_files.h"
#include "platform/services/checksum_on_threads.h"
#include "platform/services/processor_count.h"
#include "platform/base/scoped_win32.h"
#include "platform/services/stale_update_files.h"

namespace {

bool WriteAll(HANDLE file, const uint8_t* data, uint64_t size) {
  while (size > 0) {
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD put = 0;
    if (!WriteFile(file, data, chunk, &put, nullptr)) return false;
    if (put == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    data += put;
    size -= put;
  }
  return true;
}

bool WriteZeros(HANDLE file, uint64_t size) {
  static const uint8_t zeros[65536] = {};
  while (size > 0) {
    uint64_t chunk = size < sizeof zeros ? size : sizeof zeros;
    if (!WriteAll(file, zeros, chunk)) return false;
    size -= chunk;
  }
  return true;
}

// The folder part of a full path with its final "\\", found by stepping over double-byte
// characters so that a trail byte 0x5C is not taken for a separator.
std::string FolderOf(const std::string& full) {
  size_t last = std::string::npos;
  for (size_t i = 0; i < full.size(); i += dbcs::CharLength(full.c_str() + i)) {
    if (full[i] == '\\' || full[i] == '/') last = i;
  }
  return last == std::string::npos ? std::string() : full.substr(0, last + 1);
}

// The NT form of a full path ("\\??\\C:\\..."), which the rename by handle takes alike on
// Windows and on Wine; a plain name would not do: Wine resolves it against the current folder.
std::wstring NtPathOf(const std::string& full) {
  std::wstring path = stale_update_files::LongPathOf(full);
  return path.empty() ? path : L"\\??\\" + path.substr(4);
}

// Gone unless renamed into place: marked for deletion while still held, so no other process
// ever sees it unheld.
class TemporaryFile {
 public:
  ~TemporaryFile() {
    if (!handle) return;
    const DWORD saved = GetLastError();
    bool gone = renamed;
    if (!gone) {
      FILE_DISPOSITION_INFO dispose = {};
      dispose.DeleteFile = TRUE;
      gone = SetFileInformationByHandle(handle.get(), FileDispositionInfo, &dispose,
                                        sizeof dispose) != 0;
    }
    handle.reset();
    if (!gone) DeleteFileW(stale_update_files::LongPathOf(path).c_str());
    SetLastError(saved);
  }

  // A new file in `folder` under a name no file has, held with no sharing.
  bool Make(const std::string& folder, const std::string& base, DWORD attributes) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const uint64_t seed =
        (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^ static_cast<uint64_t>(now.QuadPart);
    for (uint64_t attempt = 0; attempt < 100; ++attempt) {
      path = folder + stale_update_files::TemporaryNameFor(base, seed + attempt);
      // The long form: the name is longer than the target's, which may itself be near MAX_PATH.
      const std::wstring wide = stale_update_files::LongPathOf(path);
      if (wide.empty()) return false;
      handle.reset(CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                               attributes, nullptr));
      if (handle) return true;
      // Taken, or about to vanish (deleted while held open elsewhere): another name.
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
          error != ERROR_SHARING_VIOLATION) {
        return false;
      }
    }
    return false;
  }

  // Renames the file to `full` (a full path) through the handle: the rename needs no moment
  // in which the file is not held.
  bool RenameTo(const std::string& full) {
    const std::wstring nt = NtPathOf(full);
    if (nt.empty()) return false;
    // FILE_RENAME_INFO ends in the name.
    std::vector<BYTE> block(sizeof(FILE_RENAME_INFO) + (nt.size() + 1) * sizeof(WCHAR));
    FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(block.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nt.size() * sizeof(WCHAR));
    nt.copy(info->FileName, nt.size());
    if (!SetFileInformationByHandle(handle.get(), FileRenameInfo, info,
                                    static_cast<DWORD>(block.size()))) {
      return false;
    }
    renamed = true;
    return true;
  }

  ScopedFileHandle handle;
  std::string path;
  bool renamed = false;
};

}  // namespace

// Every piece is written from memory here: the sources' bytes are in memory already.
bool SetInKernelCopies(bool) { return false; }

bool ReplaceImageFileAtomically(const char* path, const pe::ImagePieces& content,
                                const std::vector<const SourceFile*>& /*sources*/) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A checksum left for later is summed first; the bytes are all in memory here.
  if (content.checksumPending()) {
    content.FillChecksum(ChecksumOfPiecesOnThreads(content, content.checksumOffset(),
                                                   pe::ByteFetch(), UsableProcessorCount()));
  }
  char full[MAX_PATH];
  DWORD n = GetFullPathNameA(path, MAX_PATH, full, nullptr);
  if (n == 0 || n >= MAX_PATH) {
    if (n != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  const DWORD attributes = GetFileAttributesA(full);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  const std::string folder = FolderOf(full);
  const std::string base = std::string(full).substr(folder.size());
  stale_update_files::RemoveStale(folder, base);
  // The target's own attributes (archive, hidden, system); read-only targets never get here,
  // and what says link or folder belongs to the name, not to the new file.
  const DWORD kept = attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  TemporaryFile temp;
  if (!temp.Make(folder, base, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL)) return false;
  for (const pe::ImagePieces::Piece& p : content.pieces()) {
    bool ok = p.data == nullptr ? WriteZeros(temp.handle.get(), p.size)
                                : WriteAll(temp.handle.get(), p.data, p.size);
    if (!ok) return false;
  }
  // A scanner that holds the target a moment refuses the rename over it: waited out.
  if (!FlushFileBuffers(temp.handle.get()) ||
      !held_files::TryWhileHeld(held_files::Use::kReplace, full,
                                [&] { return temp.RenameTo(full); })) {
    return false;
  }
  // Flushed once more after the rename, as MoveFileEx does for MOVEFILE_WRITE_THROUGH.
  FlushFileBuffers(temp.handle.get());
  return true;
}
