#include "stub/stamp_version_block.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/pe/version_block.h"
#include "platform/services/last_failure.h"
#include "stub/version_fields.h"
#include "stub/version_numbers.h"

namespace {

// The reason goes into the failure note; StampVersion adds which file and which text.
bool Refuse(const std::string& reason, DWORD error = ERROR_INVALID_DATA) {
  last_failure::Note("", "", error, reason);
  return false;
}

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

// Version texts are digits and points: one byte is one UTF-16 unit, so bytes and units
// count alike. Anything else is refused rather than guessed at. The text with its zero
// must fit the room of every string it goes into.
bool TextFits(const char* versionText, const std::vector<VersionString>& strings) {
  if (!IsAscii(versionText))
    return Refuse("the version text is not ASCII", ERROR_INVALID_PARAMETER);
  const size_t length = strlen(versionText);
  for (const VersionString& string : strings) {
    if (length + 1 > string.units) {
      return Refuse("the version text does not fit its slot of " +
                        std::to_string(string.units ? string.units - 1 : 0) + " characters",
                    ERROR_INSUFFICIENT_BUFFER);
    }
  }
  return true;
}

void PutNumbers(uint8_t* block, const pe::VersionBlock& view, const char* versionText) {
  size_t fixed = 0;
  if (!FixedPartOffset(view, &fixed)) return;
  const VersionNumbers numbers = ReadVersionNumbers(versionText);
  PutDword(block + fixed + kFileVersionMS, numbers.high());
  PutDword(block + fixed + kFileVersionMS + 4, numbers.low());
  PutDword(block + fixed + kProductVersionMS, numbers.high());
  PutDword(block + fixed + kProductVersionMS + 4, numbers.low());
}

}  // namespace

bool StampVersionBlock(uint8_t* block, size_t size, const char* versionText, uint16_t* language) {
  if (!block || !versionText || !language) return false;
  const pe::VersionBlock view(block, size);
  if (!view.valid()) return Refuse("the version resource is not a valid version block");

  VersionTranslation translation;
  if (!FirstTranslation(view, &translation))
    return Refuse("the version resource names no translation");
  VersionString fileVersion;
  VersionString productVersion;
  if (!FindVersionString(view, translation, "FileVersion", &fileVersion) ||
      !FindVersionString(view, translation, "ProductVersion", &productVersion)) {
    return Refuse("the first translation's strings lack FileVersion or ProductVersion");
  }
  if (!TextFits(versionText, {productVersion, fileVersion})) return false;

  // Everything is known to fit: from here on the block is changed.
  const size_t length = strlen(versionText);
  PutNumbers(block, view, versionText);
  PutText(block, productVersion, versionText, length);
  PutText(block, fileVersion, versionText, length);
  *language = translation.language;
  return true;
}

bool StampEveryStringTable(uint8_t* block, size_t size, const char* versionText) {
  if (!block || !versionText) return false;
  const pe::VersionBlock view(block, size);
  if (!view.valid()) return Refuse("a version resource is not a valid version block");
  const std::vector<pe::VersionNode> tables = StringTables(view);
  if (tables.empty()) return Refuse("a version resource holds no string table");
  std::vector<VersionString> strings;
  for (const pe::VersionNode& table : tables) {
    VersionString fileVersion;
    VersionString productVersion;
    if (!FindTableString(view, table, "ProductVersion", &productVersion) ||
        !FindTableString(view, table, "FileVersion", &fileVersion)) {
      return Refuse("a string table lacks FileVersion or ProductVersion");
    }
    strings.push_back(productVersion);
    strings.push_back(fileVersion);
  }
  if (!TextFits(versionText, strings)) return false;

  // Everything is known to fit: from here on the block is changed.
  const size_t length = strlen(versionText);
  PutNumbers(block, view, versionText);
  for (const VersionString& string : strings) PutText(block, string, versionText, length);
  return true;
}
