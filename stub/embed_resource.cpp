// Embeds a data file (or a text) into an executable as one resource entry in language 2052.
// The data file is read whole into one buffer of its size; the update uses that buffer in
// place (the archive can be hundreds of megabytes, so a second copy is avoided) and the
// buffer outlives the commit.
#include "stub/embed_resource.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED): the stub's own language.
const WORD kLanguage = 2052;

class File {
 public:
  explicit File(FILE* f) : f_(f) {}
  ~File() {
    if (f_) fclose(f_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  FILE* get() const { return f_; }

 private:
  FILE* f_;
};

// A size the C library's 32-bit position (Windows' long) can report.
bool BelowTwoGiB(long long size) { return size >= 0 && size <= 0x7FFFFFFFLL; }

// The whole file in one buffer; false when it cannot be opened, measured or read in full.
// The size is what the C library reports at the end: a 32-bit count, below 2 GiB.
bool ReadDataFile(const char* path, std::unique_ptr<BYTE[]>& buffer, long& size) {
  FILE* opened = nullptr;
  if (fopen_s(&opened, path, "rb") != 0 || opened == nullptr) return false;
  File file(opened);
  if (fseek(file.get(), 0, SEEK_END) != 0) return false;
  size = ftell(file.get());
  if (!BelowTwoGiB(size)) return false;
  rewind(file.get());
  // At least one byte, so an empty file still gives a present (empty) entry, never the
  // absent pointer that would remove it.
  buffer.reset(new (std::nothrow) BYTE[size > 0 ? size : 1]);
  if (!buffer) return false;
  size_t got = fread(buffer.get(), 1, static_cast<size_t>(size), file.get());
  return got == static_cast<size_t>(size);
}

}  // namespace

bool EmbedResource(const char* dataFile, const char* type, const char* target, WORD identifier,
                   const char* text) {
  std::unique_ptr<BYTE[]> buffer;
  long size = 0;
  // Reading fails before the target is touched: an unreadable archive must not end up as
  // an empty or removed entry.
  if (dataFile != nullptr && !ReadDataFile(dataFile, buffer, size)) return false;

  HANDLE update = PeBeginUpdateResourceA(target, FALSE);
  if (update == nullptr) return false;

  LPVOID data = nullptr;
  DWORD length = 0;
  if (text != nullptr) {
    data = const_cast<char*>(text);
    length = static_cast<DWORD>(strlen(text) + 1);
  } else if (buffer) {
    data = buffer.get();
    length = static_cast<DWORD>(size);
  }
  if (!PeUpdateResourceBorrowA(update, type, MAKEINTRESOURCE(identifier), kLanguage, data, length)) {
    // Nothing changed: leave the file exactly as it was rather than rewrite it unchanged.
    PeEndUpdateResourceA(update, TRUE);
    return false;
  }
  return PeEndUpdateResourceA(update, FALSE) != FALSE;
}
