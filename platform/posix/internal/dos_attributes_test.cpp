// The native record of hidden and system, "user.DOSATTRIB", written and read in Wine 8's
// own format (what Wine writes there, seen on files it was given attributes with): "0x" and
// the bits in lower-case hex, no NUL, only hidden (2) and system (4); no record without them.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <string>

#include "platform/posix/internal/dos_attributes.h"
#include "platform/layer_tests/posix_test_path.h"
#include "tests/support/test_support.h"

using testing_support::ScratchFolder;

namespace {

// The record's bytes; "(none)" without one.
std::string Record(const std::string& native) {
  char data[64];
  ssize_t n = getxattr(native.c_str(), "user.DOSATTRIB", data, sizeof data);
  return n < 0 ? "(none)" : std::string(data, static_cast<size_t>(n));
}

TEST(LayerDosAttributes, WrittenAsWineWritesThem) {
  struct Case {
    DWORD set;
    const char* record;
  } cases[] = {
      {FILE_ATTRIBUTE_HIDDEN, "0x2"},
      {FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, "0x4"},
      {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, "0x6"},
      {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, "0x2"},  // read-only is the mode's
      {FILE_ATTRIBUTE_ARCHIVE, "(none)"},
      {FILE_ATTRIBUTE_NORMAL, "(none)"},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch("dosattr");
    const std::string f = scratch / "f.txt";
    testing_support::WriteFileBytes(f, "x");
    ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_HIDDEN));  // a record to replace
    ASSERT_TRUE(SetFileAttributesA(f.c_str(), c.set)) << GetLastError();
    EXPECT_EQ(Record(NativeTestPath(f)), c.record) << c.set;
    testing_support::SetReadOnly(f, false);
  }
}

TEST(LayerDosAttributes, ReadAsWineReadsThem) {
  struct Case {
    std::string record;
    DWORD attributes;
  } cases[] = {
      {"0x2", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
      {"0x6", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
      // Samba's records hold more bits and may end in a NUL; only hidden and system count.
      {std::string("0x27\0", 5),
       FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
      {"0X4", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM},
      {"0x20", FILE_ATTRIBUTE_ARCHIVE},
      {"junk", FILE_ATTRIBUTE_ARCHIVE},
      {"0x", FILE_ATTRIBUTE_ARCHIVE},
      {"0x2g", FILE_ATTRIBUTE_ARCHIVE},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch("dosattr");
    const std::string f = scratch / "f.txt";
    testing_support::WriteFileBytes(f, "x");
    ASSERT_EQ(
        setxattr(NativeTestPath(f).c_str(), "user.DOSATTRIB", c.record.data(), c.record.size(), 0),
        0);
    EXPECT_EQ(GetFileAttributesA(f.c_str()), c.attributes) << c.record;
  }
}

// Root may change the record of a file without write access; its owner may too, here.
TEST(LayerDosAttributes, ReadOnlyFilesTakeTheRecord) {
  ScratchFolder scratch("dosattr");
  const std::string f = scratch / "f.txt";
  testing_support::WriteFileBytes(f, "x");
  ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributesA(f.c_str()),
            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA(f.c_str()), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  testing_support::SetReadOnly(f, false);
}

}  // namespace
