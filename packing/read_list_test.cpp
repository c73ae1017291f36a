#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packing/packing_collector.h"
#include "tests/support/test_support.h"

using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

namespace {

// One expected entry, written compactly: kind, name, source, destdir, unrepresentable.
struct Want {
  bool isFolder;
  std::string name, source, destdir;
  bool unrepresentable = false;
};

struct ListCase {
  const char* label;
  std::string xml;
  bool loads;
  std::vector<Want> entries;
};

const std::string kBom = "\xEF\xBB\xBF";
// 说明 in UTF-8 and in GBK.
const std::string kNoteUtf8 = "\xE8\xAF\xB4\xE6\x98\x8E";
const std::string kNoteGbk = "\xCB\xB5\xC3\xF7";

// A list whose FileList sits beside a chain of `levels` nested elements under the root.
std::string NestedBesideTheList(int levels) {
  std::string chain;
  for (int i = 0; i < levels; ++i) chain += "<x>";
  for (int i = 0; i < levels; ++i) chain += "</x>";
  return "<P><FileList><file name=\"a\"/></FileList>" + chain + "</P>";
}

std::vector<ListCase> Cases() {
  return {
      {"nested 256 deep", NestedBesideTheList(255), true, {{false, "a", "", ""}}},
      {"nested 257 deep", NestedBesideTheList(256), false, {}},
      // The parser would run out of stack at some ten thousand levels.
      {"nested a million deep", NestedBesideTheList(1000000), false, {}},
      {"empty file", "", false, {}},
      {"white space only", " \r\n\t ", false, {}},
      {"not well-formed", "<P><FileList><file name=\"a\"></FileList></P>", false, {}},
      {"repeated attribute",
       "<P><FileList><file name=\"a\" name=\"b\"/></FileList></P>",
       false,
       {}},
      {"declaration only", "<?xml version=\"1.0\"?>\n", false, {}},
      {"comment only", "<!-- nothing -->", false, {}},
      {"root without lists", "<P a=\"1\"><Other name=\"x\"/></P>", true, {}},
      {"FileList as root",
       "<FileList><file name=\"a\" source=\"s\\\" destdir=\"\\\"/></FileList>",
       true,
       {}},
      {"lists in document order, other elements and deeper lists ignored",
       "<AnyRoot ignored=\"1\">"
       "<FileList><file name=\"a\" source=\"s1\\\" destdir=\"\\\"/>"
       "<dir name=\"b\" source=\"s2\\\" destdir=\"\\x\\\"/></FileList>"
       "<Other><FileList><file name=\"hidden\"/></FileList></Other>"
       "<FileListX><file name=\"nope\"/></FileListX>"
       "<FileList><file name=\"c\" source=\"s3\\\" destdir=\"\\y\\\"/></FileList>"
       "</AnyRoot>",
       true,
       {{false, "a", "s1\\", "\\"}, {true, "b", "s2\\", "\\x\\"}, {false, "c", "s3\\", "\\y\\"}}},
      {"skipped nodes and attributes of other names",
       "<P><FileList>text<!-- c --><file/><dir></dir>"
       "<file other=\"1\"/><dir name=\"d\" extra=\"e\"/></FileList></P>",
       true,
       {{false, "", "", ""}, {true, "d", "", ""}}},
      {"other element names give file entries",
       "<P><FileList><File name=\"F\"/><Dir name=\"D\"/><folder name=\"x\"/></FileList></P>",
       true,
       {{false, "F", "", ""}, {false, "D", "", ""}, {false, "x", "", ""}}},
      {"text and nested elements of an entry ignored",
       "<P><FileList><file name=\"a\">inner<dir name=\"nested\"/></file></FileList></P>",
       true,
       {{false, "a", "", ""}}},
      {"duplicates kept in order",
       "<P><FileList><file name=\"a\"/><file name=\"a\"/><file name=\"b\"/><file name=\"a\"/>"
       "</FileList></P>",
       true,
       {{false, "a", "", ""}, {false, "a", "", ""}, {false, "b", "", ""}, {false, "a", "", ""}}},
      {"entities decoded",
       "<P><FileList><file name=\"a&amp;b&lt;&gt;&quot;&apos;&#65;.txt\" source=\"x\\\"/>"
       "</FileList></P>",
       true,
       {{false, "a&b<>\"'A.txt", "x\\", ""}}},
      {"legacy list: bytes as they are",
       "<P><FileList><file name=\"" + kNoteGbk + ".txt\" destdir=\"\\" + kNoteGbk +
           "\\\"/></FileList></P>",
       true,
       {{false, kNoteGbk + ".txt", "", "\\" + kNoteGbk + "\\"}}},
      {"declared GBK: bytes as they are",
       "<?xml version=\"1.0\" encoding=\"GBK\"?><P><FileList><file name=\"" + kNoteGbk +
           "\"/></FileList></P>",
       true,
       {{false, kNoteGbk, "", ""}}},
      {"declaration without encoding: bytes as they are",
       "<?xml version=\"1.0\"?><P><FileList><file name=\"" + kNoteUtf8 + "\"/></FileList></P>",
       true,
       {{false, kNoteUtf8, "", ""}}},
      {"UTF-8 by BOM: converted",
       kBom + "<P><FileList><dir name=\"" + kNoteUtf8 + "\" source=\"" + kNoteUtf8 +
           "\\\" destdir=\"\\" + kNoteUtf8 + "\\\"/></FileList></P>",
       true,
       {{true, kNoteGbk, kNoteGbk + "\\", "\\" + kNoteGbk + "\\"}}},
      {"UTF-8 by declaration: converted, entities too",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><P><FileList>"
       "<file name=\"&#x8BF4;&#x660E;.txt\" source=\"" +
           kNoteUtf8 + "\\\"/></FileList></P>",
       true,
       {{false, kNoteGbk + ".txt", kNoteGbk + "\\", ""}}},
      {"UTF-8 value the code page lacks",
       kBom + "<P><FileList><file name=\"ok.txt\"/>"
              "<file name=\"\xC5\x91.txt\"/>"          // o with double acute
              "<file source=\"\xF0\x9F\x98\x80\\\"/>"  // an emoji
              "</FileList></P>",
       true,
       {{false, "ok.txt", "", ""}, {false, "", "", "", true}, {false, "", "", "", true}}},
      {"declared UTF-8 with bytes that are not UTF-8",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><P><FileList><file name=\"a\" "
       "destdir=\"\xFF\xFE\"/>"
       "</FileList></P>",
       true,
       {{false, "", "", "", true}}},
  };
}

TEST(ReadList, FollowsTheListFormat) {
  ScratchFolder scratch("list");
  int n = 0;
  for (const ListCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    const std::string path = scratch / ("list" + std::to_string(n++) + ".xml");
    WriteFileBytes(path, c.xml);
    PackingCollector collector(path, "..\\Main");
    ASSERT_EQ(collector.ReadList(), c.loads);
    EXPECT_EQ(collector.ErrorText(), "");
    const std::vector<PackingEntry>& got = collector.Entries();
    ASSERT_EQ(got.size(), c.entries.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].isFolder, c.entries[i].isFolder);
      EXPECT_EQ(got[i].unrepresentable, c.entries[i].unrepresentable);
      // A value the code page lacks is only good for messages: its text is not compared.
      if (c.entries[i].unrepresentable) continue;
      EXPECT_EQ(got[i].name, c.entries[i].name);
      EXPECT_EQ(got[i].source, c.entries[i].source);
      EXPECT_EQ(got[i].destdir, c.entries[i].destdir);
    }
  }
}

