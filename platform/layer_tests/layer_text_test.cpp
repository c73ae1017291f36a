// Text services: code page 936 with its 0x5C trail bytes, the multibyte CRT searches,
// path splitting and composing, bounded copies and comparisons.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/layer_tests/layer_test_util.h"
#include "tests/support/test_support.h"

namespace {

using uchar = unsigned char;
// The _mbs functions take unsigned bytes. Only the pointer type changes, so results can be
// compared with offsets into the same string.
const uchar* U(const char* s) { return reinterpret_cast<const uchar*>(s); }

// "\xB1\x5C" is U+76F6 in code page 936: its trail byte is "\".
const char kPath[] = "C:\\\xB1\x5C\\a\xB1\x5C.txt";

TEST(LayerText, CodePage936) {
  EXPECT_EQ(GetACP(), 936u);
  EXPECT_TRUE(IsDBCSLeadByte(0xB1));
  // 0x5C can end a character but never starts one. Whether such a byte is a separator therefore
  // shows only when the text is walked from the start of a character.
  EXPECT_FALSE(IsDBCSLeadByte('\\'));
  WCHAR wide[8] = {};
  // The literal is split because a hex escape takes every hex digit that follows, and "\x5Ca"
  // would be read as one escape. Three bytes make two wide characters; with an explicit length no
  // NUL is converted or counted.
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0,
                                "\xB1\x5C"
                                "a",
                                3, wide, 8),
            2);
  EXPECT_EQ(wide[0], 0x76F6);
  EXPECT_EQ(wide[1], 'a');
  char back[8] = {};
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, 2, back, sizeof back, nullptr, nullptr), 3);
  EXPECT_EQ(std::string(back, 3),
            "\xB1\x5C"
            "a");
  char utf8[8] = {};
  // U+76F6 takes three bytes in UTF-8 and "a" one, hence 4.
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, 2, utf8, sizeof utf8, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(utf8, 4),
            "\xE7\x9B\xB6"
            "a");
  // A character GBK lacks becomes "?", and the caller is told.
  const WCHAR snowman[] = {0x2603, 0};
  BOOL used = FALSE;
  // A length of -1 includes the terminator, so the result is 2: the "?" and the NUL.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, snowman, -1, back, sizeof back, nullptr, &used), 2);
  EXPECT_STREQ(back, "?");
  EXPECT_TRUE(used);
  // Sizes: 0 asks, a short buffer fails.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE7\x9B\xB6", -1, nullptr, 0), 2);
  // "abc" with its NUL needs four wide characters and the call is given room for two.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wide, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The byte 0xFF occurs in no valid UTF-8. It is the flag that turns it into an error; without it
  // the conversion would go on.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xFF", 1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(LayerText, MultibyteSearchesStepOverTrailBytes) {
  // Offsets in kPath: "C" 0, ":" 1, "\" 2, a double-byte character 3-4, "\" 5, "a" 6, another
  // double-byte character 7-8, ".txt" from 9. The real separators are at 2 and 5; the 0x5C bytes
  // at 4 and 8 are trail bytes.
  const uchar* path = U(kPath);
  EXPECT_EQ(_mbsrchr(path, '\\'), path + 5);  // not the trail byte at 8
  EXPECT_EQ(_mbschr(path + 3, '\\'), path + 5);
  // A double-byte character is passed as one number, lead byte high: 0xB1 and 0x5C make 0xB15C.
  EXPECT_EQ(_mbschr(path, 0xB15C), path + 3);
  EXPECT_EQ(_mbschr(path, 'z'), nullptr);
  EXPECT_EQ(_mbsstr(path, U("\\a")), path + 5);
  // "\.txt" is there only as a trail byte and a name; Wine's _mbsstr is a byte search.
  if (!layer_test::UnderWine()) {
    EXPECT_EQ(_mbsstr(path, U("\\.txt")), nullptr);
  }
  // The same ".", but the pattern now begins with the lead byte, so it matches at the start of a
  // character.
  EXPECT_EQ(_mbsstr(path, U("\xB1\x5C.")), path + 7);
  // Steps two bytes over a double-byte character, and one byte over "C" below.
  EXPECT_EQ(_mbsinc(path + 3), path + 5);
  EXPECT_EQ(_mbsinc(path), path + 1);
  EXPECT_TRUE(_ismbblead(0xB1));
  EXPECT_FALSE(_ismbblead('a'));
}

