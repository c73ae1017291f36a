#include "packing/xml_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using Log = std::vector<std::string>;

// Logs every value and every CreateChild question, under the handler's own label; hands
// a handler of its own to the children whose names are in `own`.
class Recorder : public XmlHandler {
 public:
  Recorder(std::string label, Log& log, std::vector<std::string> own = {})
      : label(std::move(label)), log(log), own(std::move(own)) {}
  ~Recorder() override { log.push_back(label + " deleted"); }

  void OnValue(std::string element, std::string attribute, std::string value) override {
    log.push_back(label + ": " + element + "|" + attribute + "|" + value);
  }
  XmlHandler* CreateChild(std::string name) override {
    log.push_back(label + " asked: " + name);
    for (const std::string& o : own) {
      if (o == name) return new Recorder(label + "/" + name, log, this->own);
    }
    return nullptr;
  }

  std::string label;
  Log& log;
  std::vector<std::string> own;
};

const char kDocument[] =
    "<root version=\"1.0\" a=\"r\">\n"
    "  root text\n"
    "  <!-- root comment -->\n"
    "  <server port=\"80\" host=\"h\">\n"
    "    text1\n"
    "    <!-- c1 -->\n"
    "    <name>n &amp; m</name>\n"
    "  </server>\n"
    "  <client id=\"7\"/>\n"
    "</root>\n";

const Log kWalk = {
    "top: root|version|1.0",     "top: root|a|r",
    "top asked: server",         "top/server: server|port|80",
    "top/server: server|host|h", "top/server asked: text1",
    "top/server: server||text1", "top/server asked:  c1 ",
    "top/server asked: name",    "top/server asked: n & m",
    "top/server: name||n & m",   "top/server deleted",
    "top asked: client",         "top: client|id|7",
};

TEST(XmlHandler, WalksInDocumentOrderAndReportsNothingDirectlyUnderTheRoot) {
  Log log;
  Recorder top("top", log, {"server"});
  ASSERT_TRUE(top.ParseXmlText(kDocument));
  EXPECT_EQ(log, kWalk);
  EXPECT_EQ(top.version, "1.0");
}

TEST(XmlHandler, LoadsFilesLikeTexts) {
  testing_support::ScratchFolder scratch("xml");
  const std::string path = scratch / "doc.xml";
  testing_support::WriteFileBytes(path, kDocument);
  Log log;
  Recorder top("top", log, {"server"});
  EXPECT_TRUE(top.LoadXmlFile(path.c_str()));
  EXPECT_EQ(log, kWalk);
  EXPECT_EQ(top.version, "");  // only ParseXmlText sets it
}

TEST(XmlHandler, LoadXmlFileWalksWhatAFaultyFileHolds) {
  testing_support::ScratchFolder scratch("xmlbad");
  const std::string broken = scratch / "broken.xml";
  testing_support::WriteFileBytes(broken, "<r a=\"1\"><x b=\"2\">");
  Log log;
  Recorder top("top", log);
  EXPECT_FALSE(top.LoadXmlFile(broken.c_str()));
  EXPECT_EQ(log, (Log{"top: r|a|1", "top asked: x", "top: x|b|2"}));

  log.clear();
  EXPECT_FALSE(top.LoadXmlFile((scratch / "missing.xml").c_str()));
  EXPECT_FALSE(top.LoadXmlFile(scratch.path().c_str()));
  EXPECT_FALSE(top.LoadXmlFile(nullptr));
  EXPECT_TRUE(log.empty());
}

TEST(XmlHandler, RefusesDocumentsNestedTooDeepUnwalked) {
  std::string deep = "<root version=\"1\" a=\"1\">";
  for (int i = 0; i < 200000; ++i) deep += "<e>";
  testing_support::ScratchFolder scratch("xmldeep");
  const std::string path = scratch / "deep.xml";
  testing_support::WriteFileBytes(path, deep);
  Log log;
  Recorder top("top", log);
  EXPECT_FALSE(top.ParseXmlText(deep.c_str()));
  EXPECT_FALSE(top.LoadXmlFile(path.c_str()));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(top.version, "");
}

TEST(XmlHandler, ParseXmlTextRefusesBeforeReportingAnything) {
  const char* refused[] = {nullptr,
                           "",
                           "not xml",
                           "<root version=\"1\"><open></root>",
                           "<?xml version=\"1.0\"?><!-- no element -->",
                           "<root a=\"1\"><child version=\"2\"/></root>"};
  for (const char* text : refused) {
    SCOPED_TRACE(text ? text : "(null)");
    Log log;
    Recorder top("top", log);
    top.version = "kept";
    EXPECT_FALSE(top.ParseXmlText(text));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(top.version, "kept");
  }
}

// Dispatch by key: an attribute by its own name whatever the element, a text by the name
// of its element; unregistered keys are dropped.
class Settings : public XmlHandler {
 public:
  Settings() {
    On("port", &Settings::Port);
    On("title", &Settings::Title);
  }
  void Port(std::string element, std::string attribute, std::string value) {
    got.push_back("port " + element + "|" + attribute + "|" + value);
  }
  void Title(std::string element, std::string attribute, std::string value) {
    got.push_back("title " + element + "|" + attribute + "|" + value);
  }
  std::vector<std::string> got;
};

TEST(XmlHandler, DispatchesByAttributeOrElementName) {
  Settings s;
  ASSERT_TRUE(
      s.ParseXmlText("<cfg version=\"3\" port=\"1\">"
                     "<server port=\"80\" host=\"h\"><title>Main \xE4\xB8\xAD</title></server>"
                     "<client port=\"9\" title=\"attr\"/><other>ignored</other></cfg>"));
  EXPECT_EQ(s.got, (std::vector<std::string>{"port cfg|port|1", "port server|port|80",
                                             "title title||Main \xE4\xB8\xAD", "port client|port|9",
                                             "title client|title|attr"}));
  EXPECT_EQ(s.version, "3");
  EXPECT_EQ(s.valueHandlers.size(), 2u);
}

}  // namespace
