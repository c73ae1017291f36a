// Helpers for the archiver's tests: archives with arbitrary entry names written
// straight through minizip, and a reader of the central directory that sees the stored
// bytes themselves, so that the layout is checked without our own extractor.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <minizip/zip.h>

#include "engine/engine_test_util.h"
#include "engine/piece_deflate.h"
#include "platform/win32.h"
#include "platform/zip_io.h"
#include "tests/support/test_support.h"

namespace zipper_test {

struct Entry {
  std::string name;
  std::string data;
  DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
};

// Writes the entries in order as minizip does (deflate, default level).
inline void WriteArchive(const std::string& path, const std::vector<Entry>& entries) {
  zlib_filefunc_def io;
  FillZipFileFunctions(&io);
  zipFile zip = zipOpen2(path.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
  ASSERT_NE(zip, nullptr) << path;
  for (const Entry& e : entries) {
    zip_fileinfo info = {};
    info.tmz_date.tm_year = 2021;
    info.tmz_date.tm_mon = 5;
    info.tmz_date.tm_mday = 7;
    info.tmz_date.tm_hour = 10;
    info.external_fa = e.attributes;
    ASSERT_EQ(zipOpenNewFileInZip(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, Z_DEFAULT_COMPRESSION),
              ZIP_OK);
    if (!e.data.empty()) {
      ASSERT_EQ(zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())),
                ZIP_OK);
    }
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

inline uint32_t Get16(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
inline uint32_t Get32(const std::string& b, size_t at) {
  return Get16(b, at) | Get16(b, at + 2) << 16;
}
inline void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// One central-directory record as stored, with where it and its local header lie.
struct Record {
  size_t at;  // offset of the central record
  uint32_t versionMadeBy, versionNeeded, flags, method, dosTime, dosDate, crc;
  uint32_t compressedSize, uncompressedSize, extraLength, commentLength;
  uint32_t internalAttributes, externalAttributes, localHeader;
  std::string name;
};

struct Directory {
  uint32_t entries = 0;  // as the end record counts them
  std::vector<Record> records;
};

inline Directory ReadDirectory(const std::string& b) {
  Directory d;
  size_t end = b.size() >= 22 ? b.size() - 22 : 0;
  if (b.size() < 22 || Get32(b, end) != 0x06054b50) {
    ADD_FAILURE() << "no end record at the very end";
    return d;
  }
  d.entries = Get16(b, end + 10);
  size_t at = Get32(b, end + 16);
  while (at + 46 <= end && Get32(b, at) == 0x02014b50) {
    Record r;
    r.at = at;
    r.versionMadeBy = Get16(b, at + 4);
    r.versionNeeded = Get16(b, at + 6);
    r.flags = Get16(b, at + 8);
    r.method = Get16(b, at + 10);
    r.dosTime = Get16(b, at + 12);
    r.dosDate = Get16(b, at + 14);
    r.crc = Get32(b, at + 16);
    r.compressedSize = Get32(b, at + 20);
    r.uncompressedSize = Get32(b, at + 24);
    uint32_t nameLength = Get16(b, at + 28);
    r.extraLength = Get16(b, at + 30);
    r.commentLength = Get16(b, at + 32);
    r.internalAttributes = Get16(b, at + 36);
    r.externalAttributes = Get32(b, at + 38);
    r.localHeader = Get32(b, at + 42);
    r.name = b.substr(at + 46, nameLength);
    d.records.push_back(r);
    at += 46 + nameLength + r.extraLength + r.commentLength;
  }
  return d;
}

inline std::vector<std::string> Names(const Directory& d) {
  std::vector<std::string> names;
  for (const Record& r : d.records) names.push_back(r.name);
  return names;
}

// Offset of an entry's data (after its local header).
inline size_t DataOffset(const std::string& b, const Record& r) {
  return r.localHeader + 30 + Get16(b, r.localHeader + 26) + Get16(b, r.localHeader + 28);
}

// Changes the CRC or the uncompressed size in both headers of an entry.
inline void PatchCrc(std::string& b, const Record& r, uint32_t crc) {
  Put32(b, r.at + 16, crc);
  Put32(b, r.localHeader + 14, crc);
}
inline void PatchUncompressedSize(std::string& b, const Record& r, uint32_t size) {
  Put32(b, r.at + 24, size);
  Put32(b, r.localHeader + 22, size);
}

// Bytes that deflate cannot shrink much, the same for every run.
inline std::string NoiseBytes(size_t n, uint32_t seed = 12345) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 23);
  }
  return s;
}

// The local MS-DOS date (high) and time (low) for a UTC file time, as an archive stores it.
inline uint32_t DosTimeOf(const FILETIME& utc) {
  FILETIME local;
  WORD date = 0;
  WORD time = 0;
  EXPECT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  EXPECT_TRUE(FileTimeToDosDateTime(&local, &date, &time));
  return static_cast<uint32_t>(date) << 16 | time;
}

// A UTC file time for a local calendar time.
inline FILETIME LocalTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  SYSTEMTIME st = {};
  st.wYear = year;
  st.wMonth = month;
  st.wDay = day;
  st.wHour = hour;
  st.wMinute = minute;
  st.wSecond = second;
  FILETIME local = {};
  FILETIME utc = {};
  EXPECT_TRUE(SystemTimeToFileTime(&st, &local));
  EXPECT_TRUE(LocalFileTimeToFileTime(&local, &utc));
  return utc;
}

inline void SetWriteTime(const std::string& path, const FILETIME& utc) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &utc));
  CloseHandle(h);
}

inline bool GetWriteTime(const std::string& path, FILETIME& utc) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileTime(h, nullptr, nullptr, &utc) != 0;
  CloseHandle(h);
  return ok;
}

inline bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Files about every piece boundary of the deflate, and files of many pieces, of data that
// does not shrink, text, and data that shrinks to almost nothing; with their contents.
inline std::vector<Entry> PieceTree(const std::string& root) {
  const size_t piece = kDeflatePieceBytes;
  std::vector<Entry> made;
  for (size_t size : {size_t{0}, size_t{1}, piece - 1, piece, piece + 1, 2 * piece, 6 * piece + 5}) {
    for (int kind = 0; kind < 3; ++kind) {
      Entry e;
      e.name = "p" + std::to_string(size) + (kind == 0 ? ".bin" : kind == 1 ? ".txt" : ".zero");
      e.data = kind == 0   ? NoiseBytes(size, static_cast<uint32_t>(size))
               : kind == 1 ? engine_test::Text(size, static_cast<uint32_t>(size))
                           : std::string(size, '\0');
      testing_support::WriteFileBytes(root + "\\" + e.name, e.data);
      made.push_back(e);
    }
  }
  return made;
}

}  // namespace zipper_test