TEST(LayerText, MultibyteCaseChanges) {
  struct Case {
    const char *in, *lower, *upper;
  } cases[] = {
      {"My Disk", "my disk", "MY DISK"},
      {"A\xB1\x5C"
       "b",
       "a\xB1\x5C"
       "b",
       "A\xB1\x5C"
       "B"},
      {"\xC4\xE3Z", "\xC4\xE3z", "\xC4\xE3Z"},  // a double-byte character stays a unit
      // Double-byte letters change case as units: full-width Latin, Greek, Cyrillic.
      {"\xA3\xC1\xA3\xE2", "\xA3\xE1\xA3\xE2", "\xA3\xC1\xA3\xC2"},  // "Ａｂ"
      {"\xA6\xA1\xA6\xC2", "\xA6\xC1\xA6\xC2", "\xA6\xA1\xA6\xA2"},  // "Αβ"
      {"\xA7\xA1\xA7\xD2", "\xA7\xD1\xA7\xD2", "\xA7\xA1\xA7\xA2"},  // "Аб"
      // Without a case of its own a character stays; its trail byte is no letter.
      {"\xA8\xA6Z", "\xA8\xA6z", "\xA8\xA6Z"},  // "éZ": "É" is no 936 character
      {"\xA3\x5A", "\xA3\x5A", "\xA3\x5A"},     // a trail byte "Z"
  };
  // The upper-case call works on the buffer already made lower-case, so each third column is the
  // second one raised: "My Disk" becomes "my disk", then "MY DISK". The text is copied first
  // because both calls change it in place.
  for (const Case& c : cases) {
    char buffer[32];
    strcpy_s(buffer, sizeof buffer, c.in);
    EXPECT_EQ(_mbslwr_s(reinterpret_cast<uchar*>(buffer), sizeof buffer), 0);
    EXPECT_STREQ(buffer, c.lower);
    EXPECT_EQ(_mbsupr_s(reinterpret_cast<uchar*>(buffer), sizeof buffer), 0);
    EXPECT_STREQ(buffer, c.upper);
  }
  EXPECT_EQ(_mbsicmp(U("Host\xB1\x5C"), U("hOST\xB1\x5C")), 0);
  EXPECT_LT(_mbsicmp(U("abc"), U("ABD")), 0);
  // Bytes must compare as unsigned: 0xB1 is above "a" (0x61), but as a signed char it would be
  // negative and sort first.
  EXPECT_GT(_mbsicmp(U("\xB1\x5C"), U("a")), 0);
  EXPECT_EQ(_mbsicmp(U("\xA3\xC1\xA6\xA1"), U("\xA3\xE1\xA6\xC1")), 0);  // "ＡΑ", "ａα"
}

TEST(LayerText, SplitPath) {
  struct Case {
    const char *path, *drive, *dir, *fname, *ext;
  } cases[] = {
      {"C:\\w\\Main.zip", "C:", "\\w\\", "Main", ".zip"},
      {"..\\Main", "", "..\\", "Main", ""},
      {"a/b.c/d", "", "a/b.c/", "d", ""},
      {"x.tar.gz", "", "", "x.tar", ".gz"},
      {kPath, "C:", "\\\xB1\x5C\\", "a\xB1\x5C", ".txt"},
      {"C:", "C:", "", "", ""},
      {"C:\\w\\", "C:", "\\w\\", "", ""},
  };
  // The folder keeps its last separator and the extension its dot, so the four parts joined give
  // the path again. Only a dot after the last separator starts an extension: "a/b.c/d" has none,
  // and "x.tar.gz" has ".gz".
  for (const Case& c : cases) {
    char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
    ASSERT_EQ(_splitpath_s(c.path, drive, sizeof drive, dir, sizeof dir, fname, sizeof fname, ext,
                           sizeof ext),
              0)
        << c.path;
    EXPECT_STREQ(drive, c.drive) << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(fname, c.fname) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
  }
  char small[3];
  // Parts that are not wanted are passed as null with size 0. "Main" needs 5 bytes and gets 3, and
  // the part is emptied rather than cut to "Ma".
  EXPECT_EQ(
      _splitpath_s("C:\\w\\Main.zip", nullptr, 0, nullptr, 0, small, sizeof small, nullptr, 0),
      ERANGE);
  EXPECT_STREQ(small, "");
}

