// ReadList: the packing list's shape is a root element holding FileList elements whose
// child elements are the entries. Everything else in the document is ignored.
#include <tinyxml.h>

#include <exception>
#include <string>
#include <utility>

#include "packing/ansi_from_utf8.h"
#include "packing/packing_collector.h"
#include "packing/xml_nesting.h"
#include "packing/xml_text.h"
#include "platform/base/scoped_win32.h"
#include "platform/services/last_failure.h"
#include "platform/win32.h"

namespace {

// TinyXML settles the encoding from a BOM or else from the first declaration. Only a
// declaration that names UTF-8 counts here: a list without one is read as ANSI bytes, as
// the build scripts that write such lists expect.
bool DeclaresUtf8(const TiXmlDocument& document) {
  for (const TiXmlNode* node = document.FirstChild(); node; node = node->NextSibling()) {
    const TiXmlDeclaration* declaration = node->ToDeclaration();
    if (!declaration) continue;
    const char* encoding = declaration->Encoding();
    return _stricmp(encoding, "UTF-8") == 0 || _stricmp(encoding, "UTF8") == 0;
  }
  return false;
}

void ConvertToAnsi(std::string& value, bool& unrepresentable) {
  std::string ansi;
  if (!AnsiFromUtf8(value, ansi)) unrepresentable = true;
  value.swap(ansi);
}

// An entry is any element with at least one attribute; its own text and children are
// not looked at. A missing attribute reads as empty; a repeated one, the later value.
bool ReadEntry(const TiXmlNode& node, bool utf8, PackingEntry& entry) {
  const TiXmlElement* element = node.ToElement();
  if (!element || !element->FirstAttribute()) return false;
  entry.isFolder = element->ValueStr() == "dir";
  for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
    if (a->NameTStr() == "name") {
      entry.name = a->ValueStr();
    } else if (a->NameTStr() == "source") {
      entry.source = a->ValueStr();
    } else if (a->NameTStr() == "destdir") {
      entry.destdir = a->ValueStr();
    }
  }
  if (utf8) {
    ConvertToAnsi(entry.name, entry.unrepresentable);
    ConvertToAnsi(entry.source, entry.unrepresentable);
    ConvertToAnsi(entry.destdir, entry.unrepresentable);
  }
  return true;
}

// `bom`: the text begins with UTF-8's byte order mark.
bool ParseList(FILE* file, const std::string& path, TiXmlDocument& document, bool& bom) {
  std::string text;
  if (!xml_text::ReadFile(file, text)) {
    if (ferror(file)) {
      last_failure::NoteLastError("cannot read", path);
    } else {
      last_failure::Note("cannot read", path, ERROR_INVALID_DATA, "empty");
    }
    return false;
  }
  bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (!xml_text::Parse(std::move(text), TIXML_DEFAULT_ENCODING, document)) {
    last_failure::Note(
        "cannot parse", path, ERROR_INVALID_DATA,
        "nested deeper than " + std::to_string(xml_nesting::kMaxDepth) + " elements");
    return false;
  }
  if (document.Error()) {
    last_failure::Note("cannot parse", path, ERROR_INVALID_DATA,
                       std::string(document.ErrorDesc()) + " (line " +
                           std::to_string(document.ErrorRow()) + ", column " +
                           std::to_string(document.ErrorCol()) + ")");
    return false;
  }
  return true;
}

}  // namespace

bool PackingCollector::ReadList() {
  // A folder opens as a stream on some systems and would be taken for a huge document.
  const DWORD attributes = GetFileAttributesA(listPath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    last_failure::NoteLastError("cannot open", listPath);
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    // Windows' own answer to opening a folder as a file.
    last_failure::Note("cannot read", listPath, ERROR_ACCESS_DENIED, "a folder");
    return false;
  }
  FILE* opened = nullptr;
  if (fopen_s(&opened, listPath.c_str(), "rb") != 0 || !opened) {
    last_failure::NoteLastError("cannot open", listPath);
    return false;
  }
  const ScopedStdioFile file(opened);
  try {
    TiXmlDocument document;
    bool bom = false;
    if (!ParseList(file.get(), listPath, document, bom)) return false;
    const TiXmlElement* root = document.FirstChildElement();
    if (!root) {
      last_failure::Note("cannot use", listPath, ERROR_INVALID_DATA, "no element");
      return false;
    }
    const bool utf8 = bom || DeclaresUtf8(document);
    for (const TiXmlElement* list = root->FirstChildElement(); list;
         list = list->NextSiblingElement()) {
      if (list->ValueStr() != "FileList") continue;
      for (const TiXmlNode* node = list->FirstChild(); node; node = node->NextSibling()) {
        PackingEntry entry;
        if (ReadEntry(*node, utf8, entry)) entries.push_back(std::move(entry));
      }
    }
    return true;
  } catch (const std::exception&) {
    // Out of memory on an absurd list: a list that cannot be loaded.
    last_failure::Note("cannot read", listPath, ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}
