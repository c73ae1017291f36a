// One resource update of an executable through our own PE editor (platform/pe), the same in
// both builds: the platform's own update service damages real files (overlays, symbol tables,
// checksums, headers without room).
//
// Open maps the file (natively; the win32 build reads it) and reads its headers and resource
// tree; Set, Borrow and Remove change leaves in memory; Commit lays the image out again and
// replaces the file atomically (a new file beside it, flushed, then renamed over it,
// permissions kept). An update that is not committed is discarded when it goes: the file
// stays exactly as it was. Every failing call returns false with the last error set and
// notes why in the thread's failure note, the editor's own reason as its detail
// ("resource directory loops", "no room for another section header ...").
//
// Types and names are Windows' forms: MAKEINTRESOURCE integers, "#123" for the integer 123,
// or ANSI strings (converted from the ANSI code page to UTF-16 names, upper-cased as
// Windows does for ASCII ones).
#pragma once

#include <memory>

#include "platform/services/source_file.h"
#include "platform/win32.h"

class ResourceUpdate {
 public:
  ResourceUpdate();
  ~ResourceUpdate();  // discards an update not committed
  ResourceUpdate(const ResourceUpdate&) = delete;
  ResourceUpdate& operator=(const ResourceUpdate&) = delete;

  // False when the file cannot be read or is not an image we can edit safely. With
  // `deleteExisting` the update starts from no resources; otherwise every one is carried over.
  bool Open(const char* path, bool deleteExisting = false);
  bool IsOpen() const;

  // Replaces the leaf (type, name, language) or adds it, with a copy of the bytes.
  bool Set(LPCSTR type, LPCSTR name, WORD language, const void* data, DWORD size);
  // The same without the copy: the caller keeps the bytes alive and unchanged until the update
  // is committed or discarded. For large payloads, where a second copy would double the memory.
  bool Borrow(LPCSTR type, LPCSTR name, WORD language, const void* data, DWORD size);
  // With a whole file's content as the data, held open by the caller until the update ends.
  // The commit may copy the bytes from the file itself (natively inside the kernel, never
  // through our memory), and fails with the target unchanged when the file was cut short
  // meanwhile. Files of 4 GiB or more are refused.
  bool Borrow(LPCSTR type, LPCSTR name, WORD language, const SourceFile& data);
  // Removes the leaf; nothing to remove is no error.
  bool Remove(LPCSTR type, LPCSTR name, WORD language);

  // Writes the file. The update is over afterwards, whatever the result.
  bool Commit();

 private:
  bool Put(LPCSTR type, LPCSTR name, WORD language, const void* data, DWORD size, bool copy,
           const SourceFile* file);

  struct State;
  std::unique_ptr<State> state_;
};
