// Files and folders through the layer: attributes, creation and removal errors, handles,
// share modes, sizes and times, as Windows reports them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/layer_tests/layer_test_util.h"
#include "platform/services/zip_raw_file.h"
#include "tests/support/test_support.h"

using layer_test::ErrorAfter;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

namespace {

HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING,
            DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

bool FopenWorks(const std::string& path, const char* mode) {
  FILE* f = nullptr;
  const errno_t err = fopen_s(&f, path.c_str(), mode);
  const ScopedStdioFile file(f);
  return err == 0 && file;
}

bool RawOpenWorks(const std::string& path, zipio::RawMode mode) {
  zipio::RawFile* file = zipio::RawOpen(path.c_str(), mode);
  if (file == nullptr) return false;
  DWORD error = GetLastError();
  zipio::RawClose(file);
  SetLastError(error);
  return true;
}

unsigned long OpenError(const std::string& path, DWORD access, DWORD share,
                        DWORD disposition = OPEN_EXISTING) {
  ScopedFileHandle h(Open(path, access, share, disposition));
  return h.valid() ? 0ul : GetLastError();
}

TEST(LayerAttributes, FolderFileReadOnlyHidden) {
  ScratchFolder scratch("attr");
  WriteFileBytes(scratch / "f.txt", "x");
  layer_test::MakeHiddenAndReadOnlyFiles(scratch.path());
  EXPECT_EQ(GetFileAttributesA(scratch.path().c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA((scratch / "f.txt").c_str()), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(GetFileAttributesA((scratch / ".hidden").c_str()),
            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(GetFileAttributesA((scratch / "ro.txt").c_str()),
            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  testing_support::SetReadOnly(scratch / "ro.txt", false);
  EXPECT_EQ(GetFileAttributesA((scratch / "ro.txt").c_str()), FILE_ATTRIBUTE_ARCHIVE);

  // Created read-only through CreateFileA's attributes; the handle still writes.
  ScopedFileHandle h(
      Open(scratch / "made-ro.txt", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(h.valid());
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h.get(), "abc", 3, &written, nullptr));
  EXPECT_EQ(GetFileAttributesA((scratch / "made-ro.txt").c_str()) & FILE_ATTRIBUTE_READONLY,
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

// Hidden and system are kept for every name (natively in the record that Wine keeps them in)
// and come back from GetFileAttributesA and searches alike; the archive bit stays on for a
// file, as Wine reports it (it keeps no archive bit).
TEST(LayerAttributes, HiddenAndSystemAreKept) {
  const DWORD H = FILE_ATTRIBUTE_HIDDEN, S = FILE_ATTRIBUTE_SYSTEM, A = FILE_ATTRIBUTE_ARCHIVE;
  const DWORD R = FILE_ATTRIBUTE_READONLY, D = FILE_ATTRIBUTE_DIRECTORY;
  struct Case {
    bool folder;
    DWORD set, got;
  } cases[] = {
      {false, H, A | H},
      {false, S, A | S},
      {false, H | S | A, A | H | S},
      {false, H | R, A | H | R},
      {false, FILE_ATTRIBUTE_NORMAL, A},
      {true, H, D | H},
      {true, S | H, D | S | H},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch("hs");
    const std::string path = scratch / "entry";
    if (c.folder) {
      testing_support::MakeFolders(path);
    } else {
      WriteFileBytes(path, "x");
    }
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), c.set)) << c.set << " " << GetLastError();
    EXPECT_EQ(GetFileAttributesA(path.c_str()), c.got) << c.set;
    WIN32_FIND_DATAA found;
    ASSERT_TRUE(ScopedSearchHandle(FindFirstFileA(path.c_str(), &found)));
    EXPECT_EQ(found.dwFileAttributes, c.got) << c.set;
    // Cleared again: what was stored is gone.
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA(path.c_str()), c.folder ? D : A) << c.set;
  }
}

// A copy carries hidden and system along; a hidden or system file is replaced only by one
// that is so too, by CopyFileA and CreateFileA's CREATE_ALWAYS alike.
TEST(LayerAttributes, HiddenAndSystemFilesAreReplacedOnlyAsSuch) {
  ScratchFolder scratch("hsrep");
  const std::string plain = scratch / "plain.txt", system = scratch / "system.txt";
  WriteFileBytes(plain, "plain");
  WriteFileBytes(system, "system");
  ASSERT_TRUE(SetFileAttributesA(system.c_str(), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(CopyFileA(system.c_str(), (scratch / "copy.txt").c_str(), TRUE));
  EXPECT_EQ(GetFileAttributesA((scratch / "copy.txt").c_str()),
            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(CopyFileA(system.c_str(), (scratch / "copy.txt").c_str(), FALSE));
  if (!layer_test::UnderWine()) {  // Wine's CopyFileA and CreateFileA do not apply the rule
    EXPECT_EQ(ErrorAfter(CopyFileA(plain.c_str(), system.c_str(), FALSE)), 5ul);
    EXPECT_EQ(testing_support::ReadFileBytes(system), "system");
    EXPECT_EQ(OpenError(system, GENERIC_WRITE, 7, CREATE_ALWAYS), 5ul);
    EXPECT_EQ(layer_test::ErrorAfter(RawOpenWorks(system, zipio::RawMode::Create)), 5ul);
    EXPECT_EQ(testing_support::ReadFileBytes(system), "system");
  }
  {
    ScopedFileHandle h(Open(system, GENERIC_WRITE, 7, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(h.valid());
  }
  ScopedFileHandle made(
      Open(scratch / "made.txt", GENERIC_WRITE, 7, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(made.valid());
  EXPECT_EQ(GetFileAttributesA((scratch / "made.txt").c_str()),
            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
}

TEST(LayerFolders, CreateAndRemoveErrors) {
  ScratchFolder scratch("dirs");
  WriteFileBytes(scratch / "full\\f.txt", "x");
  const std::string s = scratch.path();
  EXPECT_EQ(ErrorAfter(CreateDirectoryA((s + "\\new\\").c_str(), nullptr)), 0ul);
  EXPECT_EQ(ErrorAfter(CreateDirectoryA((s + "\\new").c_str(), nullptr)), 183ul);
  EXPECT_EQ(ErrorAfter(CreateDirectoryA((s + "\\full\\f.txt").c_str(), nullptr)), 183ul);
  EXPECT_EQ(ErrorAfter(CreateDirectoryA((s + "\\none\\x").c_str(), nullptr)), 3ul);
  EXPECT_EQ(ErrorAfter(RemoveDirectoryA((s + "\\full").c_str())), 145ul);
  EXPECT_EQ(ErrorAfter(RemoveDirectoryA((s + "\\none").c_str())), 2ul);
  EXPECT_EQ(ErrorAfter(RemoveDirectoryA((s + "\\full\\f.txt").c_str())), 267ul);
  EXPECT_EQ(ErrorAfter(RemoveDirectoryA((s + "\\new").c_str())), 0ul);
  EXPECT_EQ(_mkdir((s + "\\crt").c_str()), 0);
  EXPECT_EQ(_mkdir((s + "\\crt").c_str()), -1);
  EXPECT_EQ(GetLastError(), 183ul);  // callers print the Win32 code a failed _mkdir left
  EXPECT_EQ(_rmdir((s + "\\crt").c_str()), 0);
}

TEST(LayerFiles, DeleteErrors) {
  ScratchFolder scratch("del");
  WriteFileBytes(scratch / "f.txt", "x");
  WriteFileBytes(scratch / "ro.txt", "x");
  testing_support::SetReadOnly(scratch / "ro.txt", true);
  const std::string s = scratch.path();
  EXPECT_EQ(ErrorAfter(DeleteFileA(s.c_str())), 5ul);
  EXPECT_EQ(ErrorAfter(DeleteFileA((s + "\\none").c_str())), 2ul);
  EXPECT_EQ(ErrorAfter(DeleteFileA((s + "\\none\\x").c_str())), 3ul);
  EXPECT_EQ(ErrorAfter(DeleteFileA((s + "\\ro.txt").c_str())), 5ul);
  EXPECT_EQ(ErrorAfter(DeleteFileA((s + "\\f.txt").c_str())), 0ul);
  EXPECT_FALSE(testing_support::FileExists(s + "\\f.txt"));
}

TEST(LayerFiles, OpenDispositionsAndErrors) {
  ScratchFolder scratch("open");
  WriteFileBytes(scratch / "f.txt", "x");
  const std::string f = scratch / "f.txt";
  EXPECT_EQ(OpenError(scratch.path(), GENERIC_READ, 0), 5ul);
  EXPECT_EQ(OpenError(f, GENERIC_READ, 0, CREATE_NEW), 80ul);
  EXPECT_EQ(OpenError(scratch / "none", GENERIC_READ, 0), 2ul);
  EXPECT_EQ(OpenError(scratch / "none\\x", GENERIC_READ, 0), 3ul);
  {
    ScopedFileHandle h(Open(f, GENERIC_READ, 7, OPEN_ALWAYS));
    EXPECT_TRUE(h.valid());
    EXPECT_EQ(GetLastError(), 183ul);  // opened, and it was there
  }
  {
    ScopedFileHandle h(Open(scratch / "g.txt", GENERIC_WRITE, 7, CREATE_ALWAYS));
    EXPECT_TRUE(h.valid());
    EXPECT_EQ(GetLastError(), 0ul);
  }
  {
    // Reading through a write-only handle is refused.
    ScopedFileHandle h(Open(f, GENERIC_WRITE, 7));
    char c;
    DWORD got = 0;
    EXPECT_EQ(ErrorAfter(ReadFile(h.get(), &c, 1, &got, nullptr)), 5ul);
  }
  EXPECT_EQ(ErrorAfter(CloseHandle(reinterpret_cast<HANDLE>(0x1234))), 6ul);
}

// Every way of writing a file refuses a read-only one with 5 and leaves it as it was; only
// reading opens it. Our layer applies the rule to root too, whom POSIX permissions do not stop.
// Wine lets POSIX permissions decide the opens, so as root it writes them;
// only its DeleteFileA checks the attribute itself.
TEST(LayerFiles, ReadOnlyFilesRefuseWriting) {
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> write;  // true when it opened the file
    bool wine = false;                              // Wine refuses it also as root
  } cases[] = {
      {"CreateFileA GENERIC_WRITE",
       [](const std::string& f) { return ScopedFileHandle(Open(f, GENERIC_WRITE, 7)).valid(); }},
      {"CreateFileA CREATE_ALWAYS",
       [](const std::string& f) {
         return ScopedFileHandle(Open(f, GENERIC_READ, 7, CREATE_ALWAYS)).valid();
       }},
      {"CreateFileA TRUNCATE_EXISTING",
       [](const std::string& f) {
         return ScopedFileHandle(Open(f, GENERIC_WRITE, 7, TRUNCATE_EXISTING)).valid();
       }},
      {"fopen_s wb", [](const std::string& f) { return FopenWorks(f, "wb"); }},
      {"fopen_s ab", [](const std::string& f) { return FopenWorks(f, "ab"); }},
      {"fopen_s r+b", [](const std::string& f) { return FopenWorks(f, "r+b"); }},
      {"archive file, create",
       [](const std::string& f) { return RawOpenWorks(f, zipio::RawMode::Create); }},
      {"archive file, update",
       [](const std::string& f) { return RawOpenWorks(f, zipio::RawMode::Update); }},
      {"DeleteFileA", [](const std::string& f) { return DeleteFileA(f.c_str()) != FALSE; }, true},
  };
  for (const Case& c : cases) {
    if (layer_test::UnderWine() && !c.wine) continue;
    ScratchFolder scratch("rdonly");
    const std::string f = scratch / "ro.txt";
    WriteFileBytes(f, "old");
    testing_support::SetReadOnly(f, true);
    SetLastError(0);
    EXPECT_FALSE(c.write(f)) << c.what;
    EXPECT_EQ(GetLastError(), 5ul) << c.what;
    EXPECT_EQ(testing_support::ReadFileBytes(f), "old") << c.what;
    testing_support::SetReadOnly(f, false);
  }
  ScratchFolder scratch("rdonly");
  const std::string f = scratch / "ro.txt";
  WriteFileBytes(f, "old");
  testing_support::SetReadOnly(f, true);
  EXPECT_EQ(OpenError(f, GENERIC_READ, 7), 0ul);
  EXPECT_TRUE(FopenWorks(f, "rb"));
  EXPECT_TRUE(RawOpenWorks(f, zipio::RawMode::Read));
  testing_support::SetReadOnly(f, false);
}

// Replacing a hidden file through CREATE_ALWAYS must ask for the hidden attribute again;
// TRUNCATE_EXISTING and plain opens keep the file's attributes and are not refused.
TEST(LayerFiles, HiddenFilesReplacedOnlyAsHidden) {
  struct Case {
    DWORD disposition, attributes;
    unsigned long error;
    bool wine;  // Wine agrees
  } cases[] = {
      {CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 5, false},  // Wine does not apply the rule
      {CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, 5, false},
      {CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, 0, true},
      {CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, 0, true},
      {TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, 0, true},
      {OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0, true},
  };
  for (const Case& c : cases) {
    if (!c.wine && layer_test::UnderWine()) continue;
    ScratchFolder scratch("hidden");
    const std::string f = scratch / ".hidden";
    WriteFileBytes(f, "old");
    {
      ScopedFileHandle h(Open(f, GENERIC_WRITE, 7, c.disposition, c.attributes));
      EXPECT_EQ(h.valid() ? 0ul : GetLastError(), c.error) << c.disposition << "/" << c.attributes;
    }
    const bool emptied = c.error == 0 && c.disposition != OPEN_EXISTING;
    EXPECT_EQ(testing_support::ReadFileBytes(f), emptied ? "" : "old")
        << c.disposition << "/" << c.attributes;
  }
}

TEST(LayerFiles, ShareModes) {
  ScratchFolder scratch("share");
  WriteFileBytes(scratch / "f.txt", "x");
  const std::string f = scratch / "f.txt";
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE;
  const DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;
  struct Case {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    unsigned long error;
  } cases[] = {
      {R, SR, R, SR, 0},
      {R, SR, W, SR | SW, 32},  // the first refuses writers
      {R, SR | SW, R, SR, 0},   // the second refuses writers, and the first only reads
      {W, SR, R, SR, 32},       // the second refuses the writer that is there
      {W, SR, R, SR | SW, 0},
      {W, 0, R, SR | SW | SD, 32},  // the first shares nothing
      {R, SR | SW | SD, W, SR | SW | SD, 0},
  };
  for (const Case& c : cases) {
    ScopedFileHandle first(Open(f, c.firstAccess, c.firstShare));
    ASSERT_TRUE(first.valid());
    EXPECT_EQ(OpenError(f, c.secondAccess, c.secondShare), c.error)
        << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/"
        << c.secondShare;
  }
  {
    ScopedFileHandle open(Open(f, R, SR | SW));
    EXPECT_EQ(ErrorAfter(DeleteFileA(f.c_str())), 32ul);
  }
  {
    ScopedFileHandle open(Open(f, R, SR | SW | SD));
    EXPECT_EQ(ErrorAfter(DeleteFileA(f.c_str())), 0ul);
  }
}

// Workers open, read and close files side by side as the archiver's do: every handle stays
// its own file's, no two open handles are equal, and a file one handle holds refuses the
// others' conflicting opens and deletion from every thread.
TEST(LayerFiles, HandlesAndShareModesAcrossThreads) {
  ScratchFolder scratch("threads");
  const std::string held = scratch / "held.txt";
  WriteFileBytes(held, "held");
  ScopedFileHandle holder(Open(held, GENERIC_READ, FILE_SHARE_READ));
  ASSERT_TRUE(holder.valid());
  constexpr int kThreads = 8, kFiles = 40;
  struct Worker {
    std::vector<HANDLE> handles;
    int wrongContents = 0, grantedConflicts = 0, refusedShares = 0;
  };
  std::vector<Worker> workers(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    const std::string name = scratch / ("t" + std::to_string(t) + ".txt");
    WriteFileBytes(name, std::to_string(t));
    threads.emplace_back([&, t, name] {
      Worker& w = workers[t];
      for (int i = 0; i < kFiles; ++i) {
        HANDLE h = Open(name, GENERIC_READ, FILE_SHARE_READ);
        char c = 0;
        DWORD got = 0;
        if (h == INVALID_HANDLE_VALUE || !ReadFile(h, &c, 1, &got, nullptr) || got != 1 ||
            c != '0' + t)
          ++w.wrongContents;
        if (h != INVALID_HANDLE_VALUE) w.handles.push_back(h);
        if (OpenError(held, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE) != 32ul ||
            ErrorAfter(DeleteFileA(held.c_str())) != 32ul)
          ++w.grantedConflicts;
        if (OpenError(held, GENERIC_READ, FILE_SHARE_READ) != 0ul) ++w.refusedShares;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  std::set<HANDLE> distinct;
  size_t total = 0;
  for (const Worker& w : workers) {
    EXPECT_EQ(w.wrongContents, 0);
    EXPECT_EQ(w.grantedConflicts, 0);
    EXPECT_EQ(w.refusedShares, 0);
    total += w.handles.size();
    distinct.insert(w.handles.begin(), w.handles.end());
  }
  EXPECT_EQ(distinct.size(), total);
  for (const Worker& w : workers)
    for (HANDLE h : w.handles) EXPECT_TRUE(CloseHandle(h));
  // All closed: nothing is left registered, so the file may be opened exclusively.
  holder.reset();
  EXPECT_EQ(OpenError(held, GENERIC_READ | GENERIC_WRITE, 0), 0ul);
  EXPECT_TRUE(DeleteFileA(held.c_str()));
}

// A name spelt in another case is the same file for deletion and for its share modes.
TEST(LayerFiles, DeleteInAnotherCase) {
  ScratchFolder scratch("delcase");
  const std::string f = scratch / "Mixed.txt", other = scratch / "MIXED.TXT";
  WriteFileBytes(f, "x");
  {
    ScopedFileHandle open(Open(f, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
    EXPECT_EQ(ErrorAfter(DeleteFileA(other.c_str())), 32ul);
  }
  EXPECT_EQ(ErrorAfter(DeleteFileA(other.c_str())), 0ul);
  EXPECT_EQ(ErrorAfter(DeleteFileA(f.c_str())), 2ul);
}

TEST(LayerFiles, SizesPositionsAndEnds) {
  ScratchFolder scratch("size");
  const std::string f = scratch / "f.bin";
  ScopedFileHandle h(Open(f, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW));
  ASSERT_TRUE(h.valid());
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h.get(), "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h.get(), &high), 10u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(SetFilePointer(h.get(), 4, nullptr, FILE_BEGIN), 4u);
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(h.get(), buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "456789");
  ASSERT_TRUE(ReadFile(h.get(), buf, sizeof buf, &n, nullptr));  // at the end: true, nothing
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SetFilePointer(h.get(), -3, nullptr, FILE_END), 7u);
  EXPECT_EQ(
      ErrorAfter(SetFilePointer(h.get(), -20, nullptr, FILE_CURRENT) != INVALID_SET_FILE_POINTER),
      131ul);
  EXPECT_EQ(SetFilePointer(h.get(), 5, nullptr, FILE_BEGIN), 5u);
  ASSERT_TRUE(SetEndOfFile(h.get()));
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h.get(), &size));
  EXPECT_EQ(size.QuadPart, 5);

  // Past 4 GiB: the high part carries it.
  testing_support::MakeSparseFile(scratch / "big.bin", 0x100000005ULL);
  ScopedFileHandle big(Open(scratch / "big.bin", GENERIC_READ, FILE_SHARE_READ));
  ASSERT_TRUE(big.valid());
  high = 0;
  EXPECT_EQ(GetFileSize(big.get(), &high), 5u);
  EXPECT_EQ(high, 1u);
  LONG moveHigh = 1;
  EXPECT_EQ(SetFilePointer(big.get(), 2, &moveHigh, FILE_BEGIN), 2u);
  EXPECT_EQ(moveHigh, 1);
}

// A read delivers what the file holds when it reads, not what it held when the handle was
// opened: grown meanwhile through another handle, the first read and the later ones see it.
TEST(LayerFiles, ReadsSeeAFileGrownSinceTheOpen) {
  ScratchFolder scratch("grown");
  const std::string f = scratch / "f.txt";
  for (const char* before : {"", "abc"}) {
    WriteFileBytes(f, before);
    ScopedFileHandle reader(Open(f, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
    ASSERT_TRUE(reader.valid());
    {
      ScopedFileHandle writer(Open(f, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
      ASSERT_TRUE(writer.valid());
      DWORD n = 0;
      ASSERT_EQ(SetFilePointer(writer.get(), 0, nullptr, FILE_END), strlen(before));
      ASSERT_TRUE(WriteFile(writer.get(), "defgh", 5, &n, nullptr));
    }
    char buf[64] = {};
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(reader.get(), buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), std::string(before) + "defgh");
    ASSERT_TRUE(ReadFile(reader.get(), buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(SetFilePointer(reader.get(), 1, nullptr, FILE_BEGIN), 1u);
    ASSERT_TRUE(ReadFile(reader.get(), buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), (std::string(before) + "defgh").substr(1));
  }
}

TEST(LayerFiles, TimesRoundTrip) {
  ScratchFolder scratch("time");
  WriteFileBytes(scratch / "f.txt", "x");
  // 1970-01-02 00:00:00 UTC as FILETIME.
  const unsigned long long day = 116444736000000000ULL + 86400ULL * 10000000ULL;
  FILETIME ft = {static_cast<DWORD>(day & 0xFFFFFFFF), static_cast<DWORD>(day >> 32)};
  {
    ScopedFileHandle h(Open(scratch / "f.txt", GENERIC_WRITE, 7));
    ASSERT_TRUE(h.valid());
    ASSERT_TRUE(SetFileTime(h.get(), nullptr, nullptr, &ft));
  }
  ScopedFileHandle h(Open(scratch / "f.txt", GENERIC_READ, 7));
  FILETIME got = {};
  ASSERT_TRUE(GetFileTime(h.get(), nullptr, nullptr, &got));
  EXPECT_EQ(got.dwLowDateTime, ft.dwLowDateTime);
  EXPECT_EQ(got.dwHighDateTime, ft.dwHighDateTime);
}

TEST(LayerFiles, DoubleByteNameWithTrailBackslashByte) {
  ScratchFolder scratch("gbk");
  // U+76F6 is 0xB1 0x5C in code page 936: its trail byte is "\".
  const std::string name = "\xB1\x5C";
  const std::string folder = scratch / name;
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << GetLastError();
  WriteFileBytes(folder + "\\" + name + ".txt", "gbk");
  EXPECT_EQ(GetFileAttributesA(folder.c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(testing_support::ReadFileBytes(folder + "\\" + name + ".txt"), "gbk");
  EXPECT_TRUE(DeleteFileA((folder + "\\" + name + ".txt").c_str()));
  EXPECT_TRUE(RemoveDirectoryA(folder.c_str()));
  EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
