// Placeholder until the embedding lands: reports that nothing was committed.
#include "stub/embed_resource.h"

bool EmbedResource(const char*, const char*, const char*, WORD, const char*) { return false; }
