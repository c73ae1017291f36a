#include "stub/embed_resource.h"

#include <cstring>

#include "platform/services/last_failure.h"
#include "platform/services/resource_update.h"

namespace {

// MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED): the stub's own language.
const WORD kLanguage = 2052;

// A data file stays below 2 GiB, the largest size a signed 32-bit file position (the C
// library's long on Windows) can reach.
bool BelowTwoGiB(uint64_t size) { return size <= 0x7FFFFFFFull; }

}  // namespace

bool ResourceEmbedding::Prepare(const char* dataFile, const char* text) {
  text_ = text;
  hasData_ = dataFile != nullptr;
  if (!hasData_) return true;
  if (!data_.Open(dataFile, false)) {
    last_failure::NoteLastError("cannot open", dataFile);
    return false;
  }
  if (!BelowTwoGiB(data_.size())) {
    last_failure::Note("cannot embed", dataFile, ERROR_FILE_TOO_LARGE, "2 GiB or larger");
    return false;
  }
  return true;
}

bool ResourceEmbedding::PutInto(ResourceUpdate& update, const char* type, WORD identifier) const {
  LPCSTR name = MAKEINTRESOURCE(identifier);
  if (text_ != nullptr) {
    return update.Borrow(type, name, kLanguage, text_, static_cast<DWORD>(strlen(text_) + 1));
  }
  // An empty file still gives a present (empty) entry: its bytes are never a null pointer.
  if (hasData_) return update.Borrow(type, name, kLanguage, data_);
  return update.Remove(type, name, kLanguage);
}

// The update's own reason (the PE editor notes why it refuses an image) or the system's,
// with the stub named.
void NoteEmbeddingFailed(const char* target) {
  last_failure::Frame("cannot embed the archive in", target ? target : "", GetLastError());
}

bool EmbedResource(const char* dataFile, const char* type, const char* target, WORD identifier,
                   const char* text) {
  last_failure::Clear();
  ResourceEmbedding embedding;
  if (!embedding.Prepare(dataFile, text)) return false;
  // When the replace fails nothing changed: the file stays exactly as it was.
  ResourceUpdate update;
  if (!update.Open(target) || !embedding.PutInto(update, type, identifier) || !update.Commit()) {
    NoteEmbeddingFailed(target);
    return false;
  }
  return true;
}
