// Test-only: a file's version read back through the version service under test
// (GetFileVersionInfoA and VerQueryValueA: our layer natively, version.dll under Wine), the
// way a program that shows a file's version reads it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace version_test {

// The block the version service hands out for a file; empty when it reads none. *handle
// gets what GetFileVersionInfoSizeA left in its handle, which starts out as 7.
inline std::vector<BYTE> ServiceBlock(const std::string& path, DWORD* handle = nullptr) {
  DWORD held = 7;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &held);
  if (handle) *handle = held;
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, buffer.data())) buffer.clear();
  return buffer;
}

// One answer of VerQueryValueA.
struct Answer {
  bool found = false;
  UINT length = 0;
  const BYTE* pointer = nullptr;
  DWORD error = 0;  // the last error after the call, which starts out as 0
  std::string text() const { return found ? reinterpret_cast<const char*>(pointer) : ""; }
};

inline Answer Ask(const std::vector<BYTE>& block, const std::string& path) {
  Answer a;
  LPVOID p = nullptr;
  SetLastError(0);
  a.found = VerQueryValueA(block.data(), path.c_str(), &p, &a.length) != FALSE;
  a.error = GetLastError();
  a.pointer = static_cast<const BYTE*>(p);
  return a;
}

// What the version service reports for a file.
struct Reported {
  bool read = false;
  DWORD fileMS = 0, fileLS = 0, productMS = 0, productLS = 0;
  uint16_t language = 0xFFFF;  // of the first translation; 0xFFFF when there is none
  uint16_t codePage = 0;
  std::map<std::string, std::string> strings;  // those of `keys` the table holds, by key
};

// The strings come from the string table `table` ("080404b0"), or with an empty `table`
// from the first translation's table.
inline Reported Report(const std::string& path, const std::vector<std::string>& keys,
                       std::string table = "") {
  Reported r;
  const std::vector<BYTE> block = ServiceBlock(path);
  if (block.empty()) return r;
  r.read = true;
  const Answer fixed = Ask(block, "\\");
  if (fixed.found && fixed.length >= sizeof(VS_FIXEDFILEINFO)) {
    const VS_FIXEDFILEINFO* info = reinterpret_cast<const VS_FIXEDFILEINFO*>(fixed.pointer);
    r.fileMS = info->dwFileVersionMS;
    r.fileLS = info->dwFileVersionLS;
    r.productMS = info->dwProductVersionMS;
    r.productLS = info->dwProductVersionLS;
  }
  const Answer translation = Ask(block, "\\VarFileInfo\\Translation");
  if (translation.found && translation.length >= 4) {
    const WORD* words = reinterpret_cast<const WORD*>(translation.pointer);
    r.language = words[0];
    r.codePage = words[1];
  }
  if (table.empty()) {
    if (r.language == 0xFFFF) return r;
    char name[16];
    snprintf(name, sizeof name, "%04x%04x", r.language, r.codePage);
    table = name;
  }
  for (const std::string& key : keys) {
    const Answer value = Ask(block, "\\StringFileInfo\\" + table + "\\" + key);
    if (value.found) r.strings[key] = value.text();
  }
  return r;
}

}  // namespace version_test
