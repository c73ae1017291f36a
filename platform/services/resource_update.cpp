// The resource update services over platform/pe. A pending update holds the file (mapped
// natively), its parsed headers and its resource tree; leaves not touched by the update keep
// pointing into the file's bytes, and the commit copies those ranges from the file itself, so
// only what changes passes through our memory.
#include "platform/services/resource_update.h"

#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "platform/services/atomic_replace.h"
#include "platform/services/last_failure.h"
#include "platform/pe/image_layout.h"
#include "platform/pe/pe_image.h"
#include "platform/pe/resource_tree.h"
#include "platform/win32.h"

namespace {

struct PendingUpdate {
  std::string path;
  SourceFile file;  // declared before the tree, whose leaves borrow its bytes
  std::vector<const SourceFile*> borrowed;  // data files the caller lent (for the commit)
  pe::Image image;
  pe::ResourceTree tree;
};

// Handles given out and not yet ended: anything else passed in is refused, not followed.
std::mutex registryLock;
std::set<PendingUpdate*> registry;
thread_local std::string lastErrorText;

PendingUpdate* Lookup(HANDLE h) {
  std::lock_guard<std::mutex> lock(registryLock);
  auto it = registry.find(static_cast<PendingUpdate*>(h));
  return it == registry.end() ? nullptr : *it;
}

// The reason goes into the thread's failure note too, for the step that made the update.
BOOL Fail(DWORD code, const std::string& text) {
  lastErrorText = text;
  last_failure::Note("", "", code, text);
  SetLastError(code);
  return FALSE;
}

// Records why, keeping the error code a failed call left: reaching thread-local storage may
// itself reset the last error (TlsGetValue does on Windows).
BOOL FailKeepingError(const char* text) { return Fail(GetLastError(), text); }

// A type or name argument: MAKEINTRESOURCE integer, "#123", or an ANSI string that becomes
// a UTF-16 name (converted from the ANSI code page, like Windows' A forms).
bool ToResourceId(LPCSTR value, pe::ResourceId& id) {
  if (value == nullptr) return false;
  if (IS_INTRESOURCE(value)) {
    id = pe::ResourceId::Number(static_cast<uint16_t>(reinterpret_cast<ULONG_PTR>(value)));
    return true;
  }
  std::string text(value);
  if (text.empty()) return false;
  if (text[0] == '#' && text.size() > 1 && text.size() <= 6) {
    unsigned long number = 0;
    bool digits = true;
    for (size_t i = 1; i < text.size(); ++i) {
      digits = digits && text[i] >= '0' && text[i] <= '9';
      number = number * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    if (digits && number <= 0xFFFF) {
      id = pe::ResourceId::Number(static_cast<uint16_t>(number));
      return true;
    }
  }
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) {
    id = pe::ResourceId::AsciiName(text);
    return true;
  }
  int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, value, -1, nullptr, 0);
  if (units <= 1) return false;
  std::vector<WCHAR> wide(static_cast<size_t>(units));
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, value, -1, wide.data(), units) != units) {
    return false;
  }
  std::u16string name;
  for (int i = 0; i + 1 < units; ++i) name.push_back(static_cast<char16_t>(wide[i]));
  id = pe::ResourceId::Name(std::move(name));
  return true;
}

BOOL Update(HANDLE hUpdate, LPCSTR lpType, LPCSTR lpName, WORD wLanguage, LPCVOID lpData, DWORD cb,
            bool copy, const SourceFile* file = nullptr) {
  try {
    PendingUpdate* update = Lookup(hUpdate);
    if (update == nullptr) return Fail(ERROR_INVALID_HANDLE, "not a pending resource update");
    pe::ResourceId type, name;
    if (!ToResourceId(lpType, type) || !ToResourceId(lpName, name)) {
      return Fail(ERROR_INVALID_PARAMETER, "resource type or name is not valid");
    }
    if (lpData == nullptr) {
      if (cb != 0) return Fail(ERROR_INVALID_PARAMETER, "no data for a non-empty resource");
      update->tree.Remove(type, name, wLanguage);
      return TRUE;
    }
    pe::ResourceLeaf leaf;
    const uint8_t* bytes = static_cast<const uint8_t*>(lpData);
    leaf.data = copy ? pe::ByteRange::Own(std::vector<uint8_t>(bytes, bytes + cb))
                     : pe::ByteRange(bytes, cb);
    update->tree.Set(type, name, wLanguage, std::move(leaf));
    if (file != nullptr) update->borrowed.push_back(file);
    return TRUE;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY, "out of memory");
  }
}

}  // namespace

