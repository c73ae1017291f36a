// Data for the engine and archive tests: bytes that deflate cannot shrink, text, and
// binary with long repeats, the same for every run.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace engine_test {

inline std::string NoiseBytes(size_t n, uint32_t seed = 12345) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 23);
  }
  return s;
}

inline std::string Text(size_t n, uint32_t seed) {
  static const char kWords[] = "setup install version folder window resource string error ";
  std::string s;
  while (s.size() < n) {
    seed = seed * 1103515245u + 12345u;
    s += kWords[(seed >> 16) % (sizeof kWords - 1)];
    if ((seed >> 8) % 61 == 0) s += "\r\n";
  }
  s.resize(n);
  return s;
}

// Compressible binary: runs of repeated records with noise in between.
inline std::string Structured(size_t n, uint32_t seed) {
  std::string noise = NoiseBytes(64, seed);
  std::string s;
  while (s.size() < n) {
    s.append(noise, 0, 8 + seed % 40);
    s.append(300, static_cast<char>(seed & 0x7F));
    seed = seed * 69069u + 1u;
  }
  s.resize(n);
  return s;
}

// Inflates a raw deflate stream with zlib, the reader every zip reader relies on; `ended`:
// the stream ended, exactly at the end of the input.
inline std::string Inflate(const std::string& raw, bool& ended) {
  ended = false;
  z_stream s = {};
  if (inflateInit2(&s, -MAX_WBITS) != Z_OK) return std::string();
  std::string out;
  std::vector<char> buffer(1 << 16);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  s.avail_in = static_cast<uInt>(raw.size());
  int result = Z_OK;
  while (result == Z_OK) {
    s.next_out = reinterpret_cast<Bytef*>(buffer.data());
    s.avail_out = static_cast<uInt>(buffer.size());
    result = inflate(&s, Z_NO_FLUSH);
    out.append(buffer.data(), buffer.size() - s.avail_out);
  }
  ended = result == Z_STREAM_END && s.avail_in == 0;
  inflateEnd(&s);
  return out;
}

}  // namespace engine_test
