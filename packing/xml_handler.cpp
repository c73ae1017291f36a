#include "packing/xml_handler.h"

#include <tinyxml.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "packing/xml_text.h"
#include "platform/base/scoped_win32.h"
#include "platform/win32.h"

namespace {

const char* NameOf(const TiXmlNode* node) { return node ? node->Value() : ""; }

}  // namespace

void XmlHandler::OnValue(std::string element, std::string attribute, std::string value) {
  const std::string& key = attribute.empty() ? element : attribute;
  auto found = valueHandlers.find(key);
  if (found == valueHandlers.end()) return;
  (this->*(found->second))(std::move(element), std::move(attribute), std::move(value));
}

XmlHandler* XmlHandler::CreateChild(std::string) { return nullptr; }

void XmlHandler::Walk(const TiXmlNode* parent, const TiXmlNode* node, XmlHandler* handler) {
  if (!node || !handler) return;
  if (const TiXmlText* text = node->ToText()) {
    handler->OnValue(NameOf(parent), std::string(), text->ValueStr());
  }
  if (const TiXmlElement* element = node->ToElement()) {
    for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
      handler->OnValue(element->ValueStr(), a->NameTStr(), a->ValueStr());
    }
  }
  if (node == parent) return;
  for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
    std::unique_ptr<XmlHandler> own(handler->CreateChild(child->ValueStr()));
    Walk(node, child, own ? own.get() : handler);
  }
}

// The root reports only its own attributes; below it, only child elements are walked,
// so text and comments directly under the root reach no one.
void XmlHandler::WalkTopLevel(const TiXmlNode* root) {
  Walk(root, root, this);
  for (const TiXmlElement* child = root->FirstChildElement(); child;
       child = child->NextSiblingElement()) {
    std::unique_ptr<XmlHandler> own(CreateChild(child->ValueStr()));
    Walk(root, child, own ? own.get() : this);
  }
}

bool XmlHandler::LoadXmlFile(const char* path) {
  if (!path || !*path) return false;
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  FILE* opened = nullptr;
  if (fopen_s(&opened, path, "rb") != 0 || !opened) return false;
  ScopedStdioFile file(opened);
  try {
    std::string text;
    if (!xml_text::ReadFile(file.get(), text)) return false;
    file.reset();
    TiXmlDocument document;
    if (!xml_text::Parse(std::move(text), TIXML_ENCODING_UTF8, document)) return false;
    if (const TiXmlElement* root = document.FirstChildElement()) WalkTopLevel(root);
    return !document.Error();
  } catch (const std::exception&) {
    return false;
  }
}

bool XmlHandler::ParseXmlText(const char* text) {
  if (!text || !*text) return false;
  try {
    TiXmlDocument document;
    if (!xml_text::Parse(text, TIXML_ENCODING_UTF8, document) || document.Error()) return false;
    const TiXmlElement* root = document.FirstChildElement();
    if (!root) return false;
    const char* rootVersion = root->Attribute("version");
    if (!rootVersion) return false;
    version = rootVersion;
    WalkTopLevel(root);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
