// Helpers for the archive tests: archives with arbitrary (also hostile) entry names written
// straight through minizip, archives laid out byte by byte (methods, flags, zip64 fields
// and record layouts that no writer makes), and a reader of the central directory that
// sees the stored bytes themselves, so that the layout is checked without our own
// extractor.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <minizip/zip.h>

#include "engine/engine_test_util.h"
#include "platform/win32.h"
#include "platform/services/zip_io.h"
#include "tests/support/test_support.h"

namespace zip_test {

struct Entry {
  std::string name;
  std::string data;
  DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
  int method = Z_DEFLATED;  // 0 stores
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
                                  e.method, Z_DEFAULT_COMPRESSION),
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
inline void Append16(std::string& b, uint32_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}
inline void Append32(std::string& b, uint32_t v) {
  Append16(b, v & 0xFFFF);
  Append16(b, v >> 16);
}
inline void Append64(std::string& b, uint64_t v) {
  Append32(b, static_cast<uint32_t>(v));
  Append32(b, static_cast<uint32_t>(v >> 32));
}

inline std::string RawDeflate(const std::string& data) {
  z_stream z = {};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline uint32_t Crc32Of(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// One entry laid out by hand. Method 8 deflates `data`; any other method stores the bytes
// as they are (method 12 then claims bzip2 for plain bytes).
struct RawEntry {
  std::string name;
  std::string data;
  uint16_t method = 8;
  uint16_t flags = 0;
  uint32_t attributes = FILE_ATTRIBUTE_ARCHIVE;
  // Sizes 0xFFFFFFFF in both headers and the real ones in a zip64 extra field; the size
  // declared there is the real one plus `zip64SizeExcess`.
  bool zip64 = false;
  uint64_t zip64SizeExcess = 0;
};

// Builds an archive piece by piece: local headers with their data at the current end,
// central records pointing wherever the test says, then the end record.
class ZipBuilder {
 public:
  // The local header and data of an entry, as bytes (also for hiding one inside another).
  static std::string LocalPiece(const RawEntry& e) {
    std::string stored = Stored(e);
    std::string b;
    Append32(b, 0x04034b50);
    Append16(b, e.zip64 ? 45 : 20);
    const std::string extra = AppendSharedFields(b, e, stored);
    return b + e.name + extra + stored;
  }

  // Appends an entry's local piece; returns the offset of its local header.
  uint32_t AddLocal(const RawEntry& e) {
    uint32_t at = static_cast<uint32_t>(bytes_.size());
    bytes_ += LocalPiece(e);
    return at;
  }
  // Appends bytes that belong to no entry.
  void AddBytes(const std::string& b) { bytes_ += b; }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

  // A central record for the entry whose local header lies at `local`.
  void AddCentral(const RawEntry& e, uint32_t local) {
    std::string stored = Stored(e);
    std::string& b = central_;
    Append32(b, 0x02014b50);
    Append16(b, e.zip64 ? 45 : 20);
    Append16(b, e.zip64 ? 45 : 20);
    const std::string extra = AppendSharedFields(b, e, stored);
    Append16(b, 0);  // comment
    Append16(b, 0);  // disk
    Append16(b, 0);  // internal attributes
    Append32(b, e.attributes);
    Append32(b, local);
    b += e.name + extra;
    ++records_;
  }

  // Adds the entries one after another, each with its own record.
  void Add(const RawEntry& e) { AddCentral(e, AddLocal(e)); }

  std::string Finish() const {
    std::string b = bytes_ + central_;
    Append32(b, 0x06054b50);
    Append16(b, 0);
    Append16(b, 0);
    Append16(b, records_);
    Append16(b, records_);
    Append32(b, static_cast<uint32_t>(central_.size()));
    Append32(b, static_cast<uint32_t>(bytes_.size()));
    Append16(b, 0);
    return b;
  }

 private:
  // The fields a local header and a central record share, from the flags to the length of
  // the extra field; returns that extra field.
  static std::string AppendSharedFields(std::string& b, const RawEntry& e,
                                        const std::string& stored) {
    Append16(b, e.flags);
    Append16(b, e.method);
    Append32(b, 0x5A210000);  // 2025-01-01 00:00
    Append32(b, Crc32Of(e.data));
    Append32(b, e.zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(stored.size()));
    Append32(b, e.zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(e.data.size()));
    Append16(b, static_cast<uint32_t>(e.name.size()));
    std::string extra = Zip64Extra(e, stored.size());
    Append16(b, static_cast<uint32_t>(extra.size()));
    return extra;
  }

  static std::string Stored(const RawEntry& e) {
    return e.method == 8 ? RawDeflate(e.data) : e.data;
  }
  // Uncompressed and compressed size; the local offset stays in its 32-bit field.
  static std::string Zip64Extra(const RawEntry& e, size_t storedSize) {
    if (!e.zip64) return std::string();
    std::string x;
    Append16(x, 0x0001);
    Append16(x, 16);
    Append64(x, e.data.size() + e.zip64SizeExcess);
    Append64(x, storedSize);
    return x;
  }

  std::string bytes_;
  std::string central_;
  uint32_t records_ = 0;
};

inline std::string BuildArchive(const std::vector<RawEntry>& entries) {
  ZipBuilder z;
  for (const RawEntry& e : entries) z.Add(e);
  return z.Finish();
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
using engine_test::NoiseBytes;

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
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &utc));
  CloseHandle(h);
}

inline bool GetWriteTime(const std::string& path, FILETIME& utc) {
  HANDLE h =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileTime(h, nullptr, nullptr, &utc) != 0;
  CloseHandle(h);
  return ok;
}

inline bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

}  // namespace zip_test
