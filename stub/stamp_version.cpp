#include "stub/stamp_version.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/pe/version_block.h"
#include "platform/services/last_failure.h"
#include "platform/win32.h"
#include "stub/pending_update.h"
#include "stub/stamp_version_block.h"
#include "stub/version_leaves.h"

namespace {

const WORD kLanguageNeutral = 0;

// The version block as the version service reads it: exactly its root's length of bytes.
// Windows enlarges the buffer for the ANSI copies VerQueryValueA makes; those are no part
// of the resource and must not be written back into it.
bool ReadVersionBlock(const char* target, std::vector<BYTE>& block) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(target, &handle);
  if (size == 0) return false;
  std::vector<BYTE> buffer(size);
  if (!GetFileVersionInfoA(target, 0, size, buffer.data())) return false;
  const pe::VersionBlock view(buffer.data(), buffer.size());
  if (!view.valid()) return false;
  buffer.resize(view.length());
  block.swap(buffer);
  return true;
}

// Replaces (or adds) the version resource of one language in a pending update.
bool PutVersion(PendingUpdate& update, WORD language, std::vector<BYTE>& block) {
  return update.get() && PeUpdateResourceA(update.get(), RT_VERSION, MAKEINTRESOURCE(1), language,
                                           block.data(), static_cast<DWORD>(block.size()));
}

bool WriteVersionResource(const char* target, WORD language, std::vector<BYTE>& block) {
  PendingUpdate update(target);
  return PutVersion(update, language, block) && update.Commit();
}

enum class Reading { kOurs, kAnother, kNone };

// Which block the version service reads from the target now.
Reading WhatTheServiceReads(const char* target, const std::vector<BYTE>& block) {
  std::vector<BYTE> now;
  if (!ReadVersionBlock(target, now)) return Reading::kNone;
  return now == block ? Reading::kOurs : Reading::kAnother;
}

// The one version resource there is, through the version service.
bool StampTheVersionResource(const char* target, const char* versionText) {
  std::vector<BYTE> block;
  if (!ReadVersionBlock(target, block)) return false;
  WORD language = 0;
  if (!StampVersionBlock(block.data(), block.size(), versionText, &language)) return false;
  // The stamped block goes in as the first translation's language, beside a version
  // resource of another language if that is where the block came from.
  if (!WriteVersionResource(target, language, block)) return false;
  const Reading reading = WhatTheServiceReads(target, block);
  if (reading != Reading::kAnother) return reading == Reading::kOurs;
  // The loader still prefers another version resource over ours: a language-neutral one,
  // which it takes before any language. Replacing that one (or, when the preferred one was
  // of some other language, putting ours before it as the neutral one) is what makes the
  // program show the new version.
  if (language == kLanguageNeutral || !WriteVersionResource(target, kLanguageNeutral, block)) {
    return false;
  }
  return WhatTheServiceReads(target, block) == Reading::kOurs;
}

// Whether the service reads one of the stamped resources, whichever language it picks.
bool ServiceReadsOneOf(const char* target, const std::vector<VersionLeaf>& leaves) {
  std::vector<BYTE> now;
  if (!ReadVersionBlock(target, now)) return false;
  for (const VersionLeaf& leaf : leaves) {
    if (leaf.bytes.size() >= now.size() && std::equal(now.begin(), now.end(), leaf.bytes.begin())) {
      return true;
    }
  }
  return false;
}

// Version resources in several languages: each is stamped where it lies, in its own
// language, and all go into one update that is committed only when every one took the
// version. Users of each language then see the new version, whichever one their Windows
// picks.
bool StampEveryVersionResource(const char* target, const char* versionText,
                               std::vector<VersionLeaf>& leaves) {
  for (VersionLeaf& leaf : leaves) {
    if (!StampEveryStringTable(leaf.bytes.data(), leaf.bytes.size(), versionText)) return false;
  }
  PendingUpdate update(target);
  for (VersionLeaf& leaf : leaves) {
    if (!PutVersion(update, leaf.language, leaf.bytes)) return false;
  }
  return update.Commit() && ServiceReadsOneOf(target, leaves);
}

}  // namespace

namespace {

bool StampLeaves(const char* target, const char* versionText) {
  std::vector<VersionLeaf> leaves;
  if (ReadVersionLeaves(target, leaves) && leaves.size() > 1) {
    return StampEveryVersionResource(target, versionText, leaves);
  }
  return StampTheVersionResource(target, versionText);
}

}  // namespace

bool StampVersion(const char* target, const char* versionText) {
  if (!target || !versionText) return false;
  last_failure::Clear();
  if (StampLeaves(target, versionText)) return true;
  // The block's or the PE editor's own reason, or the system's, with the file and the text.
  last_failure::Frame(std::string("cannot stamp version ") + versionText + " into", target,
                      GetLastError());
  return false;
}
