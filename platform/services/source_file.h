// A whole file's bytes held read-only for as long as the object lives: the image a resource
// update edits, and large data handed to it. Natively the file is mapped, not copied, and
// kept open, so that a commit can copy unchanged ranges from the file itself inside the
// kernel instead of through our memory; in the win32 build the bytes are read into memory.
//
// A mapped file cut short by another process while we hold it would fault on the lost
// pages; those read as zeros instead, and StillIntact() says that the bytes can no longer be
// trusted. A commit checks it before anything replaces the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class SourceFile {
 public:
  SourceFile();
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // False with the last error set: 2 / 3 when missing, 5 when not a regular file, or, with
  // forUpdate, when the file is read-only (it is about to be replaced); 32 when another
  // process holds it beyond the waits of held_files.h (reads are shared, writers refused).
  bool Open(const char* path, bool forUpdate);

  // Never null once open, even for an empty file.
  const uint8_t* data() const;
  uint64_t size() const;

  // The native descriptor to copy from, or -1 when the bytes live only in memory.
  int Descriptor() const;
  // Whether data() is a mapping of the file from its start (not a copy in memory).
  bool Mapped() const;
  // Whether [p, p + n) lies inside the held bytes; `offset` is where in the file.
  bool Holds(const void* p, uint64_t n, uint64_t& offset) const;
  // Copies the held bytes [p, p + n) into `into` by reading the file, not the mapping (whose
  // pages then need no page-table entries). False when they are not held in a mapping or
  // cannot be read in full; read them in place then.
  bool ReadThrough(const void* p, size_t n, uint8_t* into) const;

  // The file still has the length it had when opened and no held page was lost. False with
  // the last error set to ERROR_FILE_INVALID (the file was changed under us).
  bool StillIntact() const;

 private:
  // One try of Open, without the waits.
  bool OpenOnce(const char* path, bool forUpdate);

  struct State;
  std::unique_ptr<State> state_;
};
