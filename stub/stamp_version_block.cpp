#include "stub/stamp_version_block.h"

#include <cstring>

#include "stub/version_block.h"
#include "stub/version_fields.h"
#include "stub/version_numbers.h"

namespace {

void PutWord(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutDword(uint8_t* at, uint32_t value) {
  PutWord(at, static_cast<uint16_t>(value & 0xFFFF));
  PutWord(at + 2, static_cast<uint16_t>(value >> 16));
}

bool IsAscii(const char* text) {
  for (const char* p = text; *p; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

// The text and its zero; the units after the zero keep what they held.
void PutText(uint8_t* block, const VersionString& string, const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    PutWord(block + string.value + 2 * i, static_cast<uint8_t>(text[i]));
  }
  PutWord(block + string.value + 2 * length, 0);
}

// dwFileVersionMS, dwFileVersionLS, dwProductVersionMS, dwProductVersionLS
const size_t kFileVersionMS = 8;
const size_t kProductVersionMS = 16;

}  // namespace

bool StampVersionBlock(uint8_t* block, size_t size, const char* versionText, uint16_t* language) {
  if (!block || !versionText || !language) return false;
  const VersionBlock view(block, size);
  if (!view.valid()) return false;

  VersionTranslation translation;
  if (!FirstTranslation(view, &translation)) return false;
  VersionString fileVersion;
  VersionString productVersion;
  if (!FindVersionString(view, translation, "FileVersion", &fileVersion) ||
      !FindVersionString(view, translation, "ProductVersion", &productVersion)) {
    return false;
  }
  // Version texts are digits and points: one byte is one UTF-16 unit, so bytes and units
  // count alike. Anything else is refused rather than guessed at.
  if (!IsAscii(versionText)) return false;
  const size_t length = strlen(versionText);
  if (length + 1 > productVersion.units || length + 1 > fileVersion.units) return false;

  // Everything is known to fit: from here on the block is changed.
  size_t fixed = 0;
  if (FixedPartOffset(view, &fixed)) {
    const VersionNumbers numbers = ReadVersionNumbers(versionText);
    PutDword(block + fixed + kFileVersionMS, numbers.high());
    PutDword(block + fixed + kFileVersionMS + 4, numbers.low());
    PutDword(block + fixed + kProductVersionMS, numbers.high());
    PutDword(block + fixed + kProductVersionMS + 4, numbers.low());
  }
  PutText(block, productVersion, versionText, length);
  PutText(block, fileVersion, versionText, length);
  *language = translation.language;
  return true;
}
