// Puts a data file's bytes (or a text with its terminating zero) into an executable as the
// resource (type, identifier, language 2052). True when the update was committed; a data
// file that cannot be read in full leaves the target unchanged and gives false.
#pragma once

#include "platform/services/source_file.h"
#include "platform/win32.h"

class ResourceUpdate;

bool EmbedResource(const char* dataFile, const char* type, const char* target, WORD identifier,
                   const char* text);

// The same entry as one part of a larger update. The data file is opened here and held (natively
// mapped, not copied) for as long as the object lives: the update that borrows it copies it
// from the file itself when it commits, since the archive can be hundreds of megabytes and
// every copy through our memory would cost as much again.
class ResourceEmbedding {
 public:
  // Without a data file the entry carries `text` with its zero; without either, the update
  // removes the entry. False (noted) when the data file cannot be opened or is 2 GiB or larger:
  // the target is then never touched, so an unreadable archive never becomes an empty or
  // removed entry.
  bool Prepare(const char* dataFile, const char* text);

  // Puts the entry into `update`, which must end before this object does.
  bool PutInto(ResourceUpdate& update, const char* type, WORD identifier) const;

 private:
  SourceFile data_;
  bool hasData_ = false;
  const char* text_ = nullptr;
};

// Frames the note of a failed update of `target` as the embedding's failure.
void NoteEmbeddingFailed(const char* target);
