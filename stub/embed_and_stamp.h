// The stub's update in a packing run: the archive embedded and, with a version text, the
// version stamped, both made in memory and written to the stub in one atomic replacement.
//
// Where the stamping is refused (or its part makes the one write fail while the embedding
// alone succeeds), the stub is written with the archive alone: it then holds the archive with
// its version unchanged, and the result says that the stamping failed. Where the embedding
// fails the stub is left as it was. The one case that leaves a stamped block behind a failed
// stamping is a version service that, after the write, still reads another block (see
// VersionStamp::Confirm). The failure note says why, framed as the failed step's.
#pragma once

#include "platform/win32.h"

enum class StubUpdate { kEmbedFailed, kStampFailed, kDone };

// `versionText` null: no stamping.
StubUpdate EmbedAndStamp(const char* archive, const char* type, WORD identifier, const char* stub,
                         const char* versionText);
