// The update holds the file (mapped natively), its parsed headers and its resource tree;
// leaves not touched by the update keep pointing into the file's bytes, and the commit copies
// those ranges from the file itself, so only what changes passes through our memory.
#include "platform/services/resource_update.h"

#include <new>
#include <string>
#include <vector>

#include "platform/pe/image_layout.h"
#include "platform/pe/pe_image.h"
#include "platform/pe/resource_tree.h"
#include "platform/services/atomic_replace.h"
#include "platform/services/last_failure.h"

struct ResourceUpdate::State {
  std::string path;
  SourceFile file;  // declared before the tree, whose leaves borrow its bytes
  std::vector<const SourceFile*> borrowed;  // data files the caller lent (for the commit)
  pe::Image image;
  pe::ResourceTree tree;
};

namespace {

// The reason goes into the thread's failure note, for the step that made the update to frame.
bool Fail(DWORD code, const std::string& reason) {
  last_failure::Note("", "", code, reason);
  SetLastError(code);
  return false;
}

// Keeps the error code a failed call left: reaching thread-local storage may itself reset
// the last error (TlsGetValue does on Windows).
bool FailKeepingError(const char* reason) { return Fail(GetLastError(), reason); }

bool NotOpen() { return Fail(ERROR_INVALID_HANDLE, "no resource update is open"); }

// "#123" with at most five digits and a value that fits 16 bits: the integer identifier.
bool ParseNumberForm(const std::string& text, uint16_t& number) {
  if (text.size() < 2 || text.size() > 6 || text[0] != '#') return false;
  unsigned long value = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned long>(text[i] - '0');
  }
  if (value > 0xFFFF) return false;
  number = static_cast<uint16_t>(value);
  return true;
}

// A name outside ASCII, converted from the ANSI code page like Windows' A forms.
bool ToWideName(LPCSTR value, pe::ResourceId& id) {
  const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, value, -1, nullptr, 0);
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

bool ToResourceId(LPCSTR value, pe::ResourceId& id) {
  if (value == nullptr) return false;
  if (IS_INTRESOURCE(value)) {
    id = pe::ResourceId::Number(static_cast<uint16_t>(reinterpret_cast<ULONG_PTR>(value)));
    return true;
  }
  const std::string text(value);
  if (text.empty()) return false;
  uint16_t number = 0;
  if (ParseNumberForm(text, number)) {
    id = pe::ResourceId::Number(number);
    return true;
  }
  for (unsigned char c : text) {
    if (c >= 0x80) return ToWideName(value, id);
  }
  id = pe::ResourceId::AsciiName(text);
  return true;
}

bool ToKey(LPCSTR type, LPCSTR name, pe::ResourceId& typeId, pe::ResourceId& nameId) {
  if (ToResourceId(type, typeId) && ToResourceId(name, nameId)) return true;
  return Fail(ERROR_INVALID_PARAMETER, "resource type or name is not valid");
}

}  // namespace

ResourceUpdate::ResourceUpdate() = default;
ResourceUpdate::~ResourceUpdate() = default;

bool ResourceUpdate::IsOpen() const { return state_ != nullptr; }

bool ResourceUpdate::Open(const char* path, bool deleteExisting) {
  state_.reset();
  try {
    if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER, "no file name");
    auto state = std::make_unique<State>();
    // The update names the file it was opened on, whatever the current folder does later.
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(path, MAX_PATH, full, nullptr);
    state->path = n > 0 && n < MAX_PATH ? full : path;
    if (!state->file.Open(state->path.c_str(), true)) {
      return FailKeepingError("cannot open the file for an update");
    }
    const uint8_t* bytes = state->file.data();
    const size_t size = static_cast<size_t>(state->file.size());
    std::string error;
    if (!pe::ParseImage(bytes, size, state->image, error) ||
        !pe::ReadResourceTree(state->image, bytes, size, nullptr, state->tree, error)) {
      return Fail(ERROR_BAD_EXE_FORMAT, error);
    }
    if (state->image.directories.size() <= pe::kResourceDirectory) {
      return Fail(ERROR_BAD_EXE_FORMAT, "the image has no resource data directory slot");
    }
    if (deleteExisting) state->tree.types.clear();
    state_ = std::move(state);
    return true;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY, "out of memory");
  }
}

bool ResourceUpdate::Put(LPCSTR type, LPCSTR name, WORD language, const void* data, DWORD size,
                         bool copy, const SourceFile* file) {
  if (!state_) return NotOpen();
  // An empty resource still has bytes: the absent data of a removal is another call.
  if (data == nullptr) return Fail(ERROR_INVALID_PARAMETER, "no data for a resource");
  try {
    pe::ResourceId typeId, nameId;
    if (!ToKey(type, name, typeId, nameId)) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    pe::ResourceLeaf leaf;
    leaf.data = copy ? pe::ByteRange::Own(std::vector<uint8_t>(bytes, bytes + size))
                     : pe::ByteRange(bytes, size);
    if (file != nullptr) state_->borrowed.push_back(file);
    state_->tree.Set(typeId, nameId, language, std::move(leaf));
    return true;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY, "out of memory");
  }
}

bool ResourceUpdate::Set(LPCSTR type, LPCSTR name, WORD language, const void* data, DWORD size) {
  return Put(type, name, language, data, size, true, nullptr);
}

bool ResourceUpdate::Borrow(LPCSTR type, LPCSTR name, WORD language, const void* data, DWORD size) {
  return Put(type, name, language, data, size, false, nullptr);
}

bool ResourceUpdate::Borrow(LPCSTR type, LPCSTR name, WORD language, const SourceFile& data) {
  if (data.size() > 0xFFFFFFFFull) return Fail(ERROR_NOT_ENOUGH_MEMORY, "data file too large");
  return Put(type, name, language, data.data(), static_cast<DWORD>(data.size()), false, &data);
}

bool ResourceUpdate::Remove(LPCSTR type, LPCSTR name, WORD language) {
  if (!state_) return NotOpen();
  pe::ResourceId typeId, nameId;
  if (!ToKey(type, name, typeId, nameId)) return false;
  state_->tree.Remove(typeId, nameId, language);
  return true;
}

bool ResourceUpdate::Commit() {
  if (!state_) return NotOpen();
  const std::unique_ptr<State> state = std::move(state_);
  try {
    pe::LayoutOptions options;
    options.checksumLater = true;  // the writer sums it while it writes
    pe::LaidOutImage laid;
    if (!pe::LayOutImage({state->file.data(), static_cast<size_t>(state->file.size()), state->image,
                          state->tree},
                         options, laid)) {
      return Fail(ERROR_BAD_EXE_FORMAT, laid.error);
    }
    std::vector<const SourceFile*> sources = state->borrowed;
    sources.push_back(&state->file);
    if (!ReplaceImageFileAtomically(state->path.c_str(), laid.pieces, sources)) {
      return FailKeepingError("cannot write the updated file");
    }
    return true;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY, "out of memory");
  }
}
