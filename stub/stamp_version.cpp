#include "stub/stamp_version.h"

#include <algorithm>

#include "platform/pe/version_block.h"
#include "platform/services/held_files.h"
#include "platform/services/last_failure.h"
#include "platform/services/resource_update.h"
#include "platform/win32.h"
#include "stub/stamp_version_block.h"
#include "stub/version_leaves.h"

namespace {

const WORD kLanguageNeutral = 0;

// The version block as the version service reads it: exactly its root's length of bytes.
// Windows enlarges the buffer for the ANSI copies VerQueryValueA makes; those are no part
// of the resource and must not be written back into it.
bool ReadVersionBlock(const char* target, std::vector<BYTE>& block) {
  // A scanner's moment on the stub is waited out.
  DWORD handle = 0;
  DWORD size = 0;
  held_files::TryWhileHeld(held_files::Use::kOpen, target, [&] {
    size = GetFileVersionInfoSizeA(target, &handle);
    return size != 0;
  });
  if (size == 0) return false;
  std::vector<BYTE> buffer(size);
  if (!held_files::TryWhileHeld(held_files::Use::kOpen, target, [&] {
        return GetFileVersionInfoA(target, 0, size, buffer.data()) != FALSE;
      })) {
    return false;
  }
  const pe::VersionBlock view(buffer.data(), buffer.size());
  if (!view.valid()) return false;
  buffer.resize(view.length());
  block.swap(buffer);
  return true;
}

// The language the loader takes among version resources when asked for a neutral one, as it
// does on the build machines (a Chinese UI): the neutral one, then Chinese (PRC), Chinese
// without a sublanguage, English (US), and otherwise the first in directory order. Only a
// forecast: the version service has the last word (VersionStamp::Confirm).
uint16_t LanguageTheLoaderTakes(std::vector<uint16_t> languages) {
  std::sort(languages.begin(), languages.end());
  static const uint16_t kPreferred[] = {0x0000, 0x0804, 0x0004, 0x0409};
  for (uint16_t wanted : kPreferred) {
    if (std::find(languages.begin(), languages.end(), wanted) != languages.end()) return wanted;
  }
  return languages.front();
}

// Whether the service now reads one of `leaves`, whichever language it picks: the block it
// hands out is the leaf's first bytes (its root's length).
bool ServiceReadsOneOf(const char* target, const std::vector<std::vector<uint8_t>>& leaves) {
  std::vector<BYTE> now;
  if (!ReadVersionBlock(target, now)) return false;
  for (const std::vector<uint8_t>& leaf : leaves) {
    if (leaf.size() >= now.size() && std::equal(now.begin(), now.end(), leaf.begin())) {
      return true;
    }
  }
  return false;
}

}  // namespace

void NoteStampFailed(const std::string& target, const std::string& versionText) {
  // The block's or the PE editor's own reason, or the system's, with the file and the text.
  last_failure::Frame("cannot stamp version " + versionText + " into", target, GetLastError());
}

bool VersionStamp::Refused() {
  NoteStampFailed(target_, text_);
  leaves_.clear();
  return false;
}

bool VersionStamp::Prepare(const char* target, const char* versionText) {
  leaves_.clear();
  several_ = false;
  if (!target || !versionText) return false;
  target_ = target;
  text_ = versionText;
  std::vector<VersionLeaf> found;
  const bool listed = ReadVersionLeaves(target, found);
  // Held past the waits by another process: the version service would meet the same hold.
  if (!listed && held_files::MayBeHeld(GetLastError(), held_files::Use::kOpen, target)) {
    return Refused();
  }
  if (listed && found.size() > 1) {
    // Several languages: each is stamped where it lies, so that users of each language see
    // the new version, whichever one their Windows picks.
    several_ = true;
    for (VersionLeaf& leaf : found) {
      if (!StampEveryStringTable(leaf.bytes.data(), leaf.bytes.size(), versionText)) {
        return Refused();
      }
      leaves_.push_back({leaf.language, std::move(leaf.bytes)});
    }
    return true;
  }
  // One version resource, through the version service.
  std::vector<BYTE> block;
  if (!ReadVersionBlock(target, block)) return Refused();
  WORD language = 0;
  if (!StampVersionBlock(block.data(), block.size(), versionText, &language)) return Refused();
  // The stamped block goes in as the first translation's language, beside a version resource
  // of another language if that is where the block came from. Where the loader would still
  // take that other one (the language-neutral one, or a language it prefers), the block goes
  // in once more as the neutral one, which it takes before any language.
  std::vector<uint16_t> languages = {language};
  for (const VersionLeaf& leaf : found) languages.push_back(leaf.language);
  leaves_.push_back({language, block});
  if (language != kLanguageNeutral && LanguageTheLoaderTakes(languages) != language) {
    leaves_.push_back({kLanguageNeutral, std::move(block)});
  }
  return true;
}

bool VersionStamp::PutInto(ResourceUpdate& update) const {
  for (const Leaf& leaf : leaves_) {
    if (!update.Set(RT_VERSION, MAKEINTRESOURCE(1), leaf.language, leaf.bytes.data(),
                    static_cast<DWORD>(leaf.bytes.size()))) {
      return false;
    }
  }
  return !leaves_.empty();
}

bool VersionStamp::Confirm() {
  std::vector<std::vector<uint8_t>> stamped;
  for (const Leaf& leaf : leaves_) stamped.push_back(leaf.bytes);
  if (ServiceReadsOneOf(target_.c_str(), stamped)) return true;
  const bool neutralWritten = std::any_of(leaves_.begin(), leaves_.end(), [](const Leaf& leaf) {
    return leaf.language == kLanguageNeutral;
  });
  if (several_ || neutralWritten || leaves_.empty()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    last_failure::Note("", "", ERROR_RESOURCE_DATA_NOT_FOUND,
                       "the version service reads another version block");
    return Refused();
  }
  // The loader chose otherwise than foreseen: the neutral one is the one it reads first.
  const Leaf neutral = {kLanguageNeutral, leaves_.front().bytes};
  leaves_ = {neutral};
  ResourceUpdate update;
  if (!update.Open(target_.c_str()) || !PutInto(update) || !update.Commit()) return Refused();
  return ServiceReadsOneOf(target_.c_str(), {neutral.bytes}) || Refused();
}

bool StampVersion(const char* target, const char* versionText) {
  if (!target || !versionText) return false;
  last_failure::Clear();
  VersionStamp stamp;
  if (!stamp.Prepare(target, versionText)) return false;
  ResourceUpdate update;
  if (!update.Open(target) || !stamp.PutInto(update) || !update.Commit()) {
    NoteStampFailed(target, versionText);
    return false;
  }
  return stamp.Confirm();
}
