// Data for the engine and archive tests: bytes that deflate cannot shrink, text, and
// binary with long repeats, the same for every run; deflate streams from libdeflate and
// zlib, and zlib's reading of them.
#pragma once

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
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

// A raw deflate stream of `data` from libdeflate at `level`.
inline std::vector<unsigned char> Libdeflate(const std::string& data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::vector<unsigned char> out(libdeflate_deflate_compress_bound(c, data.size()));
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// zlib with a strategy, flushing every `flushEvery` bytes: stored, fixed and dynamic
// blocks, and the empty stored blocks of a flush.
inline std::vector<unsigned char> Zlib(const std::string& data, int level, int strategy,
                                       size_t flushEvery, int flush) {
  z_stream s = {};
  deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, strategy);
  std::vector<unsigned char> out(deflateBound(&s, data.size()) +
                                 64 * (data.size() / flushEvery + 1));
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  for (size_t at = 0; at < data.size(); at += flushEvery) {
    size_t n = std::min(flushEvery, data.size() - at);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    s.avail_in = static_cast<uInt>(n);
    deflate(&s, flush);
  }
  s.avail_in = 0;
  deflate(&s, Z_FINISH);
  out.resize(out.size() - s.avail_out);
  deflateEnd(&s);
  return out;
}

// Where zlib's raw inflate, stopping at every block boundary, finds the final block to begin
// and end (bit positions); false when zlib does not read a whole stream.
inline bool ZlibFinalBlock(const unsigned char* data, size_t size, uint64_t* start, uint64_t* end) {
  z_stream s = {};
  if (inflateInit2(&s, -MAX_WBITS) != Z_OK) return false;
  std::vector<unsigned char> scratch(1 << 16);
  s.next_in = const_cast<unsigned char*>(data);
  s.avail_in = static_cast<uInt>(size);
  uint64_t blockStart = 0;
  bool found = false;
  for (;;) {
    s.next_out = scratch.data();
    s.avail_out = static_cast<uInt>(scratch.size());
    int result = inflate(&s, Z_BLOCK);
    if (result != Z_OK && result != Z_STREAM_END) break;
    // 128: stopped at a block boundary, with the low three bits unused in the last byte
    // taken; 64: the block that just ended was the final one.
    if (s.data_type & 128) {
      uint64_t at = static_cast<uint64_t>(s.next_in - data) * 8 - (s.data_type & 7);
      if (s.data_type & 64) {
        *start = blockStart;
        *end = at;
        found = true;
        break;
      }
      blockStart = at;
    } else if (result == Z_STREAM_END) {
      break;
    }
  }
  inflateEnd(&s);
  return found;
}

}  // namespace engine_test
