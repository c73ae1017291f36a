#include "stub/embed_and_stamp.h"

#include "platform/services/last_failure.h"
#include "platform/services/resource_update.h"
#include "stub/embed_resource.h"
#include "stub/stamp_version.h"

namespace {

// One write of the stub with the archive and, when given, the stamped version.
bool WriteStub(const char* stub, const ResourceEmbedding& embedding, const char* type,
               WORD identifier, const VersionStamp* stamp) {
  ResourceUpdate update;
  return update.Open(stub) && embedding.PutInto(update, type, identifier) &&
         (stamp == nullptr || stamp->PutInto(update)) && update.Commit();
}

StubUpdate EmbeddingFailed(const char* stub) {
  NoteEmbeddingFailed(stub);
  return StubUpdate::kEmbedFailed;
}

}  // namespace

StubUpdate EmbedAndStamp(const char* archive, const char* type, WORD identifier, const char* stub,
                         const char* versionText) {
  last_failure::Clear();
  ResourceEmbedding embedding;
  if (!embedding.Prepare(archive, nullptr)) return StubUpdate::kEmbedFailed;
  if (versionText == nullptr) {
    return WriteStub(stub, embedding, type, identifier, nullptr) ? StubUpdate::kDone
                                                                 : EmbeddingFailed(stub);
  }
  // The stamping reads the stub as it is: the embedding changes no version resource.
  VersionStamp stamp;
  if (stamp.Prepare(stub, versionText)) {
    if (WriteStub(stub, embedding, type, identifier, &stamp)) {
      return stamp.Confirm() ? StubUpdate::kDone : StubUpdate::kStampFailed;
    }
    // Which part made the write fail shows when the archive goes in alone.
    last_failure::Failure both = last_failure::Take();
    const DWORD code = both.error;
    if (!WriteStub(stub, embedding, type, identifier, nullptr)) return EmbeddingFailed(stub);
    last_failure::Note(both);
    SetLastError(code);
    NoteStampFailed(stub, versionText);
    return StubUpdate::kStampFailed;
  }
  const last_failure::Failure refused = last_failure::Take();
  if (!WriteStub(stub, embedding, type, identifier, nullptr)) return EmbeddingFailed(stub);
  last_failure::Note(refused);
  return StubUpdate::kStampFailed;
}
