// Embeds a data file (or a text) into an executable as one resource entry in language 2052.
// The data file's whole content is held as one run of bytes for the duration of the
// operation (natively the file mapped, not copied) and lent to the update, which copies it
// from the file itself when it commits: the archive can be hundreds of megabytes, and every
// copy through our memory would cost as much again.
#include "stub/embed_resource.h"

#include <cstring>

#include "platform/services/last_failure.h"
#include "stub/pending_update.h"

namespace {

// MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED): the stub's own language.
const WORD kLanguage = 2052;

// A size the C library's 32-bit position (Windows' long) can report: the data file must stay
// below 2 GiB, as when it was measured with fseek/ftell.
bool BelowTwoGiB(uint64_t size) { return size <= 0x7FFFFFFFull; }

// The update's own reason (the PE editor notes why it refuses an image) or the system's,
// with the stub named.
bool UpdateFailed(const char* target) {
  last_failure::Frame("cannot embed the archive in", target ? target : "", GetLastError());
  return false;
}

bool Embed(const char* dataFile, const char* type, const char* target, WORD identifier,
           const char* text) {
  // Opening fails before the target is touched: an unreadable archive must not end up as an
  // empty or removed entry. Bytes that cannot be read later fail the commit, target unchanged.
  SourceFile data;
  if (dataFile != nullptr && !data.Open(dataFile, false)) {
    last_failure::NoteLastError("cannot open", dataFile);
    return false;
  }
  if (dataFile != nullptr && !BelowTwoGiB(data.size())) {
    last_failure::Note("cannot embed", dataFile, 0, "2 GiB or larger");
    return false;
  }
  PendingUpdate update(target);
  if (update.get() == nullptr) return UpdateFailed(target);

  BOOL changed;
  if (text != nullptr) {
    changed =
        PeUpdateResourceBorrowA(update.get(), type, MAKEINTRESOURCE(identifier), kLanguage,
                                const_cast<char*>(text), static_cast<DWORD>(strlen(text) + 1));
  } else if (dataFile != nullptr) {
    // An empty file still gives a present (empty) entry, never the absent data that would
    // remove it: the file's bytes are never a null pointer.
    changed =
        PeUpdateResourceBorrowA(update.get(), type, MAKEINTRESOURCE(identifier), kLanguage, data);
  } else {
    changed = PeUpdateResourceBorrowA(update.get(), type, MAKEINTRESOURCE(identifier), kLanguage,
                                      nullptr, 0);
  }
  // When the replace fails nothing changed: the file stays exactly as it was rather than
  // being rewritten unchanged.
  if (!changed || !update.Commit()) return UpdateFailed(target);
  return true;
}

}  // namespace

bool EmbedResource(const char* dataFile, const char* type, const char* target, WORD identifier,
                   const char* text) {
  last_failure::Clear();
  return Embed(dataFile, type, target, identifier, text);
}