TEST(ReadList, FailsWithoutAReadableFile) {
  ScratchFolder scratch("nofile");
  const char* paths[] = {"missing.xml", "", "sub"};
  testing_support::MakeFolders(scratch / "sub");
  for (const char* p : paths) {
    SCOPED_TRACE(p);
    PackingCollector collector(*p ? scratch / p : std::string(), "..\\Main");
    EXPECT_FALSE(collector.ReadList());
    EXPECT_TRUE(collector.Entries().empty());
    EXPECT_EQ(collector.ErrorText(), "");
  }
}

TEST(ReadList, ReadsThroughARelativePath) {
  // The run hands the list over relative to the working directory, as build scripts do.
  ScratchFolder scratch("rel");
  WriteFileBytes(scratch / "misc\\packing.xml",
                 "<P>\r\n<FileList>\r\n<file name=\"a\" source=\"b\\\" destdir=\"\\\"/>\r\n"
                 "</FileList>\r\n</P>\r\n");
  PackingCollector collector(scratch.path() + "\\misc\\..\\misc\\packing.xml", "..\\Main");
  ASSERT_TRUE(collector.ReadList());
  ASSERT_EQ(collector.Entries().size(), 1u);
  EXPECT_EQ(collector.Entries()[0].source, "b\\");
}

}  // namespace
