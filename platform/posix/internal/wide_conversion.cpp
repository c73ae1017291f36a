// MultiByteToWideChar and WideCharToMultiByte for the code pages the tool uses: the ANSI
// code page (936) and UTF-8. Lengths and buffer rules as on Windows: -1 counts the NUL,
// a zero-sized output asks for the length, a short buffer is ERROR_INSUFFICIENT_BUFFER.
#include <cstring>
#include <string>

#include "platform/posix/internal/code_page.h"
#include "platform/posix/native.h"
#include "platform/posix/win32_kernel.h"

namespace {

constexpr UINT kGbk = 936;

bool KnownCodePage(UINT& cp) {
  if (cp == CP_ACP || cp == 1 /* CP_OEMCP */ || cp == 3 /* CP_THREAD_ACP */) cp = kGbk;
  return cp == kGbk || cp == CP_UTF8;
}

template <class Out, class Unit>
int Deliver(const std::basic_string<Unit>& text, Out* out, int size) {
  if (size == 0) return static_cast<int>(text.size());
  if (out == nullptr || static_cast<size_t>(size) < text.size()) {
    posix::Fail(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(out, text.data(), text.size() * sizeof(Unit));
  return static_cast<int>(text.size());
}

}  // namespace

UINT GetACP() { return kGbk; }

BOOL IsDBCSLeadByte(BYTE TestChar) { return posix::IsGbkLead(TestChar) ? TRUE : FALSE; }

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  if (!KnownCodePage(CodePage)) {
    posix::Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0) {
    posix::Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t size = cbMultiByte == -1 ? strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  bool strict = (dwFlags & MB_ERR_INVALID_CHARS) != 0;
  std::u16string wide;
  bool ok = CodePage == kGbk ? posix::GbkToUtf16(lpMultiByteStr, size, wide, strict)
                             : posix::Utf8ToUtf16(lpMultiByteStr, size, wide, strict);
  if (!ok) {
    posix::Fail(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return Deliver(wide, lpWideCharStr, cchWideChar);
}

int WideCharToMultiByte(UINT CodePage, DWORD, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
  if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = FALSE;
  if (!KnownCodePage(CodePage) || lpWideCharStr == nullptr || cchWideChar == 0 ||
      cchWideChar < -1 || cbMultiByte < 0 ||
      (CodePage == CP_UTF8 && (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr))) {
    posix::Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t size = 0;
  if (cchWideChar == -1) {
    while (lpWideCharStr[size] != 0) ++size;
    ++size;
  } else {
    size = static_cast<size_t>(cchWideChar);
  }
  std::string bytes;
  if (CodePage == kGbk) {
    bool exact = posix::Utf16ToGbk(lpWideCharStr, size, bytes);
    if (!exact && lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = TRUE;
    if (!exact && lpDefaultChar != nullptr && *lpDefaultChar != '?') {
      // Put the caller's default character where "?" stood for a missing one.
      std::string redone;
      for (size_t i = 0; i < size; ++i) {
        std::string one;
        if (posix::Utf16ToGbk(lpWideCharStr + i, 1, one))
          redone += one;
        else if (lpWideCharStr[i] < 0xDC00 || lpWideCharStr[i] > 0xDFFF)
          redone += *lpDefaultChar;
      }
      bytes = redone;
    }
  } else {
    posix::Utf16ToUtf8(lpWideCharStr, size, bytes, false);
  }
  return Deliver(bytes, lpMultiByteStr, cbMultiByte);
}
