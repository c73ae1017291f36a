#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsutil/drive_queries.h"
#include "platform/layer_tests/layer_test_util.h"
#include "tests/support/test_support.h"

namespace {

const int kMissingDrive = 17;  // Q:, absent in both builds

// The drives each build has, as facts of the platform: our layer has drive C: alone, the
// file system that holds the current folder (the build machines' local ext4 disk, which
// has no label); a fresh Wine prefix has C: (its drive_c) and Z: (the Unix root), both
// fixed disks for which Wine reports no label.
struct DriveFact {
  int number;
  UINT kind;
};

std::vector<DriveFact> PlatformDrives() {
  if (layer_test::UnderWine()) return {{3, DRIVE_FIXED}, {26, DRIVE_FIXED}};
  return {{3, DRIVE_FIXED}};
}

const DriveFact* FindDrive(const std::vector<DriveFact>& drives, int number) {
  for (const DriveFact& d : drives) {
    if (d.number == number) return &d;
  }
  return nullptr;
}

TEST(GetDriveNumber, FromTheFirstCharacter) {
  const struct {
    const char* path;
    int number;
  } cases[] = {{"c:\\x", 3},  {"C:", 3},           {"z", 26},
               {"a\\\\b", 1}, {"relative\\x", 18}, {"\\\\server\\share", -1},
               {"", -1},      {".\\a", -1},        {"\\x", -1},
               {"1:\\", -1},  {"\xB1\x5C", -1},    {"@:", -1},
               {"[:", -1}};
  for (const auto& c : cases) EXPECT_EQ(GetDriveNumber(c.path), c.number) << c.path;
  EXPECT_EQ(DriveLetter(3), 'C');
  EXPECT_EQ(DriveRootPath(26), "Z:\\");
}

TEST(CapitalizeWords, WordsStartAfterSpaceOrBackslash) {
  const struct {
    const char* text;
    const char* capitalized;
  } cases[] = {{"MY DISK", "My Disk"},
               {"c:\\data", "C:\\Data"},
               {"system", "System"},
               {"", ""},
               {"  two  spaces", "  Two  Spaces"},
               {"MyHost", "Myhost"},
               {"x-RAY 9lives", "X-ray 9lives"},
               // A trail byte 0x5C is no "\": the letter after the character stays small.
               {"\xB1\x5C"
                "ABC",
                "\xB1\x5C"
                "abc"},
               {"new \xB1\x5C", "New \xB1\x5C"}};
  for (const auto& c : cases) {
    std::string text = c.text;
    CapitalizeWords(text);
    EXPECT_EQ(text, c.capitalized) << c.text;
  }
}

TEST(IsHostVolumeLabel, WordHostAfterCapitalization) {
  const struct {
    const char* label;
    bool host;
  } cases[] = {{"HOST", true},
               {"host", true},
               {"VM HOST", true},
               {"Hosts", true},
               {"MyHost", false},
               {"", false},
               {"Ghost", false},
               // "\x81\x48" is one character whose trail byte is "H".
               {"\x81\x48ost", false},
               {"\x81\x48 host", true}};
  for (const auto& c : cases) EXPECT_EQ(IsHostVolumeLabel(c.label), c.host) << c.label;
}

TEST(DriveSpaceInMiB, SinglePrecisionAtEveryStep) {
  // 2^24 + 1 clusters of one byte: single precision drops the 1.
  EXPECT_EQ(DriveSpaceInMiB(1, 1, 16777217), 16.0f);
  EXPECT_EQ(DriveSpaceInMiB(8, 512, 256), 1.0f);
  EXPECT_EQ(DriveSpaceInMiB(0, 512, 256), 0.0f);
  // 2^32 - 1 sectors per cluster rounds up to 2^32.
  EXPECT_EQ(DriveSpaceInMiB(0xFFFFFFFFu, 1, 1), 4096.0f);
}

TEST(Drives, MissingDriveAnswersNothing) {
  EXPECT_FALSE(DriveExists(kMissingDrive));
  EXPECT_EQ(GetDriveKind(kMissingDrive), static_cast<UINT>(DRIVE_UNKNOWN));
  EXPECT_EQ(GetVolumeLabel(kMissingDrive), "");
  EXPECT_EQ(GetDriveDisplayName(kMissingDrive), "");
  EXPECT_EQ(GetDriveFreeMB(kMissingDrive), 0.0f);
  EXPECT_EQ(GetDriveTotalMB(kMissingDrive), 0.0f);
  EXPECT_EQ(GetVolumeSerial(kMissingDrive), 0u);
  for (int outOfRange : {0, -1, 27, 100}) EXPECT_FALSE(DriveExists(outOfRange)) << outOfRange;
  // Floppy letters are removable without a probe.
  EXPECT_EQ(GetDriveKind(1), static_cast<UINT>(DRIVE_REMOVABLE));
  EXPECT_EQ(GetDriveKind(2), static_cast<UINT>(DRIVE_REMOVABLE));
}

TEST(Drives, EveryHardDiskLetterAnswersWhatThePlatformHas) {
  const std::vector<DriveFact> drives = PlatformDrives();
  for (int number = 3; number <= 26; ++number) {
    SCOPED_TRACE(std::string(1, DriveLetter(number)) + ":");
    const DriveFact* fact = FindDrive(drives, number);
    EXPECT_EQ(DriveExists(number), fact != nullptr);
    EXPECT_EQ(GetDriveKind(number), fact ? fact->kind : static_cast<UINT>(DRIVE_UNKNOWN));
    EXPECT_EQ(GetVolumeLabel(number), "");
    EXPECT_EQ(GetDriveDisplayName(number),
              fact ? std::string(" (") + DriveLetter(number) + ":)" : "");
    if (fact) {
      EXPECT_NE(GetVolumeSerial(number), 0u);
      EXPECT_NE(GetVolumeSerial(number), 0xFFFFFFFFu);
      EXPECT_GT(GetDriveTotalMB(number), 0.0f);
    } else {
      EXPECT_EQ(GetVolumeSerial(number), 0u);
      EXPECT_EQ(GetDriveTotalMB(number), 0.0f);
    }
  }
}

TEST(Drives, ExistingDrivesAndTheCurrentFolderStays) {
  const std::string before = testing_support::WorkingFolder();
  const int current = GetDriveNumber(before.c_str());
  ASSERT_GE(current, 1);
  for (int number : {3, current}) {
    EXPECT_TRUE(DriveExists(number)) << number;
    UINT kind = GetDriveKind(number);
    EXPECT_TRUE(kind == DRIVE_FIXED || kind == DRIVE_REMOTE || kind == DRIVE_HOST) << kind;
    const std::string label = GetVolumeLabel(number);
    EXPECT_EQ(GetDriveDisplayName(number), label + " (" + DriveLetter(number) + ":)");
    const float total = GetDriveTotalMB(number);
    EXPECT_GT(total, 0.0f);
    EXPECT_LE(GetDriveFreeMB(number), total);
    if (kind == DRIVE_FIXED) {
      EXPECT_NE(GetVolumeSerial(number), 0xFFFFFFFFu);
    } else {
      EXPECT_EQ(GetVolumeSerial(number), 0u);
    }
    // The probe switches drives and back without losing the folder.
    EXPECT_EQ(testing_support::WorkingFolder(), before);
  }
}

TEST(DrivePaths, FixedAndNetworkRules) {
  // Drive C: is a fixed disk in both builds (PlatformDrives).
  const bool cRemote = false;
  const bool cFixed = true;
  EXPECT_EQ(IsFixedDrivePath("C:\\Windows"), cFixed);
  EXPECT_EQ(IsFixedDrivePath("c"), cFixed);
  EXPECT_FALSE(IsFixedDrivePath("\\\\server\\share"));
  EXPECT_FALSE(IsFixedDrivePath("q:\\x"));
  EXPECT_EQ(IsNetworkDrivePath("C:\\x"), cRemote);
  EXPECT_FALSE(IsNetworkDrivePath(".\\x"));
  EXPECT_FALSE(IsNetworkDrivePath("q:\\x"));
  const struct {
    const char* path;
    bool network;
  } cases[] = {{"C:\\Users\\me\\NETHOOD\\link", true},
               {"C:\\Users\\me\\NetHood\\link", cRemote},
               {"\\\\server\\share\\x", true},
               {".\\relative", true},
               {"", true},
               {"\\rooted", true},
               {"q:\\x", false},
               {"C:\\x", cRemote},
               // The trail byte 0x5C of "\xB1\x5C" is no "\".
               {"C:\\\xB1\x5CNETHOOD\\x", cRemote},
               {"C:\\\xB1\x5C\\NETHOOD\\x", true}};
  for (const auto& c : cases) EXPECT_EQ(IsNetworkPath(c.path), c.network) << c.path;
}

}  // namespace
