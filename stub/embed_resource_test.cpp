#include "stub/embed_resource.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/pe/byte_reader.h"
#include "stub/resource_entry_test.h"
#include "tests/support/test_support.h"

namespace {

using stub_test::Entry;
using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

std::string Fixture(const char* name) {
  return ReadFileBytes(std::string(DOVRANE_FIXTURES) + "\\" + name);
}

std::string Archive(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  return bytes;
}

TEST(EmbedResource, CarriesTheDataFileByteForByteIntoEveryStubLayout) {
  const char* stubs[] = {"stub_reloc.exe", "stub_noreloc.exe", "stub_stripped.exe",
                         "stub_debug.exe", "stub_overlay.exe", "stub_nores.exe"};
  ScratchFolder scratch("embed");
  const std::string archive = Archive(300001);
  WriteFileBytes(scratch / "Main.zip", archive);
  for (const char* stub : stubs) {
    SCOPED_TRACE(stub);
    const std::string target = scratch / stub;
    WriteFileBytes(target, Fixture(stub));
    EXPECT_TRUE(
        EmbedResource((scratch / "Main.zip").c_str(), "ZIPRES", target.c_str(), 109, nullptr));
    EXPECT_TRUE(Entry(target, "ZIPRES", 109, 2052) == archive);
    EXPECT_EQ(Entry(target, "ZIPRES", 109, 1033), "<none>");
  }
}

TEST(EmbedResource, ReplacesTheEntryIn2052AndKeepsTheOtherLanguage) {
  ScratchFolder scratch("embed");
  const std::string target = scratch / "stub.exe";
  WriteFileBytes(target, Fixture("stub_zipres.exe"));
  const std::string english = Entry(target, "ZIPRES", 109, 1033);
  ASSERT_EQ(english, "archive entry in English (1033), kept beside the new one\n");
  WriteFileBytes(scratch / "Main.zip", "PK new archive");
  EXPECT_TRUE(
      EmbedResource((scratch / "Main.zip").c_str(), "ZIPRES", target.c_str(), 109, nullptr));
  EXPECT_EQ(Entry(target, "ZIPRES", 109, 2052), "PK new archive");
  EXPECT_EQ(Entry(target, "ZIPRES", 109, 1033), english);
}

TEST(EmbedResource, TextModeWritesTheTextAndItsTerminatingZero) {
  ScratchFolder scratch("embed");
  const std::string target = scratch / "stub.exe";
  WriteFileBytes(target, Fixture("stub_reloc.exe"));
  EXPECT_TRUE(EmbedResource(nullptr, "ZIPRES", target.c_str(), 109, "hello"));
  EXPECT_EQ(Entry(target, "ZIPRES", 109, 2052), std::string("hello\0", 6));
  // A data file given as well is read, but the text wins.
  WriteFileBytes(scratch / "data.bin", "file bytes");
  EXPECT_TRUE(EmbedResource((scratch / "data.bin").c_str(), "ZIPRES", target.c_str(), 110, ""));
  EXPECT_EQ(Entry(target, "ZIPRES", 110, 2052), std::string("\0", 1));
}

TEST(EmbedResource, NeitherDataFileNorTextRemovesTheEntry) {
  ScratchFolder scratch("embed");
  const std::string target = scratch / "stub.exe";
  WriteFileBytes(target, Fixture("stub_zipres.exe"));
  EXPECT_TRUE(EmbedResource(nullptr, "ZIPRES", target.c_str(), 109, nullptr));
  EXPECT_EQ(Entry(target, "ZIPRES", 109, 2052), "<none>");
  EXPECT_NE(Entry(target, "ZIPRES", 109, 1033), "<none>");
}

TEST(EmbedResource, AnEmptyDataFileGivesAnEmptyEntry) {
  ScratchFolder scratch("embed");
  const std::string target = scratch / "stub.exe";
  WriteFileBytes(target, Fixture("stub_zipres.exe"));
  WriteFileBytes(scratch / "empty.zip", "");
  EXPECT_TRUE(
      EmbedResource((scratch / "empty.zip").c_str(), "ZIPRES", target.c_str(), 109, nullptr));
  EXPECT_EQ(Entry(target, "ZIPRES", 109, 2052), "");
}

// Offsets in the good stub, for damaging copies of it.
struct StubFacts {
  size_t resourceDirectoryField;  // the data directory slot's RVA
  size_t resourceRoot;            // file offset of the root table
};

StubFacts Facts(const std::string& file) {
  pe::Image image;
  std::string error;
  pe::ParseImage(reinterpret_cast<const uint8_t*>(file.data()), file.size(), image, error);
  uint64_t root = 0;
  image.RvaToOffset(image.Directory(pe::kResourceDirectory).rva, 16, root);
  return {image.DirectoryOffset(pe::kResourceDirectory), static_cast<size_t>(root)};
}

TEST(EmbedResource, FailsAndLeavesTheTargetUntouched) {
  const std::string good = Fixture("stub_reloc.exe");
  const StubFacts facts = Facts(good);
  auto put32 = [](std::string& f, size_t at, uint32_t v) {
    pe::PutU32(reinterpret_cast<uint8_t*>(&f[at]), v);
  };
  struct Case {
    const char* what;
    std::function<std::string()> content;  // the target's bytes; empty: no target at all
    bool dataFile;                         // the data file exists
    bool readOnly;
  } cases[] = {
      {"missing target", [] { return std::string(); }, true, false},
      {"read-only target", [&] { return good; }, true, true},
      {"not an executable", [] { return std::string("just some text, not MZ"); }, true, false},
      {"truncated headers", [&] { return good.substr(0, 300); }, true, false},
      {"resource directory out of range",
       [&] {
         std::string f = good;
         put32(f, facts.resourceDirectoryField, 0x7FFFFFF0u);
         return f;
       },
       true, false},
      {"resource directory loops",
       [&] {
         std::string f = good;
         put32(f, facts.resourceRoot + 20, 0x80000000u);
         return f;
       },
       true, false},
      {"missing data file", [&] { return good; }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch("embed");
    const std::string target = scratch / "stub.exe";
    const std::string before = c.content();
    if (!before.empty()) WriteFileBytes(target, before);
    if (c.readOnly) testing_support::SetReadOnly(target, true);
    if (c.dataFile) WriteFileBytes(scratch / "Main.zip", "PK archive");
    EXPECT_FALSE(
        EmbedResource((scratch / "Main.zip").c_str(), "ZIPRES", target.c_str(), 109, nullptr));
    EXPECT_TRUE(ReadFileBytes(target) == before) << "the target changed";
    // Nothing left beside the target either.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((scratch / "*").c_str(), &found);
    int files = 0;
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++files;
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
    EXPECT_EQ(files, (before.empty() ? 0 : 1) + (c.dataFile ? 1 : 0));
  }
}

}  // namespace