HANDLE PeBeginUpdateResourceA(LPCSTR pFileName, BOOL bDeleteExistingResources) {
  try {
    if (pFileName == nullptr) {
      Fail(ERROR_INVALID_PARAMETER, "no file name");
      return nullptr;
    }
    auto update = std::make_unique<PendingUpdate>();
    // The update names the file it was begun on, whatever the current folder does later.
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(pFileName, MAX_PATH, full, nullptr);
    update->path = n > 0 && n < MAX_PATH ? full : pFileName;
    if (!update->file.Open(update->path.c_str(), true)) {
      FailKeepingError("cannot open the file for an update");
      return nullptr;
    }
    const uint8_t* bytes = update->file.data();
    const size_t size = static_cast<size_t>(update->file.size());
    std::string error;
    if (!pe::ParseImage(bytes, size, update->image, error) ||
        !pe::ReadResourceTree(update->image, bytes, size, nullptr, update->tree, error)) {
      Fail(ERROR_BAD_EXE_FORMAT, error);
      return nullptr;
    }
    if (update->image.directories.size() <= pe::kResourceDirectory) {
      Fail(ERROR_BAD_EXE_FORMAT, "the image has no resource data directory slot");
      return nullptr;
    }
    if (bDeleteExistingResources) update->tree.types.clear();
    std::lock_guard<std::mutex> lock(registryLock);
    registry.insert(update.get());
    return update.release();
  } catch (const std::bad_alloc&) {
    Fail(ERROR_NOT_ENOUGH_MEMORY, "out of memory");
    return nullptr;
  }
}

BOOL PeUpdateResourceA(HANDLE hUpdate, LPCSTR lpType, LPCSTR lpName, WORD wLanguage, LPVOID lpData,
                       DWORD cb) {
  return Update(hUpdate, lpType, lpName, wLanguage, lpData, cb, true);
}

BOOL PeUpdateResourceBorrowA(HANDLE hUpdate, LPCSTR lpType, LPCSTR lpName, WORD wLanguage,
                             LPVOID lpData, DWORD cb) {
  return Update(hUpdate, lpType, lpName, wLanguage, lpData, cb, false);
}

BOOL PeUpdateResourceBorrowA(HANDLE hUpdate, LPCSTR lpType, LPCSTR lpName, WORD wLanguage,
                             const SourceFile& data) {
  if (data.size() > 0xFFFFFFFFull) return Fail(ERROR_NOT_ENOUGH_MEMORY, "data file too large");
  return Update(hUpdate, lpType, lpName, wLanguage, data.data(), static_cast<DWORD>(data.size()),
                false, &data);
}

BOOL PeEndUpdateResourceA(HANDLE hUpdate, BOOL fDiscard) {
  std::unique_ptr<PendingUpdate> update;
  {
    std::lock_guard<std::mutex> lock(registryLock);
    auto it = registry.find(static_cast<PendingUpdate*>(hUpdate));
    if (it == registry.end()) return Fail(ERROR_INVALID_HANDLE, "not a pending resource update");
    update.reset(*it);
    registry.erase(it);
  }
  if (fDiscard) return TRUE;
  try {
    pe::ImagePieces pieces;
    std::string error;
    // The checksum is left to the writer, which sums it while it writes.
    if (!pe::LayOutImage(update->file.data(), static_cast<size_t>(update->file.size()),
                         update->image, update->tree, pieces, nullptr, error, pe::ByteFetch(),
                         true)) {
      return Fail(ERROR_BAD_EXE_FORMAT, error);
    }
    std::vector<const SourceFile*> sources = update->borrowed;
    sources.push_back(&update->file);
    if (!ReplaceFileAtomically(update->path.c_str(), pieces, sources)) {
      return FailKeepingError("cannot write the updated file");
    }
    return TRUE;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY, "out of memory");
  }
}

const char* PeUpdateErrorText() { return lastErrorText.c_str(); }