TEST(LayerText, MakePath) {
  struct Case {
    const char *drive, *dir, *fname, *ext, *path;
  } cases[] = {
      {"C", "\\w\\", "Main", "zip", "C:\\w\\Main.zip"},
      {"C:", "\\w", "Main", ".zip", "C:\\w\\Main.zip"},
      {nullptr, "a/", "*", "*", "a/*.*"},
      {"", "", "f", "", "f"},
      {nullptr, "\\\xB1\x5C", "f", nullptr, "\\\xB1\x5C\\f"},  // a trail byte ends no folder
  };
  // The colon, the separator after the folder and the dot of the extension are added only where
  // missing, so "C" with "zip" and "C:" with ".zip" build the same path. A "/" at the end of the
  // folder counts as its separator.
  for (const Case& c : cases) {
    // Wine's _makepath_s takes the trail byte for a "\"; the Microsoft CRT does not.
    if (c.dir != nullptr && strchr(c.dir, '\xB1') != nullptr && layer_test::UnderWine()) continue;
    char path[MAX_PATH];
    ASSERT_EQ(_makepath_s(path, sizeof path, c.drive, c.dir, c.fname, c.ext), 0) << c.path;
    EXPECT_STREQ(path, c.path);
  }
  char small[4];
  // "C:\" alone would fit in the 4 bytes, but a path that does not fit whole leaves an empty
  // string.
  EXPECT_EQ(_makepath_s(small, sizeof small, "C", "\\w\\", "Main", "zip"), ERANGE);
  EXPECT_STREQ(small, "");
}

TEST(LayerText, BoundedCopiesAndComparisons) {
  char buffer[6] = "xxxxx";
  // Five characters and the NUL fill the six bytes exactly.
  EXPECT_EQ(strcpy_s(buffer, sizeof buffer, "abcde"), 0);
  EXPECT_STREQ(buffer, "abcde");
  // One character more is an error, and the old text is lost with it: the buffer is emptied, not
  // left at "abcde".
  EXPECT_EQ(strcat_s(buffer, sizeof buffer, "f"), ERANGE);
  EXPECT_STREQ(buffer, "");
  // _TRUNCATE asks for as much as fits, and STRUNCATE reports that something was cut. The explicit
  // count of 3 below fits, so it returns 0 although the source is longer.
  EXPECT_EQ(strncpy_s(buffer, sizeof buffer, "abcdefgh", _TRUNCATE), STRUNCATE);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(strncpy_s(buffer, sizeof buffer, "abcdefgh", 3), 0);
  EXPECT_STREQ(buffer, "abc");
  // "abc" leaves room for two more characters and the NUL, so only "de" is added.
  EXPECT_EQ(strncat_s(buffer, sizeof buffer, "defgh", _TRUNCATE), STRUNCATE);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(_stricmp("Main.ZIP", "main.zip"), 0);
  // True only when case is folded, since the byte "B" (0x42) is below "a" (0x61).
  EXPECT_LT(_stricmp("a", "B"), 0);
  EXPECT_EQ(_strnicmp("ABCx", "abcy", 3), 0);
  EXPECT_EQ(lstrcmpiA("Setup.EXE", "setup.exe"), 0);
  EXPECT_EQ(lstrlenA("abc"), 3);
  EXPECT_EQ(lstrlenA(nullptr), 0);
}

TEST(LayerText, DoubleByteFolderFoundAndSearched) {
  testing_support::ScratchFolder scratch("mb");
  const std::string folder = scratch / "\xB1\x5C";
  testing_support::WriteFileBytes(folder + "\\a\xB1\x5C.txt", "x");
  WIN32_FIND_DATAA fd;
  // The search handle is a temporary, closed at the end of this statement; fd keeps what was
  // found.
  ASSERT_TRUE(ScopedSearchHandle(FindFirstFileA((folder + "\\*.txt").c_str(), &fd)))
      << GetLastError();
  EXPECT_STREQ(fd.cFileName, "a\xB1\x5C.txt");
  std::string full = folder + "\\" + fd.cFileName;
  const uchar* p = U(full.c_str());
  // Of the 0x5C bytes in the full path, the last real separator is the one added after the folder,
  // at offset folder.size().
  EXPECT_EQ(_mbsrchr(p, '\\'), p + folder.size());
  // The match begins where the folder's name does, one separator past the scratch path. The
  // pattern's second 0x5C has to meet a real separator.
  EXPECT_EQ(_mbsstr(p, U("\xB1\x5C\\")), p + scratch.path().size() + 1);
  testing_support::RemoveTree(folder);
  EXPECT_FALSE(testing_support::FolderExists(folder));
}

}  // namespace
