// Code page 936 through glibc's iconv (one converter per direction and thread, opened on
// first use), and our own UTF-8/UTF-16 codec.
#include "platform/posix/internal/code_page.h"

#include <cerrno>
#include <iconv.h>

namespace posix {

namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) cd_ = iconv_open(to, "GBK");
  }
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much as it can; returns the number of input bytes consumed, and whether
  // it stopped on an invalid or unconvertible sequence (EILSEQ/EINVAL).
  size_t Run(const char* in, size_t size, std::string& out, bool& stopped) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in);
    size_t left = size;
    stopped = false;
    char buffer[1024];
    while (left > 0) {
      char* dst = buffer;
      size_t room = sizeof buffer;
      size_t r = iconv(cd_, &src, &left, &dst, &room);
      out.append(buffer, dst - buffer);
      if (r == static_cast<size_t>(-1) && errno != E2BIG) {
        stopped = true;
        break;
      }
    }
    return size - left;
  }

 private:
  iconv_t cd_;
};

Converter& FromGbk(bool wide) {
  thread_local Converter toUtf8("UTF-8", "CP936");
  thread_local Converter toUtf16("UTF-16LE", "CP936");
  return wide ? toUtf16 : toUtf8;
}

Converter& ToGbk(bool wide) {
  thread_local Converter fromUtf8("CP936", "UTF-8");
  thread_local Converter fromUtf16("CP936", "UTF-16LE");
  return wide ? fromUtf16 : fromUtf8;
}

size_t Utf8SequenceLength(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 1;
}

void AppendUtf16Bytes(const std::string& bytes, std::u16string& out) {
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
}

}  // namespace

bool GbkToUtf8(const char* data, size_t size, std::string& out) {
  out.clear();
  if (IsAscii(data, size)) {
    out.assign(data, size);
    return true;
  }
  Converter& c = FromGbk(false);
  if (!c.ok()) return false;
  bool stopped = false;
  c.Run(data, size, out, stopped);
  return !stopped;
}

bool Utf8ToGbk(const char* data, size_t size, std::string& out) {
  out.clear();
  if (IsAscii(data, size)) {
    out.assign(data, size);
    return true;
  }
  Converter& c = ToGbk(false);
  bool exact = true;
  size_t pos = 0;
  while (pos < size) {
    bool stopped = false;
    size_t used = c.ok() ? c.Run(data + pos, size - pos, out, stopped) : 0;
    if (!c.ok()) stopped = true;
    pos += used;
    if (!stopped) break;
    // One character (or one bad byte) that GBK cannot hold: "?" as Windows writes it.
    exact = false;
    out.push_back('?');
    size_t n = Utf8SequenceLength(static_cast<unsigned char>(data[pos]));
    pos += (pos + n <= size) ? n : 1;
  }
  return exact;
}

bool GbkToUtf16(const char* data, size_t size, std::u16string& out, bool strict) {
  out.clear();
  if (IsAscii(data, size)) {
    out.assign(data, data + size);
    return true;
  }
  Converter& c = FromGbk(true);
  if (!c.ok()) return false;
  size_t pos = 0;
  bool exact = true;
  while (pos < size) {
    std::string bytes;
    bool stopped = false;
    pos += c.Run(data + pos, size - pos, bytes, stopped);
    AppendUtf16Bytes(bytes, out);
    if (!stopped) break;
    if (strict) return false;
    exact = false;
    out.push_back(u'?');
    ++pos;
  }
  return exact || !strict;
}

bool Utf16ToGbk(const char16_t* data, size_t size, std::string& out) {
  out.clear();
  bool ascii = true;
  for (size_t i = 0; i < size && ascii; ++i) ascii = data[i] < 0x80;
  if (ascii) {
    out.assign(data, data + size);
    return true;
  }
  std::string bytes;
  bytes.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    bytes.push_back(static_cast<char>(data[i] & 0xFF));
    bytes.push_back(static_cast<char>(data[i] >> 8));
  }
  Converter& c = ToGbk(true);
  bool exact = true;
  size_t pos = 0;
  while (pos < bytes.size()) {
    bool stopped = false;
    size_t used = c.ok() ? c.Run(bytes.data() + pos, bytes.size() - pos, out, stopped) : 0;
    if (!c.ok()) stopped = true;
    pos += used;
    if (!stopped) break;
    exact = false;
    out.push_back('?');
    // Step over one UTF-16 unit, or a whole surrogate pair.
    char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[pos]) |
                                          (static_cast<unsigned char>(bytes[pos + 1]) << 8));
    pos += (unit >= 0xD800 && unit <= 0xDBFF && pos + 4 <= bytes.size()) ? 4 : 2;
  }
  return exact;
}

bool Utf8ToUtf16(const char* data, size_t size, std::u16string& out, bool strict) {
  out.clear();
  out.reserve(size);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(data);
  size_t i = 0;
  while (i < size) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t n = Utf8SequenceLength(c);
    char32_t cp = 0;
    bool good = n > 1 && i + n <= size;
    if (good) {
      cp = c & (0x7F >> n);
      for (size_t k = 1; k < n && good; ++k) {
        good = (s[i + k] & 0xC0) == 0x80;
        cp = (cp << 6) | (s[i + k] & 0x3F);
      }
      // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
      good = good && !(n == 3 && cp < 0x800) && !(n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
             !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (!good) {
      if (strict) return false;
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return true;
}

bool Utf16ToUtf8(const char16_t* data, size_t size, std::string& out, bool strict) {
  out.clear();
  out.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    char32_t cp = data[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < size && data[i + 1] >= 0xDC00 &&
        data[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (data[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (strict) return false;
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return true;
}

}  // namespace posix
