// Data for the engine and archive tests: bytes that deflate cannot shrink, text, and
// binary with long repeats, the same for every run.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace engine_test
