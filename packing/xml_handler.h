// XmlHandler: walks an XML document into handler objects. Every attribute and every text
// value reaches OnValue of the handler responsible for its element; the base OnValue
// dispatches it to a member registered under the attribute's name (or, for text, the
// element's name). A handler may hand each child node to a handler of its own.
//
//   class Server : public XmlHandler {
//    public:
//     Server() { On("port", &Server::Port); }
//     void Port(std::string element, std::string attribute, std::string value) { ... }
//   };
#pragma once

#include <map>
#include <string>
#include <type_traits>

class TiXmlNode;

class XmlHandler {
 public:
  using ValueOperation = void (XmlHandler::*)(std::string element, std::string attribute,
                                              std::string value);

  XmlHandler() = default;
  XmlHandler(const XmlHandler&) = delete;
  XmlHandler& operator=(const XmlHandler&) = delete;
  virtual ~XmlHandler() = default;

  // One attribute (element, attribute, value) or one text (element, "", text).
  virtual void OnValue(std::string element, std::string attribute, std::string value);
  // A handler for a child node, or null to keep receiving the child's values here. The
  // name is an element's name, or a text's or comment's own text. Owned by the walk,
  // which deletes it once the child's subtree is done. The base gives null.
  virtual XmlHandler* CreateChild(std::string name);

  // Loads the file (as UTF-8) and walks whatever it holds, even after a parse error; a
  // document nested deeper than xml_nesting::kMaxDepth is refused unread (false, no walk).
  // True when the file was read and parsed without error.
  bool LoadXmlFile(const char* path);
  // Parses the text (as UTF-8) and walks it; false, with nothing reported, for a null or
  // empty text, a parse error, no root element or a root without "version".
  bool ParseXmlText(const char* text);

  // Reports `node` to `handler`, and everything below it unless it is `parent` itself.
  static void Walk(const TiXmlNode* parent, const TiXmlNode* node, XmlHandler* handler);

  std::map<std::string, ValueOperation> valueHandlers;
  std::string version;

 protected:
  // Registers a member of a derived handler for a key: On("port", &Server::Port).
  template <class Derived>
  void On(const std::string& key,
          void (Derived::*operation)(std::string, std::string, std::string)) {
    static_assert(std::is_base_of<XmlHandler, Derived>::value, "a member of a handler");
    valueHandlers[key] = static_cast<ValueOperation>(operation);
  }

 private:
  void WalkTopLevel(const TiXmlNode* root);
};
